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
// the cache when the table does not, turns nearly all of them away. Building
// it once all texts are known sizes the table once, with no rehashing.
class TextSet {
 public:
  // Indexes the first `count` texts of `texts`; duplicates are kept once.
  void build(const TextStore& texts, std::size_t count);
  bool contains(std::string_view text) const;

 private:
  // A slot packs the high bits of a text's hash above its index in
  // m_texts plus one; 0 marks an empty slot. 40 bits of index are more texts
  // than any memory holds.
  static constexpr unsigned INDEX_BITS = 40;
  static constexpr std::uint64_t INDEX_MASK = (std::uint64_t{1} << INDEX_BITS) - 1;

  static std::uint64_t hash_of(std::string_view text);
  static std::uint64_t tag_of(std::uint64_t hash) { return hash >> INDEX_BITS << INDEX_BITS; }
  // The filter's two bits for `hash`, and in `word` the word that holds them.
  std::uint64_t filter_bits(std::uint64_t hash, std::size_t& word) const;
  bool may_contain(std::uint64_t hash) const;
  // The slot that holds `text`, or the empty one where it would go.
  std::size_t find_slot(std::string_view text, std::uint64_t hash) const;

  std::vector<std::string_view> m_texts;
  std::vector<std::uint64_t> m_slots;   // a power of two in size, or empty
  std::vector<std::uint64_t> m_filter;  // 8 bits for each slot
};

}  // namespace tarvok
