// A hash set of byte strings, laid out for lookups that mostly miss.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvok {

// Holds views of texts that the caller keeps alive. Open addressing over a
// table that is at most half full, with a small bit filter in front: most
// lookups are for absent texts, and the filter, which stays in the cache when
// the table does not, turns nearly all of them away.
class TextSet {
 public:
  void insert(std::string_view text);
  bool contains(std::string_view text) const;

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t entry = 0;  // 0: empty; otherwise an index into m_entries, plus 1
  };

  static std::uint64_t hash_of(std::string_view text);
  // Sets, or tests, the filter's two bits for `hash`.
  void add_to_filter(std::uint64_t hash);
  bool may_contain(std::uint64_t hash) const;
  // The slot that holds `text`, or the empty one where it would go.
  std::size_t find_slot(std::string_view text, std::uint64_t hash) const;
  void grow();

  std::vector<std::string_view> m_entries;
  std::vector<Slot> m_slots;            // a power of two in size, or empty
  std::vector<std::uint64_t> m_filter;  // 8 bits for each slot
};

}  // namespace tarvok
