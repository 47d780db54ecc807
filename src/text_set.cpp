#include "text_set.h"

#include <functional>

namespace tarvok {

namespace {
constexpr std::size_t FIRST_TABLE_SIZE = 64;
constexpr std::size_t FILTER_BITS_PER_SLOT = 8;
}  // namespace

std::uint64_t TextSet::hash_of(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}

// The table's index takes the hash's low bits; the filter takes two other
// positions from its high bits.
void TextSet::add_to_filter(std::uint64_t hash) {
  const std::size_t mask = m_filter.size() * 64 - 1;
  const std::size_t first = static_cast<std::size_t>(hash >> 32) & mask;
  const std::size_t second = static_cast<std::size_t>((hash >> 32) * 0x9E3779B97F4A7C15u >> 24) & mask;
  m_filter[first / 64] |= std::uint64_t{1} << (first % 64);
  m_filter[second / 64] |= std::uint64_t{1} << (second % 64);
}

bool TextSet::may_contain(std::uint64_t hash) const {
  const std::size_t mask = m_filter.size() * 64 - 1;
  const std::size_t first = static_cast<std::size_t>(hash >> 32) & mask;
  const std::size_t second = static_cast<std::size_t>((hash >> 32) * 0x9E3779B97F4A7C15u >> 24) & mask;
  return ((m_filter[first / 64] >> (first % 64)) & (m_filter[second / 64] >> (second % 64)) & 1) != 0;
}

std::size_t TextSet::find_slot(std::string_view text, std::uint64_t hash) const {
  const std::size_t mask = m_slots.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
    const Slot& slot = m_slots[i];
    if (slot.entry == 0 || (slot.hash == hash && m_entries[slot.entry - 1] == text)) {
      return i;
    }
  }
}

void TextSet::insert(std::string_view text) {
  if (2 * (m_entries.size() + 1) > m_slots.size()) {
    grow();
  }
  const std::uint64_t hash = hash_of(text);
  Slot& slot = m_slots[find_slot(text, hash)];
  if (slot.entry == 0) {
    m_entries.push_back(text);
    slot = Slot{hash, m_entries.size()};
    add_to_filter(hash);
  }
}

bool TextSet::contains(std::string_view text) const {
  if (m_entries.empty()) {
    return false;
  }
  const std::uint64_t hash = hash_of(text);
  return may_contain(hash) && m_slots[find_slot(text, hash)].entry != 0;
}

void TextSet::grow() {
  std::vector<Slot> old_slots(m_slots.empty() ? FIRST_TABLE_SIZE : 2 * m_slots.size());
  old_slots.swap(m_slots);
  m_filter.assign(m_slots.size() * FILTER_BITS_PER_SLOT / 64, 0);
  const std::size_t mask = m_slots.size() - 1;
  for (const Slot& slot : old_slots) {
    if (slot.entry == 0) {
      continue;
    }
    std::size_t i = static_cast<std::size_t>(slot.hash) & mask;
    while (m_slots[i].entry != 0) {
      i = (i + 1) & mask;
    }
    m_slots[i] = slot;
    add_to_filter(slot.hash);
  }
}

}  // namespace tarvok
