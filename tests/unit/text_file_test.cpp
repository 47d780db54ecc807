#include "text_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tarvok {
namespace {

std::vector<std::string> lines_of(LineReader& reader) {
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next_line(line)) {
    lines.emplace_back(line);
  }
  return lines;
}

// The same bytes through a real file, to cover refilling the buffer.
std::vector<std::string> lines_of_file(const std::string& bytes) {
  std::FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  LineReader reader(file);
  std::vector<std::string> lines = lines_of(reader);
  EXPECT_FALSE(reader.read_failed());
  std::fclose(file);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(LineReader, LineRules) {
  using namespace std::string_literals;
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a\n", {"a\n"}},
      {"a\r\nb\r\n", {"a\n", "b\n"}},
      {"last line", {"last line"}},
      {"a\nb", {"a\n", "b"}},
      {"lone\rcr\n", {"lone\rcr\n"}},
      {"ends in cr\r", {"ends in cr\r"}},
      {"cr\r\r\n", {"cr\r\n"}},
      {"\n\r\n\n", {"\n", "\n", "\n"}},
      {"text\x1a" "after\n", {"text"}},
      {"a\r\n\x1a\r\nb\n", {"a\n"}},
      {"cr then end\r\x1a\n", {"cr then end\r"}},
      {"\x1a" "all gone\n", {}},
      {"ab\0cd\r\nnext\n"s, {"ab", "next\n"}},
      {"\0\n"s, {""}},
      {"tail\0"s, {"tail"}},
  };
  for (const auto& c : cases) {
    LineReader reader(c.bytes);
    EXPECT_EQ(c.lines, lines_of(reader)) << "bytes: " << c.bytes;
    EXPECT_EQ(c.lines, lines_of_file(c.bytes)) << "file bytes: " << c.bytes;
  }
}

TEST(LineReader, LongLinesAreReadWholeAcrossRefills) {
  // A CR LF pair and a Ctrl-Z on the edges of the first reads.
  const std::string first(65535, 'x');
  const std::string second(3 * 1024 * 1024, 'y');
  const Lines lines = lines_of_file(first + "\r\n" + second + "\r\nz\r\x1a" + "ignored");
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(first + "\n", lines[0]);
  EXPECT_EQ(second + "\n", lines[1]);
  EXPECT_EQ("z\r", lines[2]);
}

// Zero bytes found before, in and after a refill of the buffer.
TEST(LineReader, ZeroBytesAcrossRefills) {
  using namespace std::string_literals;
  const std::string x(65535, 'x');
  const std::string y(70000, 'y');
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {x + "\n" + "ab\0cd\n"s + "ef\n", {x + "\n", "ab", "ef\n"}},
      {"a\0"s + y + "\nb\n", {"a", "b\n"}},
      {"short\nq\0"s + y + "\nb\n", {"short\n", "q", "b\n"}},
      {y + "\n" + y + "\0z\n"s + "c\0\n"s, {y + "\n", y, "c"}},
      {"p\0\n"s + y + "\r\n" + x + "\0\n"s, {"p", y + "\n", x}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.lines, lines_of_file(c.bytes));
  }
}

TEST(TextWriter, EndsLinesWithCrLfAndBuffersLargeWrites) {
  std::string sink;
  TextWriter writer(sink);
  const std::string big(100000, 'b');
  writer.write("a");
  writer.end_line();
  writer.write(big);
  writer.end_line();
  EXPECT_TRUE(writer.flush());
  EXPECT_EQ("a\r\n" + big + "\r\n", sink);
}

TEST(TextWriter, ReportsAFailedWrite) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) {
    GTEST_SKIP() << "no /dev/full here";
  }
  TextWriter writer(full);
  writer.write("lost");
  writer.end_line();
  EXPECT_FALSE(writer.flush());
  std::fclose(full);
}

}  // namespace
}  // namespace tarvok
