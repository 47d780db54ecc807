// The text-file layer: the one set of line rules that every platform reads
// and writes by. Files are opened in binary mode and these classes apply the
// rules themselves, so no C library's text mode is involved.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tarvok {

// Reads a file, or bytes in memory, line by line:
// - a line is the bytes up to and including the next LF, whatever its length;
// - a CR LF pair reads as one LF; a CR not followed by LF stays, also as the
//   last byte of the text;
// - a Ctrl-Z byte (0x1A) ends the text: neither it nor anything after it is
//   read;
// - a last line without a line end is delivered without one;
// - a zero byte ends its line's text: the bytes after it up to the line end
//   are dropped and the next line starts after that line end.
class LineReader {
 public:
  // Reads `file` from its current position; the caller keeps owning it.
  explicit LineReader(std::FILE* file);
  // Reads a copy of `bytes` as if it were a file's content.
  explicit LineReader(std::string_view bytes);

  // Stores the next line's text in `line` and returns true, or returns false
  // at the end of the text or after a failed read. `line` stays valid until
  // the next call.
  bool next_line(std::string_view& line);

  // Whether reading stopped because the file could not be read.
  bool read_failed() const { return m_read_failed; }

 private:
  // Makes room and reads more of the file behind the unread bytes; false when
  // nothing more can come.
  bool fill();
  // The first zero byte in [from, m_end), or NO_ZERO.
  std::size_t find_zero(std::size_t from) const;

  static constexpr std::size_t NO_ZERO = static_cast<std::size_t>(-1);

  std::FILE* m_file = nullptr;
  std::vector<char> m_buffer;
  std::size_t m_begin = 0;  // first unread byte
  std::size_t m_end = 0;    // end of the bytes read so far
  // The first zero byte among the unread ones: lines are searched for one
  // only when it falls inside them.
  std::size_t m_first_zero = NO_ZERO;
  bool m_at_end = false;  // no more bytes will come from the source
  bool m_read_failed = false;
};

// Writes text through a buffer to a file, or to a string in memory. Every
// line ends with CR LF, on every platform.
class TextWriter {
 public:
  // Writes to `file`, switching off the file's own buffering; the caller
  // keeps owning it and closes it.
  explicit TextWriter(std::FILE* file);
  // Appends to `sink`.
  explicit TextWriter(std::string& sink);
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // `bytes` must hold no line end: lines are ended by end_line().
  void write(std::string_view bytes) {
    if (bytes.size() > m_buffer.size() - m_used) {
      write_through(bytes);
      return;
    }
    bytes.copy(m_buffer.data() + m_used, bytes.size());
    m_used += bytes.size();
  }
  void end_line() { write("\r\n"); }

  // Hands everything buffered to the file and flushes it. Returns false if
  // this or any earlier write failed; once one has failed, nothing more is
  // written.
  bool flush();

 private:
  void write_through(std::string_view bytes);
  void emit(const char* bytes, std::size_t size);

  std::FILE* m_file = nullptr;
  std::string* m_sink = nullptr;
  std::vector<char> m_buffer;
  std::size_t m_used = 0;
  bool m_failed = false;
};

}  // namespace tarvok
