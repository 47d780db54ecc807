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

// Adopted long texts between appended short ones, of lengths around the
// steps of the stored length and of the blocks, keep their order and bytes,
// and the short texts after them start new blocks as usual.
TEST(TextStore, AdoptedTextsKeepTheirPlace) {
  std::vector<std::string> expected;
  TextStore store;
  for (const std::size_t length : {0, 1, 127, 128, 16383, 16384, 20000, 1 << 21}) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      text.push_back(static_cast<char>('a' + i % 23));
    }
    LongText long_text;
    for (std::size_t at = 0; at < text.size(); at += 1000) {
      long_text.append(std::string_view(text).substr(at, 1000));
    }
    store.adopt(long_text);
    expected.push_back(text);
    for (int i = 0; i < 3000; ++i) {
      const std::string short_text = "s" + std::to_string(i) + "\n";
      store.append(short_text);
      expected.push_back(short_text);
    }
  }
  EXPECT_EQ(expected, texts_of(store, expected.size()));
}

TEST(TextStore, AppendJoinsHeadAndTail) {
  TextStore store;
  store.append("FEF00", "name\n");
  store.append("", "");
  store.append(std::string(70000, 'h'), "t");
  EXPECT_EQ((std::vector<std::string>{"FEF00name\n", "", std::string(70000, 'h') + "t"}),
            texts_of(store, 3));
}

}  // namespace
}  // namespace tarvok
