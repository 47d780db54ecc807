// The text-file layer: the one set of line rules that every platform reads
// and writes by. Files are opened in binary mode and these classes apply the
// rules themselves, so no C library's text mode is involved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "file_system.h"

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
//
// A file is read through a window of fixed size. A line that fits in it is
// delivered whole; of a longer one next_head() delivers the first bytes,
// and the rest passes through the window in pieces only when the caller asks
// for them with next_piece(). What the caller does not ask for, and the part
// of a line after a zero byte, is passed over without being kept, so memory
// does not grow with the lines a caller throws away.
class LineReader {
 public:
  // Reads `file` of `files` from its current position; the caller keeps
  // owning it.
  LineReader(FileSystem& files, NativeHandle file);
  // Reads a copy of `bytes` as if it were a file's content. Every line of it
  // is delivered whole.
  explicit LineReader(std::string_view bytes);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The fewest bytes of a line's text that a head holds, unless the text is
  // shorter: enough for every column test of a map line.
  static constexpr std::size_t MIN_HEAD = 32;
  // How many bytes past the end of a head may be read, as padding whose
  // values mean nothing: copies and hashes of names up to 32 bytes, nearly
  // all of them, then take one fixed step each.
  static constexpr std::size_t HEAD_PADDING = 32;

  // Passes over what is left of the current line and stores in `head` the
  // next line's text, or, when the line is longer than the window, its first
  // bytes (at least MIN_HEAD); returns false at the end of the text or after
  // a failed read. `head` stays valid until the next call of any member.
  bool next_head(std::string_view& head) { return next_read_line(head) || next_head_slowly(head); }
  // The same for the common case, a line whose text lies whole in the bytes
  // already read; false, having done nothing, where next_head() would have
  // to read on or to pass over more than a line. The window stays where it
  // is until next_head() or next_piece() is called: the lines this gives
  // stay valid until then, not only until its next call.
  bool next_read_line(std::string_view& line) {
    bool taken = false;
    take_read_lines([&](std::string_view read) {
      line = read;
      taken = true;
      return false;
    });
    return taken;
  }
  // Hands `take` the lines that next_read_line() would give, one after
  // another, until it returns false or they run out, with the scan held in
  // locals from line to line, not in members, which the compiler must load
  // again after every store that might reach them (the CR LF fold's, the
  // caller's). Between lines the unread bytes are scanned 64 at a time and
  // the LFs remembered, so a line costs no search of its own. `take` must
  // call no member of this reader; after an exception from it, the reader
  // is not to be read on.
  template <class Take>
  void take_read_lines(Take&& take) {
    if (m_in_rest || m_skipping) {
      return;
    }
    char* const bytes = m_bytes;
    const std::size_t end = m_end;
    const std::size_t first_zero = m_first_zero;
    std::size_t begin = m_begin;
    std::size_t scan_from = m_scan_from;
    std::uint64_t line_ends = m_line_ends;
    if (scan_from == NO_SCAN) {
      scan_from = begin;
      line_ends = line_ends_in(bytes, begin, end);
    }
    for (;;) {
      while (line_ends == 0) {
        scan_from += 64;
        if (scan_from >= end) {
          scan_from = NO_SCAN;
          break;
        }
        line_ends = line_ends_in(bytes, scan_from, end);
      }
      if (scan_from == NO_SCAN) {
        break;
      }
      const std::size_t lf = scan_from + static_cast<std::size_t>(__builtin_ctzll(line_ends));
      line_ends &= line_ends - 1;
      char* const start = bytes + begin;
      std::size_t length = lf + 1 - begin;
      if (first_zero < begin + length) {
        scan_from = NO_SCAN;  // the slow way reads this line again
        break;
      }
      begin += length;
      if (length >= 2 && start[length - 2] == '\r') {
        // Drop the CR of a CR LF pair: the LF moves onto it.
        start[length - 2] = '\n';
        --length;
      }
      if (!take(std::string_view(start, length))) {
        break;
      }
    }
    m_begin = begin;
    m_scan_from = scan_from;
    m_line_ends = line_ends;
  }
  // Whether the last head was the line's whole text.
  bool head_is_whole() const { return !m_in_rest; }
  // Stores in `piece` the next bytes of the current line's text after the
  // head and the pieces before; false once the text has been delivered to its
  // end (or after a failed read). `piece` stays valid until the next call.
  bool next_piece(std::string_view& piece);

  // Whether reading stopped because the file could not be read.
  bool read_failed() const { return m_read_failed; }

 private:
  // The first LF in [from, end), or null.
  static const char* find_line_end(const char* from, const char* end);
  // The LFs of the 64 bytes from `bytes + at` as bits, lowest first, of
  // which those at or past `end` are cleared.
  static std::uint64_t line_ends_in(const char* bytes, std::size_t at, std::size_t end);
  bool next_head_slowly(std::string_view& head);
  // Reads more of the file behind the unread bytes, moving them to the front
  // first; false when nothing more came.
  bool fill();
  // Reads on to the end of the current line, keeping nothing.
  void skip_to_line_end();
  // The current text ended at a zero byte: passes over the `length` unread
  // bytes up to its line end, or, where that end is not read yet
  // (`line_end_read` false), over all read bytes, the rest to be skipped.
  void pass_zero(std::size_t length, bool line_end_read);
  // The first zero byte in [from, m_end), or NO_ZERO.
  std::size_t find_zero(std::size_t from) const;

  static constexpr std::size_t NO_ZERO = static_cast<std::size_t>(-1);
  static constexpr std::size_t NO_SCAN = static_cast<std::size_t>(-1);
  // Bytes after the read ones that line_ends_in() may load.
  static constexpr std::size_t SCAN_PADDING = 64;
  static_assert(SCAN_PADDING >= HEAD_PADDING);

  FileSystem* m_files = nullptr;
  NativeHandle m_file = NO_HANDLE;
  std::unique_ptr<char[]> m_storage;
  char* m_bytes = nullptr;  // in m_storage, aligned for the reads
  std::size_t m_begin = 0;  // first unread byte
  std::size_t m_end = 0;    // end of the bytes read so far
  // The first zero byte among the unread ones: lines are searched for one
  // only when it falls inside them.
  std::size_t m_first_zero = NO_ZERO;
  bool m_in_rest = false;   // the current line's text goes on past its head
  bool m_skipping = false;  // the unread bytes up to the next LF are dropped
  bool m_at_end = false;    // no more bytes will come from the source
  bool m_read_failed = false;
  // The LFs of the 64 bytes from m_scan_from not yet delivered, while the
  // fast path goes from line to line; NO_SCAN when that must start anew.
  std::size_t m_scan_from = NO_SCAN;
  std::uint64_t m_line_ends = 0;
};

inline std::uint64_t LineReader::line_ends_in(const char* const all, std::size_t at,
                                              std::size_t end) {
  const char* const bytes = all + at;
  std::uint64_t found = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  for (int part = 0; part < 4; ++part) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)));
    found |= std::uint64_t{bits} << (16 * part);
  }
#else
  for (int i = 0; i < 64; ++i) {
    found |= std::uint64_t{bytes[i] == '\n'} << i;
  }
#endif
  const std::size_t left = end - at;
  return left >= 64 ? found : found & ((std::uint64_t{1} << left) - 1);
}

inline const char* LineReader::find_line_end(const char* from, const char* end) {
#if defined(__SSE2__)
  // Lines are short: sixteen bytes a step beat a call for each line.
  const __m128i lf = _mm_set1_epi8('\n');
  for (; end - from >= 16; from += 16) {
    const int found = _mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), lf));
    if (found != 0) {
      return from + __builtin_ctz(static_cast<unsigned>(found));
    }
  }
#endif
  return from == end ? nullptr
                     : static_cast<const char*>(
                           std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
}

// Writes text through a buffer to a file, or to a string in memory. Every
// line ends with CR LF, on every platform.
class TextWriter {
 public:
  // Writes to `file` of `files`; the caller keeps owning it and closes it.
  TextWriter(FileSystem& files, NativeHandle file);
  // Appends to `sink`.
  explicit TextWriter(std::string& sink);
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // `bytes` must hold no line end: lines are ended by end_line().
  void write(std::string_view bytes) {
    if (bytes.size() > m_capacity - m_used) {
      write_through(bytes);
      return;
    }
    bytes.copy(m_buffer.get() + m_used, bytes.size());
    m_used += bytes.size();
  }
  void end_line() { write("\r\n"); }

  // Room for `size` bytes to be formatted in place, for a size of at most
  // MAX_RESERVE; commit() then counts the bytes written there.
  static constexpr std::size_t MAX_RESERVE = 4096;
  char* reserve(std::size_t size) {
    if (size > m_capacity - m_used) {
      make_room();
    }
    return m_buffer.get() + m_used;
  }
  void commit(char* end) { m_used = static_cast<std::size_t>(end - m_buffer.get()); }

  // Hands everything buffered to the file. Returns false if this or any
  // earlier write failed; once one has failed, nothing more is written.
  bool flush();

 private:
  void write_through(std::string_view bytes);
  // Hands the buffered bytes on.
  void make_room();
  void emit(const char* bytes, std::size_t size);

  FileSystem* m_files = nullptr;
  NativeHandle m_file = NO_HANDLE;
  std::string* m_sink = nullptr;
  std::unique_ptr<char[]> m_buffer;
  std::size_t m_capacity = 0;
  std::size_t m_used = 0;
  bool m_failed = false;
};

}  // namespace tarvok
