#include "text_set.h"

#include <gtest/gtest.h>

#include <string>

#include "text_store.h"

namespace tarvok {
namespace {

// Sets of several sizes around the table's growth steps, with duplicates,
// probed for every member and for many absent texts.
TEST(TextSet, AnswersAsAScanWould) {
  for (const std::size_t size : {0, 1, 31, 32, 33, 64, 1000}) {
    TextStore texts;
    for (std::size_t i = 0; i < size; ++i) {
      texts.append("name_" + std::to_string(i) + "\n");
    }
    const std::size_t duplicates = size > 0 ? 1 : 0;
    if (duplicates > 0) {
      texts.append("name_0\n");
    }
    TextSet set;
    set.build(texts, size + duplicates);
    for (std::size_t i = 0; i < size; ++i) {
      EXPECT_TRUE(set.contains("name_" + std::to_string(i) + "\n")) << size << " " << i;
    }
    for (std::size_t i = size; i < size + 5000; ++i) {
      EXPECT_FALSE(set.contains("name_" + std::to_string(i) + "\n")) << size << " " << i;
    }
    EXPECT_FALSE(set.contains("name_0"));
    EXPECT_FALSE(set.contains(""));
  }
}

TEST(TextSet, EmptyTextIsAMember) {
  TextStore texts;
  texts.append("");
  TextSet set;
  set.build(texts, 1);
  EXPECT_TRUE(set.contains(""));
  EXPECT_FALSE(set.contains("\n"));
}

// Texts far longer than a read, between short ones; a text that differs
// only in its last byte is absent.
TEST(TextSet, LongTextsAreMembers) {
  TextStore texts;
  std::string long_text(200000, 'l');
  texts.append(long_text);
  texts.append("short\n");
  texts.append(long_text + "\n");
  TextSet set;
  set.build(texts, 3);
  EXPECT_TRUE(set.contains(long_text));
  EXPECT_TRUE(set.contains(long_text + "\n"));
  EXPECT_TRUE(set.contains("short\n"));
  long_text.back() = 'm';
  EXPECT_FALSE(set.contains(long_text));
}

// A name where the reader read it is hashed without a copy, a name the
// block copied is hashed with one: each text must hash the same either way,
// whatever bytes follow it, or such a name would miss its exclusion line.
TEST(TextSet, HashDoesNotDependOnTheBytesPastTheText) {
  for (std::size_t length = 0; length <= 100; ++length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      text.push_back(static_cast<char>('a' + i % 26));
    }
    const std::string zeros = text + std::string(32, '\0');
    const std::string ones = text + std::string(32, '\xff');
    const std::uint64_t hash = TextSet::hash_of(text);
    EXPECT_EQ(hash, TextSet::hash_of_padded(std::string_view(zeros).substr(0, length))) << length;
    EXPECT_EQ(hash, TextSet::hash_of_padded(std::string_view(ones).substr(0, length))) << length;
    EXPECT_NE(hash, TextSet::hash_of(text + "\n")) << length;
  }
  EXPECT_EQ(TextSet::hash_of(""), TextSet::hash_of(std::string_view()));
}

}  // namespace
}  // namespace tarvok
