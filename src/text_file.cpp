#include "text_file.h"

#include <cstring>

namespace tarvok {

namespace {

constexpr char CTRL_Z = 0x1A;
constexpr std::size_t READ_CHUNK = 64 * 1024;
constexpr std::size_t WRITE_BUFFER = 64 * 1024;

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

LineReader::LineReader(std::FILE* file) : m_file(file), m_buffer(READ_CHUNK) {}

LineReader::LineReader(std::string_view bytes) : m_at_end(true) {
  std::size_t size = bytes.size();
  cut_at_end_of_text(bytes.data(), size);
  m_buffer.assign(bytes.begin(), bytes.begin() + static_cast<long>(size));
  m_end = size;
  m_first_zero = find_zero(0);
}

std::size_t LineReader::find_zero(std::size_t from) const {
  const void* zero =
      from == m_end ? nullptr : std::memchr(m_buffer.data() + from, '\0', m_end - from);
  return zero == nullptr ? NO_ZERO
                         : static_cast<std::size_t>(static_cast<const char*>(zero) - m_buffer.data());
}

bool LineReader::next_line(std::string_view& line) {
  if (m_read_failed) {
    return false;
  }
  std::size_t scanned = 0;  // unread bytes already known to hold no LF
  const char* lf = nullptr;
  for (;;) {
    const std::size_t unscanned = m_end - m_begin - scanned;
    lf = unscanned == 0 ? nullptr
                        : static_cast<const char*>(std::memchr(
                              m_buffer.data() + m_begin + scanned, '\n', unscanned));
    if (lf != nullptr || m_at_end) {
      break;
    }
    scanned = m_end - m_begin;
    if (!fill() && m_read_failed) {
      return false;
    }
  }
  char* const start = m_buffer.data() + m_begin;
  std::size_t length = lf != nullptr
                           ? static_cast<std::size_t>(lf - start) + 1
                           : m_end - m_begin;
  if (length == 0) {
    return false;  // the end of the text
  }
  const std::size_t line_begin = m_begin;
  m_begin += length;

  if (m_first_zero < m_begin) {
    line = std::string_view(start, m_first_zero - line_begin);
    m_first_zero = find_zero(m_begin);
    return true;
  }
  if (lf != nullptr && length >= 2 && start[length - 2] == '\r') {
    // Drop the CR of a CR LF pair: the LF moves onto it.
    start[length - 2] = '\n';
    --length;
  }
  line = std::string_view(start, length);
  return true;
}

bool LineReader::fill() {
  if (m_at_end) {
    return false;
  }
  if (m_begin > 0) {
    std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
    m_end -= m_begin;
    if (m_first_zero != NO_ZERO) {
      m_first_zero -= m_begin;
    }
    m_begin = 0;
  }
  if (m_buffer.size() - m_end < READ_CHUNK / 2) {
    m_buffer.resize(m_buffer.size() * 2);  // a long line: grow, never split
  }
  char* const target = m_buffer.data() + m_end;
  std::size_t got = std::fread(target, 1, m_buffer.size() - m_end, m_file);
  if (got < m_buffer.size() - m_end) {
    if (std::ferror(m_file) != 0) {
      m_read_failed = true;
      m_at_end = true;
      return false;
    }
    m_at_end = true;
  }
  if (cut_at_end_of_text(target, got)) {
    m_at_end = true;
  }
  const std::size_t old_end = m_end;
  m_end += got;
  if (m_first_zero == NO_ZERO) {
    m_first_zero = find_zero(old_end);
  }
  return got > 0;
}

TextWriter::TextWriter(std::FILE* file) : m_file(file), m_buffer(WRITE_BUFFER) {
  // This buffer is the only one: a second, in the file, would copy every
  // byte once more.
  std::setvbuf(file, nullptr, _IONBF, 0);
}

TextWriter::TextWriter(std::string& sink)
    : m_sink(&sink), m_buffer(WRITE_BUFFER) {}

void TextWriter::write_through(std::string_view bytes) {
  emit(m_buffer.data(), m_used);
  m_used = 0;
  if (bytes.size() >= m_buffer.size()) {
    emit(bytes.data(), bytes.size());
    return;
  }
  bytes.copy(m_buffer.data(), bytes.size());
  m_used = bytes.size();
}

void TextWriter::emit(const char* bytes, std::size_t size) {
  if (m_failed || size == 0) {
    return;
  }
  if (m_sink != nullptr) {
    m_sink->append(bytes, size);
  } else if (std::fwrite(bytes, 1, size, m_file) != size) {
    m_failed = true;
  }
}

bool TextWriter::flush() {
  emit(m_buffer.data(), m_used);
  m_used = 0;
  if (m_file != nullptr && !m_failed && std::fflush(m_file) != 0) {
    m_failed = true;
  }
  return !m_failed;
}

}  // namespace tarvok
