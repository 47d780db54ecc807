#include "text_set.h"

#include <cstring>

namespace tarvok {

namespace {
constexpr std::size_t FILTER_BITS_PER_SLOT = 8;
constexpr std::uint64_t MULTIPLIER = 0x9E3779B97F4A7C15u;

std::uint64_t filter_mix(std::uint64_t hash) {
  hash = (hash ^ (hash >> 31)) * 0xBF58476D1CE4E5B9u;
  return hash ^ (hash >> 29);
}

void prefetch_address(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  static_cast<void>(address);
#endif
}
}  // namespace

// Eight bytes at a time, each step a multiply and a shift: names are short,
// and the set needs speed more than a cryptographic mix.
std::uint64_t TextSet::hash_of(std::string_view text) {
  const auto mix = [](std::uint64_t hash, std::uint64_t word) {
    hash = (hash ^ word) * MULTIPLIER;
    return hash ^ (hash >> 29);
  };
  std::uint64_t hash = text.size() * MULTIPLIER;
  const char* bytes = text.data();
  std::size_t left = text.size();
  for (; left >= 8; bytes += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    hash = mix(hash, word);
  }
  if (left > 0) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < left; ++i) {
      word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    }
    hash = mix(hash, word);
  }
  return mix(hash, hash >> 32);
}

// The table's position and tag come from the hash itself, the position from
// its low bits and the tag from its top ones; the filter's word and bits
// from a second mix of it, so that they do not go together with them. Both
// bits lie in one word: a lookup reads one place in the filter.
std::uint64_t TextSet::filter_bits(std::uint64_t hash, std::size_t& word) const {
  const std::uint64_t mixed = filter_mix(hash);
  word = static_cast<std::size_t>(mixed) & (m_filter.size() - 1);
  return (std::uint64_t{1} << (mixed >> 52 & 63)) | (std::uint64_t{1} << (mixed >> 58));
}

std::size_t TextSet::find_slot(std::string_view text, std::uint64_t hash) const {
  const std::size_t mask = m_slots.size() - 1;
  const std::uint64_t tag = tag_of(hash);
  for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = m_slots[i];
    if (slot == 0) {
      return i;
    }
    if ((slot & m_tag_mask) == tag &&
        TextStore::text_at(reinterpret_cast<const char*>(slot & ~m_tag_mask)) == text) {
      return i;
    }
  }
}

void TextSet::build(const TextStore& texts, std::size_t count) {
  std::size_t size = 64;
  while (size < 2 * count) {
    size *= 2;
  }
  m_members = 0;
  m_tag_mask = texts.highest_address() >> TAG_SHIFT == 0 ? ~std::uint64_t{0} << TAG_SHIFT : 0;
  m_slots.assign(size, 0);
  m_filter.assign(size * FILTER_BITS_PER_SLOT / 64, 0);
  TextStore::Cursor cursor(texts);
  for (std::size_t i = 0; i < count; ++i) {
    const char* const entry = cursor.next_entry();
    const std::string_view text = TextStore::text_at(entry);
    cursor.skip(text);
    const std::uint64_t hash = hash_of(text);
    std::uint64_t& slot = m_slots[find_slot(text, hash)];
    if (slot != 0) {
      continue;  // a duplicate line
    }
    slot = reinterpret_cast<std::uintptr_t>(entry) | tag_of(hash);
    ++m_members;
    std::size_t word = 0;
    const std::uint64_t bits = filter_bits(hash, word);
    m_filter[word] |= bits;
  }
}

void TextSet::prefetch(std::uint64_t hash) const {
  if (m_members == 0) {
    return;
  }
  std::size_t word = 0;
  filter_bits(hash, word);
  prefetch_address(&m_filter[word]);
  prefetch_address(&m_slots[static_cast<std::size_t>(hash) & (m_slots.size() - 1)]);
}

bool TextSet::contains(std::string_view text, std::uint64_t hash) const {
  if (m_members == 0) {
    return false;
  }
  std::size_t word = 0;
  const std::uint64_t bits = filter_bits(hash, word);
  return (m_filter[word] & bits) == bits && m_slots[find_slot(text, hash)] != 0;
}

}  // namespace tarvok
