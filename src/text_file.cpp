#include "text_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The fuzz build reads a few bytes at a time, so that every refill and every
// line carried over from one read to the next is exercised.
#ifndef TARVOK_READ_CHUNK
#define TARVOK_READ_CHUNK (64 * 1024)
#endif

namespace tarvok {

namespace {

constexpr char CTRL_Z = 0x1A;
constexpr std::size_t READ_CHUNK = TARVOK_READ_CHUNK;
// The window: a line of at most this many bytes is delivered whole. It holds
// a head of MIN_HEAD bytes and a CR that may begin a CR LF pair.
constexpr std::size_t WINDOW = std::max<std::size_t>(READ_CHUNK, 2 * LineReader::MIN_HEAD);
// The file's bytes are read into the buffer behind the window, always
// READ_CHUNK of them at an offset in the file that is a multiple of it, and
// at an address aligned to a page: reads a few bytes off from the file's
// blocks and the memory's pages take markedly longer. The unread bytes of
// the window, fewer than WINDOW, wait just in front of that place.
constexpr std::size_t PAGE = 4096;
// The write buffer: large enough that a long list takes few writes, small
// enough to stay in the cache between the formatting and the write. A
// small list touches only the pages it fills.
constexpr std::size_t WRITE_BUFFER = 512 * 1024;
static_assert(WRITE_BUFFER >= TextWriter::MAX_RESERVE + 4096);

// Cuts `size` at the first Ctrl-Z in `bytes`; returns whether there was one.
bool cut_at_end_of_text(const char* bytes, std::size_t& size) {
  const void* ctrl_z = size == 0 ? nullptr : std::memchr(bytes, CTRL_Z, size);
  if (ctrl_z == nullptr) {
    return false;
  }
  size = static_cast<std::size_t>(static_cast<const char*>(ctrl_z) - bytes);
  return true;
}

}  // namespace

LineReader::LineReader(FileSystem& files, NativeHandle file)
    : m_files(&files),
      m_file(file),
      m_storage(new char[PAGE + WINDOW + READ_CHUNK + SCAN_PADDING]) {
  const auto address = reinterpret_cast<std::uintptr_t>(m_storage.get()) + WINDOW;
  m_bytes = m_storage.get() + (PAGE - address % PAGE) % PAGE;
  m_begin = m_end = WINDOW;
}

LineReader::LineReader(std::string_view bytes) : m_at_end(true) {
  std::size_t size = bytes.size();
  cut_at_end_of_text(bytes.data(), size);
  m_storage.reset(new char[size + SCAN_PADDING]());
  m_bytes = m_storage.get();
  bytes.copy(m_bytes, size);
  m_end = size;
  m_first_zero = find_zero(0);
}

std::size_t LineReader::find_zero(std::size_t from) const {
  const void* zero = from >= m_end ? nullptr : std::memchr(m_bytes + from, '\0', m_end - from);
  return zero == nullptr ? NO_ZERO
                         : static_cast<std::size_t>(static_cast<const char*>(zero) - m_bytes);
}

bool LineReader::next_head_slowly(std::string_view& head) {
  m_scan_from = NO_SCAN;
  if (m_in_rest) {
    m_in_rest = false;
    m_skipping = true;
  }
  if (m_skipping) {
    skip_to_line_end();
  }
  if (m_read_failed) {
    return false;
  }
  std::size_t scanned = 0;  // unread bytes already known to hold no LF
  const char* lf = nullptr;
  for (;;) {
    const std::size_t unscanned = m_end - m_begin - scanned;
    lf = find_line_end(m_bytes + m_begin + scanned, m_bytes + m_begin + scanned + unscanned);
    if (lf != nullptr || m_at_end || m_end - m_begin >= WINDOW) {
      break;
    }
    scanned = m_end - m_begin;
    if (!fill() && m_read_failed) {
      return false;
    }
  }
  char* const start = m_bytes + m_begin;
  const bool whole = lf != nullptr || m_at_end;
  std::size_t length = lf != nullptr ? static_cast<std::size_t>(lf - start) + 1 : m_end - m_begin;
  if (length == 0) {
    return false;  // the end of the text
  }
  const std::size_t line_begin = m_begin;
  if (m_first_zero < line_begin + length) {
    head = std::string_view(start, m_first_zero - line_begin);
    pass_zero(length, whole);
    return true;
  }
  if (!whole) {
    // A CR at the window's edge may begin a CR LF pair: it waits for the rest.
    if (start[length - 1] == '\r') {
      --length;
    }
    head = std::string_view(start, length);
    m_begin += length;
    m_in_rest = true;
    return true;
  }
  m_begin += length;
  if (lf != nullptr && length >= 2 && start[length - 2] == '\r') {
    // Drop the CR of a CR LF pair: the LF moves onto it.
    start[length - 2] = '\n';
    --length;
  }
  head = std::string_view(start, length);
  return true;
}

bool LineReader::next_piece(std::string_view& piece) {
  m_scan_from = NO_SCAN;
  while (m_in_rest) {
    char* const start = m_bytes + m_begin;
    const std::size_t available = m_end - m_begin;
    const char* const lf = find_line_end(start, start + available);
    const bool ends_here = lf != nullptr || m_at_end;
    std::size_t length = lf != nullptr ? static_cast<std::size_t>(lf - start) + 1 : available;
    if (m_first_zero < m_begin + length) {
      piece = std::string_view(start, m_first_zero - m_begin);
      m_in_rest = false;
      pass_zero(length, ends_here);
      return !piece.empty();
    }
    if (ends_here) {
      m_in_rest = false;
      m_begin += length;
      if (lf != nullptr && length >= 2 && start[length - 2] == '\r') {
        start[length - 2] = '\n';
        --length;
      }
      piece = std::string_view(start, length);
      return length > 0;
    }
    if (length > 0 && start[length - 1] == '\r') {
      --length;  // it may begin a CR LF pair
    }
    if (length > 0) {
      piece = std::string_view(start, length);
      m_begin += length;
      return true;
    }
    if (!fill() && m_read_failed) {
      m_in_rest = false;
    }
  }
  return false;
}

void LineReader::pass_zero(std::size_t length, bool line_end_read) {
  if (line_end_read) {
    m_begin += length;
    m_first_zero = find_zero(m_begin);
  } else {
    m_begin = m_end;
    m_first_zero = NO_ZERO;
    m_skipping = true;
  }
}

void LineReader::skip_to_line_end() {
  for (;;) {
    const std::size_t available = m_end - m_begin;
    const void* const lf =
        available == 0 ? nullptr : std::memchr(m_bytes + m_begin, '\n', available);
    if (lf != nullptr) {
      m_begin = static_cast<std::size_t>(static_cast<const char*>(lf) - m_bytes) + 1;
      m_first_zero = find_zero(m_begin);
      break;
    }
    m_begin = m_end;
    m_first_zero = NO_ZERO;
    if (m_at_end || (!fill() && m_read_failed)) {
      break;
    }
  }
  m_skipping = false;
}

bool LineReader::fill() {
  if (m_at_end) {
    return false;
  }
  const std::size_t unread = m_end - m_begin;  // below WINDOW: see the callers
  const std::size_t start = WINDOW - unread;
  if (m_begin != start) {
    std::memmove(m_bytes + start, m_bytes + m_begin, unread);
    if (m_first_zero != NO_ZERO) {
      m_first_zero = m_first_zero - m_begin + start;
    }
    m_begin = start;
  }
  m_end = WINDOW;
  char* const target = m_bytes + WINDOW;
  // A short read is not the end yet: a pipe or a terminal hands on what it
  // has. Only a read of nothing is.
  std::size_t got = 0;
  if (m_files->read(m_file, target, READ_CHUNK, got) != Status::Done) {
    m_read_failed = true;
    m_at_end = true;
    return false;
  }
  if (got == 0) {
    m_at_end = true;
  }
  if (cut_at_end_of_text(target, got)) {
    m_at_end = true;
  }
  m_end += got;
  if (m_first_zero == NO_ZERO) {
    m_first_zero = find_zero(WINDOW);
  }
  return got > 0;
}

TextWriter::TextWriter(FileSystem& files, NativeHandle file)
    : m_files(&files), m_file(file), m_buffer(new char[WRITE_BUFFER]), m_capacity(WRITE_BUFFER) {}

TextWriter::TextWriter(std::string& sink)
    : m_sink(&sink), m_buffer(new char[WRITE_BUFFER]), m_capacity(WRITE_BUFFER) {}

// Hands on whole pages only, and keeps the rest, less than a page, for the
// next write: every write but the last then ends on a page of the file.
void TextWriter::make_room() {
  const std::size_t whole = m_used / PAGE * PAGE;
  emit(m_buffer.get(), whole);
  std::memmove(m_buffer.get(), m_buffer.get() + whole, m_used - whole);
  m_used -= whole;
}

void TextWriter::write_through(std::string_view bytes) {
  make_room();
  if (bytes.size() > m_capacity - m_used) {
    emit(m_buffer.get(), m_used);
    m_used = 0;
    emit(bytes.data(), bytes.size());
    return;
  }
  bytes.copy(m_buffer.get() + m_used, bytes.size());
  m_used += bytes.size();
}

void TextWriter::emit(const char* bytes, std::size_t size) {
  if (m_failed || size == 0) {
    return;
  }
  if (m_sink != nullptr) {
    m_sink->append(bytes, size);
  } else if (std::size_t written = 0;
             m_files->write(m_file, bytes, size, written) != Status::Done) {
    m_failed = true;
  }
}

bool TextWriter::flush() {
  emit(m_buffer.get(), m_used);
  m_used = 0;
  return !m_failed;
}

}  // namespace tarvok
