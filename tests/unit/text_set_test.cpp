#include "text_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// The compare that ends a lookup: a stored text and a name, each followed
// by other bytes, of every length around one hash step, and the name as the
// block copied it, which may not be read past (the sanitizer build sees
// such a read). A name is the stored text only if its bytes and its length
// are the same: one that differs in its first or last byte, or lacks or
// adds the last byte, is another.
TEST(TextSet, SameTextComparesTheWholeTextAndNoMore) {
  const auto exact_copy = [](const std::string& text) {
    std::unique_ptr<char[]> bytes(new char[text.size()]);
    text.copy(bytes.get(), text.size());
    return bytes;
  };
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      text.push_back(static_cast<char>('a' + i % 26));
    }
    const std::string stored = text + "s" + std::string(32, '\xff');
    const std::string_view stored_text = std::string_view(stored).substr(0, length);
    std::vector<std::pair<std::string, bool>> names = {{text, true}, {text + "s", false}};
    if (length > 0) {
      names.push_back({text.substr(0, length - 1), false});
      std::string first = text;
      first.front() = 'X';
      names.push_back({first, false});
      std::string last = text;
      last.back() = 'X';
      names.push_back({last, false});
    }
    for (const auto& [name, same] : names) {
      const std::string padded = name + std::string(32, '\0');
      EXPECT_EQ(text_set_detail::same_text(stored_text,
                                           std::string_view(padded).substr(0, name.size()), true),
                same)
          << length << " " << name;
      const std::unique_ptr<char[]> copied = exact_copy(name);
      EXPECT_EQ(text_set_detail::same_text(stored_text, std::string_view(copied.get(), name.size()),
                                           false),
                same)
          << length << " " << name;
    }
  }
}

// The steps of a lookup, for a text whose search meets a member with the
// same tag: a member, and another text that differs from it in its last two
// bytes and whose search compares the member's text first, found by trying
// all of them on member after member (a tag is a few bits of the hash).
// The member twice gives the table of a set of two texts: with both in such
// a set, the search for the one stored second goes on past the first.
TEST(TextSet, StepsGoOnPastAMemberWithTheSameTag) {
  for (const std::size_t length : {2, 7, 8, 9, 16, 31, 32, 33, 40}) {
    bool found = false;
    for (std::size_t member = 0; !found && member < 1000; ++member) {
      std::string text = std::to_string(member);
      text.resize(length, 'x');
      TextStore texts;
      texts.append(text);
      texts.append(text);
      TextSet set;
      set.build(texts, 2);
      const std::uint64_t hash = TextSet::hash_of(text);
      const std::size_t slot = set.first_to_compare(hash);
      EXPECT_TRUE(set.contains_from(text, hash, slot, false)) << length;
      for (unsigned last_two = 0; !found && last_two < 0x10000; ++last_two) {
        std::string other = text;
        other[length - 2] = static_cast<char>(last_two >> 8);
        other[length - 1] = static_cast<char>(last_two & 0xFF);
        const std::uint64_t other_hash = TextSet::hash_of(other);
        if (other == text || set.first_to_compare(other_hash) != slot) {
          continue;
        }
        found = true;
        EXPECT_FALSE(set.contains_from(other, other_hash, slot, false)) << length;
        TextStore both_texts;
        both_texts.append(text);
        both_texts.append(other);
        TextSet both;
        both.build(both_texts, 2);
        ASSERT_EQ(both.first_to_compare(other_hash), both.first_to_compare(hash)) << length;
        EXPECT_TRUE(both.contains_from(other, other_hash, both.first_to_compare(other_hash), false))
            << length;
        EXPECT_TRUE(both.contains_from(text, hash, both.first_to_compare(hash), false)) << length;
      }
    }
    EXPECT_TRUE(found) << "no text of " << length << " bytes met a member's tag";
  }
}

}  // namespace
}  // namespace tarvok
