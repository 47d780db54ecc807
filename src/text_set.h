// A set of byte strings, built once, laid out for lookups that mostly miss.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text_store.h"

namespace tarvok {

// An index over the texts of a TextStore, which must outlive it. Open
// addressing over a table that is at most half full, with a small bit filter
// in front: most lookups are for absent texts, and the filter, which stays in
// the cache when the table does not, turns nearly all of them away. A slot
// holds where its text is stored and a few bits of the text's hash beside
// it, so a probe that meets another text costs the slot alone. Building it
// once all texts are known sizes the table once, with no rehashing.
//
// Lookups may be split in two steps, hash_of() and prefetch() first and
// contains() later, so that the memory of many independent lookups is
// fetched at once.
class TextSet {
 public:
  // Indexes the first `count` texts of `texts`; duplicates are kept once.
  void build(const TextStore& texts, std::size_t count);
  bool empty() const { return m_members == 0; }

  static std::uint64_t hash_of(std::string_view text);
  // Starts fetching the memory a lookup of the text with `hash` reads.
  void prefetch(std::uint64_t hash) const;
  bool contains(std::string_view text) const { return contains(text, hash_of(text)); }
  // `hash` must be hash_of(text).
  bool contains(std::string_view text, std::uint64_t hash) const;

 private:
  // A slot is the address of a stored text with the tag in its top
  // TAG_BITS, or 0 when empty. Where addresses need those bits too, the tag
  // mask is 0 and every probe compares the text.
  static constexpr unsigned TAG_SHIFT = 48;

  std::uint64_t tag_of(std::uint64_t hash) const { return hash & m_tag_mask; }
  // The filter's two bits for `hash`, and in `word` the word that holds them.
  std::uint64_t filter_bits(std::uint64_t hash, std::size_t& word) const;
  // The slot that holds `text`, or the empty one where it would go.
  std::size_t find_slot(std::string_view text, std::uint64_t hash) const;

  std::size_t m_members = 0;
  std::uint64_t m_tag_mask = 0;
  std::vector<std::uint64_t> m_slots;   // a power of two in size, or empty
  std::vector<std::uint64_t> m_filter;  // 8 bits for each slot
};

}  // namespace tarvok
