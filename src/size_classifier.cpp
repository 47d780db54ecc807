// Access sizes from the spacing of neighbouring symbols.
#include "converter.h"

namespace tarvok {

namespace {

// The code for the distance from a symbol to the next one in the table.
std::int8_t size_code_for_distance(std::int32_t distance) {
  switch (distance) {
    case 1:
      return 0;
    case 4:
      return 5;
    default:  // 2, 0, 3, above 4, negative
      return 3;
  }
}

}  // namespace

// Every record counts, also one outside the window or one that will be
// excluded, both as the coded record and as the successor. The table is
// never sorted, so a lower successor gives a negative distance.
void ConversionRun::classify_access_sizes() {
  RecordTable& records = symbol_table.records;
  if (records.empty()) {
    return;
  }
  auto record = records.begin();
  auto next = records.begin();
  for (++next; next != records.end(); ++record, ++next) {
    // Unsigned subtraction, read as signed: a lower successor is negative.
    const std::uint32_t distance = next->address - record->address;
    record->size_code = size_code_for_distance(static_cast<std::int32_t>(distance));
  }
}

}  // namespace tarvok
