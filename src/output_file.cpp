#include "output_file.h"

#include <algorithm>
#include <memory>

#include "converter.h"
#include "text_file.h"

namespace tarvok {

namespace {

constexpr std::size_t COPY_CHUNK = 64 * 1024;

bool close_file(std::FILE*& file) {
  std::FILE* const closing = file;
  file = nullptr;
  return closing == nullptr || std::fclose(closing) == 0;
}

// An interrupt waits until the copy is whole.
class InterruptsHeld {
 public:
  InterruptsHeld() { hold_interrupts(); }
  ~InterruptsHeld() { release_interrupts(); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};

// Whether `line` has the form of a line of a list: 0000, four hexadecimal
// digits, a comma, and at its end "),0". A list holds only such lines.
bool is_list_line(std::string_view line) {
  constexpr std::string_view start = "0000";
  constexpr std::string_view end = "),0\n";
  if (line.size() < 9 + end.size() || line.substr(0, start.size()) != start || line[8] != ',' ||
      line.substr(line.size() - end.size()) != end) {
    return false;
  }
  return std::all_of(line.begin() + 4, line.begin() + 8,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

enum class Content { List, LinkMap, Unknown };

// What the file `name` holds, read by the map reader's own rules, if it is
// still the open file that `identity` describes: a link map has the marker
// line, which no list line can be. A list shows itself by its first line,
// so replacing one reads no more than that.
Content content_of(const std::string& name, const FileIdentity& identity) {
  std::FILE* const reading = open_for_reading(name);
  FileIdentity read;
  if (reading == nullptr || !identify(reading, read) || !read.is_same_file(identity)) {
    if (reading != nullptr) {
      std::fclose(reading);
    }
    return Content::Unknown;
  }
  Content content = Content::List;
  {
    LineReader lines(reading);
    std::string_view head;
    for (bool first = true; lines.next_head(head); first = false) {
      if (begins_with(head, SYMBOL_LIST_MARKER)) {
        content = Content::LinkMap;
        break;
      }
      if (first && lines.head_is_whole() && is_list_line(head)) {
        break;
      }
    }
    if (lines.read_failed()) {
      content = Content::Unknown;
    }
  }
  std::fclose(reading);
  return content;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

std::FILE* OutputFile::stream() const {
  return m_way == Way::Direct ? m_output : m_temporary.stream();
}

OutputFile::Opened OutputFile::open(const std::string& name,
                                    const std::vector<FileIdentity>& inputs) {
  std::FILE* existing = nullptr;
  switch (open_existing_for_writing(name, existing)) {
    case ExistingFile::Refused:
      return Opened::Refused;
    case ExistingFile::Missing:
      return open_new(name);
    case ExistingFile::Opened:
      break;
  }
  // Whatever name reached it, the file now open is what gets compared; a
  // file that cannot be told apart from the inputs is not written.
  if (!identify(existing, m_identity)) {
    close_file(existing);
    return Opened::Refused;
  }
  const bool is_input = std::any_of(inputs.begin(), inputs.end(), [&](const FileIdentity& input) {
    return m_identity.is_same_file(input);
  });
  if (is_input) {
    close_file(existing);
    return Opened::SameAsInput;
  }
  if (!m_identity.regular) {
    m_way = Way::Direct;
    m_output = existing;
    return Opened::Yes;
  }
  // A file whose content cannot be read might be a map: it is not written.
  switch (content_of(name, m_identity)) {
    case Content::List:
      break;
    case Content::LinkMap:
      close_file(existing);
      return Opened::IsLinkMap;
    case Content::Unknown:
      close_file(existing);
      return Opened::Refused;
  }
  return open_regular(existing, name);
}

OutputFile::Opened OutputFile::open_regular(std::FILE* existing, const std::string& name) {
  // A rename would leave the other names of a linked file showing the old
  // list. A link stays a link: the file it leads to gets the list; should
  // the links change meanwhile, the file is written in place, as it is known.
  if (!m_folder.open_parent_of(link_target(name)) || !m_folder.leaf_is(m_identity) ||
      m_identity.link_count > 1) {
    return write_in_place(existing);
  }
  Outcome outcome = m_temporary.create(m_folder, m_folder.leaf());
  if (outcome == Outcome::Done) {
    outcome = m_temporary.take_attributes_of(existing);
    if (outcome != Outcome::Done) {
      m_temporary.remove();
    }
  }
  switch (outcome) {
    case Outcome::Done:
      close_file(existing);
      m_way = Way::Rename;
      return Opened::Yes;
    case Outcome::Refused:
      // The folder or the attributes are not this user's to set, though the
      // output may be: write it in place, as the user could have by hand.
      return write_in_place(existing);
    case Outcome::Failed:
      break;
  }
  close_file(existing);
  return Opened::Refused;
}

OutputFile::Opened OutputFile::open_new(const std::string& name) {
  // A link that leads nowhere yet stays a link to the new file.
  if (!m_folder.open_parent_of(link_target(name)) ||
      m_temporary.create(m_folder, m_folder.leaf()) != Outcome::Done ||
      !m_temporary.take_mode_of_new_file()) {
    discard();
    return Opened::Refused;
  }
  m_way = Way::Rename;
  return Opened::Yes;
}

OutputFile::Opened OutputFile::write_in_place(std::FILE* existing) {
  m_way = Way::InPlace;
  m_output = existing;
  const std::string stem = m_folder.is_open() ? m_folder.leaf() : std::string("output");
  // The list needs no name there: one that a failure or a kill could leave
  // behind is made only where the system has no nameless files.
  Outcome outcome =
      m_folder.is_open() ? m_temporary.create_unnamed(m_folder, stem) : Outcome::Refused;
  if (outcome == Outcome::Refused && m_system_temporary.open_system_temporary()) {
    outcome = m_temporary.create_unnamed(m_system_temporary, stem);
  }
  if (outcome != Outcome::Done) {
    discard();
    return Opened::Refused;
  }
  return Opened::Yes;
}

bool OutputFile::commit() {
  if (m_way == Way::Direct) {
    return close_file(m_output);
  }
  if (!m_temporary.close()) {
    discard();
    return false;
  }
  if (m_way == Way::Rename) {
    switch (m_temporary.rename_over(m_folder)) {
      case Outcome::Done:
        return true;
      case Outcome::Failed:
        discard();
        return false;
      case Outcome::Refused:
        break;
    }
    // Written in place instead, if the name still leads to the file that
    // was checked (a new output has none to check against). The list needs
    // its name no longer; should removing it fail now, it is tried once more
    // at the end.
    m_temporary.drop_name();
    m_output = m_folder.open_leaf_for_writing();
    FileIdentity now;
    if (m_output == nullptr || !identify(m_output, now) || !now.is_same_file(m_identity)) {
      discard();
      return false;
    }
  }
  const bool copied = copy_into_output();
  discard();
  return copied;
}

bool OutputFile::copy_into_output() {
  std::FILE* list = m_temporary.reread();
  if (list == nullptr || !lock_exclusively(m_output)) {
    close_file(list);
    return false;
  }
  const std::unique_ptr<char[]> chunk(new char[COPY_CHUNK]);
  const InterruptsHeld held;
  bool copied = empty_file(m_output);
  while (copied) {
    const std::size_t got = std::fread(chunk.get(), 1, COPY_CHUNK, list);
    if (got == 0) {
      copied = std::ferror(list) == 0;
      break;
    }
    copied = std::fwrite(chunk.get(), 1, got, m_output) == got;
  }
  close_file(list);
  return close_file(m_output) && copied;
}

void OutputFile::discard() {
  close_file(m_output);
  m_temporary.remove();
}

}  // namespace tarvok
