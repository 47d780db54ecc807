// A set of byte strings, built once, laid out for lookups that mostly miss.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "page_block.h"
#include "text_store.h"

namespace tarvok {

// An index over the texts of a TextStore, which must outlive it. Open
// addressing over a table that is at most two thirds full, with a bit filter
// in front: most lookups are for absent texts, and the filter, which stays in
// the cache when the table does not, turns nearly all of them away. A slot
// holds where its text is stored and a few bits of the text's hash beside
// it, so a probe that meets another text costs the slot alone. Building it
// once all texts are known sizes the table once, with no rehashing.
//
// A lookup may be split in steps, so that the memory of many independent
// lookups is fetched at once: hash_of(), may_contain() (the filter, which
// answers most of them), prefetch_slot(), first_to_compare() once the slot
// has come, which fetches the text there, and contains_from() last;
// prefetch_filter() before the filter's turn.
class TextSet {
 public:
  // Indexes the first `count` texts of `texts`; duplicates are kept once.
  void build(const TextStore& texts, std::size_t count);
  bool empty() const { return m_members == 0; }

  static std::uint64_t hash_of(std::string_view text);
  // The same value, for a text that may be read 32 bytes past its end.
  static std::uint64_t hash_of_padded(std::string_view text);
  // False when the set surely lacks the text with `hash`.
  bool may_contain(std::uint64_t hash) const {
    std::size_t word = 0;
    const std::uint64_t bits = filter_bits(hash, word);
    return (m_filter[word] & bits) == bits;
  }
  // Start fetching the filter word a lookup of `hash` reads, and its first
  // slot. Always inline: a call that only fetches has no effect the
  // compiler must keep, and GCC drops such calls that it has not inlined.
  [[gnu::always_inline]] void prefetch_filter(std::uint64_t hash) const;
  [[gnu::always_inline]] void prefetch_slot(std::uint64_t hash) const;
  // The slot at which the search for `hash` first compares a text, or the
  // empty one at which it ends; starts fetching that text.
  [[gnu::always_inline]] std::size_t first_to_compare(std::uint64_t hash) const;
  bool contains(std::string_view text) const {
    const std::uint64_t hash = hash_of(text);
    return !empty() && may_contain(hash) && contains(text, hash);
  }
  // `hash` must be hash_of(text), and the set not empty.
  bool contains(std::string_view text, std::uint64_t hash) const {
    return m_slots[find_slot(text, hash, home_slot(hash))] != 0;
  }
  // The same, the search resumed at `slot`, which first_to_compare(hash)
  // gave; `padded` tells whether `text` may be read 32 bytes past its end.
  bool contains_from(std::string_view text, std::uint64_t hash, std::size_t slot,
                     bool padded) const;

 private:
  // A slot is the address of a stored text with the tag in its top
  // TAG_BITS, or 0 when empty. Where addresses need those bits too, the tag
  // mask is 0 and every probe compares the text.
  static constexpr unsigned TAG_SHIFT = 48;
  // The slots in a cache line of 64 bytes.
  static constexpr std::size_t SLOTS_PER_LINE = 8;

  std::uint64_t tag_of(std::uint64_t hash) const { return hash & m_tag_mask; }
  // Where the text of a slot that is not empty is stored.
  const char* entry_of(std::uint64_t slot) const {
    return reinterpret_cast<const char*>(slot & ~m_tag_mask);
  }
  // Where the search for `hash` starts: its low 32 bits scaled to the
  // table's size, which need not be a power of two (a remainder for a table
  // too large to scale so).
  std::size_t home_slot(std::uint64_t hash) const {
    const std::uint64_t size = m_slot_count;
    return static_cast<std::size_t>(size >> 32 == 0 ? (hash & 0xFFFFFFFFu) * size >> 32
                                                    : hash % size);
  }
  // The filter's two bits for `hash`, and in `word` the word that holds them.
  // All come from the one hash, whose bits are all mixed: the word from its
  // low bits, the two bits from bits 32 to 43, which neither the tag (the
  // top bits) nor the position (the low 32 scaled) uses. Both bits lie in
  // one word: a lookup reads one place in the filter.
  std::uint64_t filter_bits(std::uint64_t hash, std::size_t& word) const {
    word = static_cast<std::size_t>(hash) & (m_filter_words - 1);
    return (std::uint64_t{1} << (hash >> 32 & 63)) | (std::uint64_t{1} << (hash >> 38 & 63));
  }
  std::size_t next_slot(std::size_t slot) const { return slot + 1 == m_slot_count ? 0 : slot + 1; }
  // The first slot from `start` on that is empty or has `tag`: where a
  // search compares a text, or ends.
  std::size_t next_to_compare(std::size_t start, std::uint64_t tag) const {
    for (std::size_t i = start;; i = next_slot(i)) {
      const std::uint64_t slot = m_slots[i];
      if (slot == 0 || (slot & m_tag_mask) == tag) {
        return i;
      }
    }
  }
  // The slot that holds `text`, or the empty one where it would go, searched
  // from `start` on, which must be no further than either.
  std::size_t find_slot(std::string_view text, std::uint64_t hash, std::size_t start) const;

  std::size_t m_members = 0;
  std::uint64_t m_tag_mask = 0;
  std::size_t m_slot_count = 0;
  std::size_t m_filter_words = 0;  // a power of two
  // The filter and the slots behind it, in one block.
  PageBlock m_memory;
  std::uint64_t* m_filter = nullptr;
  std::uint64_t* m_slots = nullptr;
};

// --- Inline implementations: the steps of a lookup are on the hot path ---

namespace text_set_detail {
inline constexpr std::uint64_t MULTIPLIER = 0x9E3779B97F4A7C15u;

// Always inline, as the steps that call it: see prefetch_filter().
[[gnu::always_inline]] inline void prefetch_address(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  static_cast<void>(address);
#endif
}

inline std::uint64_t mix(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * MULTIPLIER;
  return (hash << 31) | (hash >> 33);
}
inline std::uint64_t load_word(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}
// A hash step: 32 bytes, which hold nearly every name whole.
inline constexpr std::size_t STEP = 32;
// Where the last step of a text of `size` bytes starts: it holds the text's
// last 1 to STEP bytes, or none of an empty text.
inline std::size_t last_step(std::size_t size) {
  return size > STEP ? (size - 1) & ~(STEP - 1) : 0;
}
// STEP ones and STEP zeros: the STEP bytes from MASK_BYTES + STEP - n keep
// the first n bytes of a step, in the order of its bytes on any machine.
struct MaskBytes {
  char bytes[2 * STEP];
  constexpr MaskBytes() : bytes() {
    for (std::size_t i = 0; i < STEP; ++i) {
      bytes[i] = '\xff';
    }
  }
};
inline constexpr MaskBytes MASK_BYTES{};
// Whether the first `size` bytes (at most STEP) of `a` and `b` agree; both
// may be read STEP bytes on.
inline bool equal_in_one_step(const char* a, const char* b, std::size_t size) {
  const char* const mask = MASK_BYTES.bytes + STEP - size;
  std::uint64_t differing = 0;
  for (std::size_t at = 0; at < STEP; at += 8) {
    differing |= (load_word(a + at) ^ load_word(b + at)) & load_word(mask + at);
  }
  return differing == 0;
}
// Whether `stored`, a text of a TextStore, is `text`. One of a step, where
// `text` too may be read a step on (`padded`), is compared in one,
// branch-free, as it is hashed.
inline bool same_text(std::string_view stored, std::string_view text, bool padded) {
  return stored.size() == text.size() &&
         (padded && text.size() <= STEP ? equal_in_one_step(stored.data(), text.data(), text.size())
                                        : stored == text);
}
// Four words of eight bytes a step, each a multiply and a rotation, and a
// final mix: names are short, and the set needs speed more than a
// cryptographic mix. The last step reads STEP bytes from `last`, which
// holds the text's last bytes, and masks off those past its end: names of
// every usual length take the same path, with no branch to mispredict.
inline std::uint64_t hash_steps(const char* bytes, std::size_t size, const char* last) {
  std::uint64_t hash = size * MULTIPLIER;
  const std::size_t head = last_step(size);
  for (std::size_t at = 0; at < head; at += 8) {
    hash = mix(hash, load_word(bytes + at));
  }
  const char* const mask = MASK_BYTES.bytes + STEP - (size - head);
  for (std::size_t at = 0; at < STEP; at += 8) {
    hash = mix(hash, load_word(last + at) & load_word(mask + at));
  }
  hash = (hash ^ (hash >> 32)) * MULTIPLIER;
  return hash ^ (hash >> 29);
}
}  // namespace text_set_detail

inline std::uint64_t TextSet::hash_of_padded(std::string_view text) {
  return text_set_detail::hash_steps(text.data(), text.size(),
                                     text.data() + text_set_detail::last_step(text.size()));
}

// The last bytes are copied where they may be read on.
inline std::uint64_t TextSet::hash_of(std::string_view text) {
  const std::size_t head = text_set_detail::last_step(text.size());
  char last[text_set_detail::STEP] = {};
  if (text.size() > head) {  // an empty view may have no bytes at all
    std::memcpy(last, text.data() + head, text.size() - head);
  }
  return text_set_detail::hash_steps(text.data(), text.size(), last);
}

inline void TextSet::prefetch_filter(std::uint64_t hash) const {
  std::size_t word = 0;
  filter_bits(hash, word);
  text_set_detail::prefetch_address(&m_filter[word]);
}

// A walk from near the end of a cache line of slots goes on into the next
// line often enough, in a table two thirds full, that the next line is
// fetched too; the table has room behind its last slot for that.
inline void TextSet::prefetch_slot(std::uint64_t hash) const {
  const std::uint64_t* const home = &m_slots[home_slot(hash)];
  text_set_detail::prefetch_address(home);
  text_set_detail::prefetch_address(home + SLOTS_PER_LINE);
}

// The walk goes on past slots of other tags, as a text that collided with
// another lies on from its first slot. The compare of a short text reads
// the 32 bytes after its length, which reach into the next cache line about
// half the time: that line is fetched too.
inline std::size_t TextSet::first_to_compare(std::uint64_t hash) const {
  const std::size_t i = next_to_compare(home_slot(hash), tag_of(hash));
  if (const std::uint64_t slot = m_slots[i]; slot != 0) {
    const char* const entry = entry_of(slot);
    text_set_detail::prefetch_address(entry);
    text_set_detail::prefetch_address(entry + text_set_detail::STEP);
  }
  return i;
}

// A tag that matched another text sends the search on.
inline bool TextSet::contains_from(std::string_view text, std::uint64_t hash, std::size_t slot,
                                   bool padded) const {
  const std::uint64_t value = m_slots[slot];
  if (value == 0) {
    return false;
  }
  const std::string_view stored = TextStore::text_at(entry_of(value));
  return text_set_detail::same_text(stored, text, padded) ||
         m_slots[find_slot(text, hash, next_slot(slot))] != 0;
}

}  // namespace tarvok
