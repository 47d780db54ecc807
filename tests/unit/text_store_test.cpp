#include "text_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvok {
namespace {

std::vector<std::string> texts_of(const TextStore& store, std::size_t count) {
  std::vector<std::string> texts;
  TextStore::Cursor cursor(store);
  for (std::size_t i = 0; i < count; ++i) {
    texts.emplace_back(cursor.next());
  }
  return texts;
}

// Long texts between short ones, of lengths around the steps of the stored
// length and of the blocks, keep their order and bytes, and the short texts
// after them start new blocks as usual.
TEST(TextStore, LongTextsKeepTheirPlace) {
  std::vector<std::string> expected;
  TextStore store;
  for (const std::size_t length : {0, 1, 127, 128, 16383, 16384, 20000, 1 << 21}) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      text.push_back(static_cast<char>('a' + i % 23));
    }
    store.append(text);
    expected.push_back(text);
    for (int i = 0; i < 3000; ++i) {
      const std::string short_text = "s" + std::to_string(i) + "\n";
      if (i % 2 == 0) {
        store.append(short_text);
      } else {
        // Padding the reader would give: whatever bytes follow the text.
        const std::string padded = short_text + std::string(TextStore::PADDING, '?');
        store.append_padded(std::string_view(padded).substr(0, short_text.size()));
      }
      expected.push_back(short_text);
    }
  }
  EXPECT_EQ(expected, texts_of(store, expected.size()));
}

}  // namespace
}  // namespace tarvok
