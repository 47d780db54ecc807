#include "text_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace tarvok {
namespace {

using testing::all_lines;
using testing::ScratchFile;

// The same bytes through a real file, to cover refilling the buffer.
std::vector<std::string> lines_of_file(const std::string& bytes) {
  const ScratchFile file(bytes);
  EXPECT_NE(nullptr, file.get());
  LineReader reader(native_file_system(), file.handle());
  std::vector<std::string> lines = all_lines(reader);
  EXPECT_FALSE(reader.read_failed());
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
      // A CR before the last byte of a text that has no line end is no pair.
      {"a\rb", {"a\rb"}},
      {"a\nmode\r\r", {"a\n", "mode\r\r"}},
      {"cr\r\r\n", {"cr\r\n"}},
      {"\n\r\n\n", {"\n", "\n", "\n"}},
      {"text\x1a"
       "after\n",
       {"text"}},
      {"a\r\n\x1a\r\nb\n", {"a\n"}},
      {"cr then end\r\x1a\n", {"cr then end\r"}},
      {"\x1a"
       "all gone\n",
       {}},
      {"ab\0cd\r\nnext\n"s, {"ab", "next\n"}},
      {"\0\n"s, {""}},
      {"tail\0"s, {"tail"}},
  };
  for (const auto& c : cases) {
    LineReader reader(c.bytes);
    EXPECT_EQ(c.lines, all_lines(reader)) << "bytes: " << c.bytes;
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

// Each line as a head and, when the head is not the whole text, the pieces
// after it.
struct HeadAndRest {
  std::string head;
  bool whole;
  std::string rest;
};
std::vector<HeadAndRest> heads_of_file(const std::string& bytes, bool read_rest = true) {
  const ScratchFile file(bytes);
  EXPECT_NE(nullptr, file.get());
  std::vector<HeadAndRest> lines;
  LineReader reader(native_file_system(), file.handle());
  std::string_view head;
  while (reader.next_head(head)) {
    HeadAndRest line{std::string(head), reader.head_is_whole(), {}};
    std::string_view piece;
    while (read_rest && reader.next_piece(piece)) {
      EXPECT_FALSE(piece.empty());
      line.rest += piece;
    }
    lines.push_back(line);
  }
  EXPECT_FALSE(reader.read_failed());
  return lines;
}

// Line ends, CR LF pairs and zero bytes on and around the edges of the
// reads, for lines far longer than one read: the head and the pieces put
// together are the line, and a line whose rest is left unread ends where
// the file's next line begins.
TEST(LineReader, HeadsAndPiecesAcrossRefills) {
  using namespace std::string_literals;
  for (const std::size_t length :
       {std::size_t{65534}, std::size_t{65535}, std::size_t{65536}, std::size_t{65537},
        std::size_t{131071}, std::size_t{131072}, std::size_t{300000}}) {
    const std::string x(length, 'x');
    const struct {
      std::string bytes;
      Lines lines;
    } cases[] = {
        {x + "\r\nnext\n", {x + "\n", "next\n"}},
        {x + "\r\r\n", {x + "\r\n"}},
        {x + "\r", {x + "\r"}},
        {x + "\rb", {x + "\rb"}},
        {x + "\r\r", {x + "\r\r"}},
        // Ended by a Ctrl-Z, the text's end is known when its last piece is
        // read: a CR there is still no pair.
        {x + "\rb\x1a", {x + "\rb"}},
        {x + "\r\r\x1a", {x + "\r\r"}},
        {x + "\rnot a pair\n", {x + "\rnot a pair\n"}},
        {x, {x}},
        {x + "\0"s + x + "\r\nnext\n", {x, "next\n"}},
        {"ab\0"s + x + "\nnext\n", {"ab", "next\n"}},
        {x + "\0\r\n"s, {x}},
        {x + "\r\x1a"
             "dropped\n",
         {x + "\r"}},
        {x + "\n" + x + "\r\n", {x + "\n", x + "\n"}},
    };
    for (const auto& c : cases) {
      const std::vector<HeadAndRest> read = heads_of_file(c.bytes);
      ASSERT_EQ(c.lines.size(), read.size()) << length;
      EXPECT_EQ(c.lines, lines_of_file(c.bytes)) << length;
      for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(c.lines[i], read[i].head + read[i].rest) << length << " line " << i;
        if (!read[i].whole) {
          EXPECT_GE(read[i].head.size(), LineReader::MIN_HEAD);
        } else {
          EXPECT_EQ("", read[i].rest);
        }
      }
      // Leaving every rest unread passes over it to the next line.
      const std::vector<HeadAndRest> heads = heads_of_file(c.bytes, false);
      ASSERT_EQ(c.lines.size(), heads.size()) << length;
      for (std::size_t i = 0; i < heads.size(); ++i) {
        EXPECT_EQ(0, c.lines[i].compare(0, heads[i].head.size(), heads[i].head));
      }
    }
  }
}

// The lines taken `run` at a time by take_read_lines(), with next_head()
// (and the rest of a long line) whenever that gives none or stops.
Lines lines_taken_in_runs(LineReader& reader, std::size_t run) {
  Lines lines;
  for (;;) {
    std::size_t taken = 0;
    reader.take_read_lines([&](std::string_view line) {
      lines.emplace_back(line);
      return ++taken < run;
    });
    std::string line;
    if (!testing::read_whole_line(reader, line)) {
      return lines;
    }
    lines.push_back(line);
  }
}

// Taking the lines already read, in runs of any length, and reading on
// between the runs give every line once and in order, by the same rules:
// through refills, zero bytes, CR LF pairs split by a read, long lines and
// a Ctrl-Z.
TEST(LineReader, LinesTakenInRunsAreTheLinesReadOneByOne) {
  using namespace std::string_literals;
  std::string many;
  for (int i = 0; i < 20000; ++i) {
    many += "line " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
  }
  const std::string x(65535, 'x');
  const std::string inputs[] = {
      many,
      many + "no line end",
      "ab\0cd\r\n"s + many + "z\0"s + many + "\0\n"s,
      x + "\r\n" + many + std::string(200000, 'y') + "\r\n" + many,
      "lone\rcr\n" + many + "mode\r\r",
      many + "end\r\x1a" + many,
  };
  for (const std::string& bytes : inputs) {
    const Lines expected = lines_of_file(bytes);
    for (const std::size_t run : {std::size_t{1}, std::size_t{7}, std::size_t{100000}}) {
      LineReader in_memory{std::string_view(bytes)};
      EXPECT_EQ(expected, lines_taken_in_runs(in_memory, run)) << "run " << run;
      const ScratchFile file(bytes);
      ASSERT_NE(nullptr, file.get());
      LineReader from_file(native_file_system(), file.handle());
      EXPECT_EQ(expected, lines_taken_in_runs(from_file, run)) << "file, run " << run;
      EXPECT_FALSE(from_file.read_failed());
    }
  }
}

TEST(LineReader, ShortLinesComeWholeAndLongOnesAsAHead) {
  const std::string long_line(1 << 20, 'l');
  const std::vector<HeadAndRest> read =
      heads_of_file("short\r\n" + long_line + "\r\n" + "after\n", false);
  ASSERT_EQ(3u, read.size());
  EXPECT_TRUE(read[0].whole);
  EXPECT_EQ("short\n", read[0].head);
  EXPECT_FALSE(read[1].whole);
  EXPECT_LT(read[1].head.size(), long_line.size());
  EXPECT_TRUE(read[2].whole);
  EXPECT_EQ("after\n", read[2].head);
}

// Bytes in memory are read whole, however long the line.
TEST(LineReader, BytesInMemoryGiveWholeLines) {
  const std::string long_line(1 << 20, 'l');
  const std::string bytes = long_line + "\r\n";
  LineReader reader{std::string_view(bytes)};
  std::string_view head;
  ASSERT_TRUE(reader.next_head(head));
  EXPECT_TRUE(reader.head_is_whole());
  EXPECT_EQ(long_line + "\n", head);
  EXPECT_FALSE(reader.next_head(head));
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

// Through a file: the buffer hands on whole pages, keeping the
// rest; lines in place, long writes and the last part all arrive in order.
TEST(TextWriter, WritesToAFileInOrder) {
  const ScratchFile file;
  ASSERT_NE(nullptr, file.get());
  std::string expected;
  {
    TextWriter writer(native_file_system(), file.handle());
    for (int i = 0; i < 300000; ++i) {
      const std::string text = "line " + std::to_string(i);
      if (i % 1000 == 999) {
        const std::string long_text(70000 + i % 5000, static_cast<char>('a' + i % 26));
        writer.write(long_text);
        expected += long_text;
      }
      char* const at = writer.reserve(text.size());
      text.copy(at, text.size());
      writer.commit(at + text.size());
      writer.end_line();
      expected += text + "\r\n";
    }
    EXPECT_TRUE(writer.flush());
  }
  EXPECT_TRUE(expected == file.bytes());
}

// A write that fails is reported: on a full device where there is one, and
// everywhere on a file opened only for reading.
TEST(TextWriter, ReportsAFailedWrite) {
  FileSystem& files = native_file_system();
  const auto expect_failed_write = [&](const char* name, Access access) {
    NativeHandle file = NO_HANDLE;
    if (files.open(name, access, file) != Status::Done) {
      return false;
    }
    TextWriter writer(files, file);
    writer.write("lost");
    writer.end_line();
    EXPECT_FALSE(writer.flush()) << name;
    files.close(file);
    return true;
  };
  expect_failed_write("/dev/full", Access::Write);
  EXPECT_TRUE(expect_failed_write("/dev/null", Access::Read));
}

}  // namespace
}  // namespace tarvok
