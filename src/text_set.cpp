#include "text_set.h"

#include <algorithm>
#include <cstring>

namespace tarvok {

std::size_t TextSet::find_slot(std::string_view text, std::uint64_t hash, std::size_t start) const {
  const std::uint64_t tag = tag_of(hash);
  for (std::size_t i = next_to_compare(start, tag);; i = next_to_compare(next_slot(i), tag)) {
    const std::uint64_t slot = m_slots[i];
    if (slot == 0 || TextStore::text_at(entry_of(slot)) == text) {
      return i;
    }
  }
}

void TextSet::build(const TextStore& texts, std::size_t count) {
  // The filter, whose misses answer most lookups, stays small enough for
  // the cache and keeps 16 bits for each text; the table behind it may be
  // fuller, at most two thirds, since it is searched mostly for texts it
  // holds.
  std::size_t filter_words = 1;
  while (filter_words < count / 4) {
    filter_words *= 2;
  }
  m_members = 0;
  m_tag_mask = texts.highest_address() >> TAG_SHIFT == 0 ? ~std::uint64_t{0} << TAG_SHIFT : 0;
  m_filter_words = filter_words;
  m_slot_count = count + count / 2 + 16;
  // Behind the last slot, one line more that prefetch_slot() may fetch.
  const std::size_t words = m_filter_words + m_slot_count + SLOTS_PER_LINE;
  m_memory = PageBlock(words * sizeof(std::uint64_t));
  m_filter = reinterpret_cast<std::uint64_t*>(m_memory.get());
  m_slots = m_filter + m_filter_words;
  std::memset(m_filter, 0, words * sizeof(std::uint64_t));
  // In batches, three under way at once: the table is far larger than the
  // cache, so the slots a batch will search (and the filter words it will
  // set) are fetched two rounds before its texts go in. Only a duplicate
  // needs the text of a slot whose tag matches (where slots hold no tag,
  // every text met): it is not fetched ahead, as finding that slot early
  // would wait for the slots.
  constexpr std::size_t BATCH = 16;
  constexpr std::size_t STEPS = 3;
  struct Entry {
    const char* at;
    std::string_view text;
    std::uint64_t hash;
  } ring[STEPS][BATCH];
  TextStore::Cursor cursor(texts);
  const std::size_t batches = (count + BATCH - 1) / BATCH;
  const auto batch_size = [&](std::size_t batch) { return std::min(BATCH, count - batch * BATCH); };
  for (std::size_t round = 0; round < batches + STEPS - 1; ++round) {
    if (round < batches) {
      Entry* const batch = ring[round % STEPS];
      for (std::size_t i = 0; i < batch_size(round); ++i) {
        Entry& entry = batch[i];
        entry.at = cursor.next_entry();
        entry.text = TextStore::text_at(entry.at);
        cursor.skip(entry.text);
        entry.hash = hash_of_padded(entry.text);  // every stored text is padded
        prefetch_slot(entry.hash);
        prefetch_filter(entry.hash);
      }
    }
    if (round < STEPS - 1) {
      continue;
    }
    const std::size_t done = round - (STEPS - 1);
    const Entry* const batch = ring[done % STEPS];
    for (std::size_t i = 0; i < batch_size(done); ++i) {
      const Entry& entry = batch[i];
      std::uint64_t& slot = m_slots[find_slot(entry.text, entry.hash, home_slot(entry.hash))];
      if (slot != 0) {
        continue;  // a duplicate line
      }
      slot = reinterpret_cast<std::uintptr_t>(entry.at) | tag_of(entry.hash);
      ++m_members;
      std::size_t word = 0;
      const std::uint64_t bits = filter_bits(entry.hash, word);
      m_filter[word] |= bits;
    }
  }
}

}  // namespace tarvok
