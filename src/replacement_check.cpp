/*
 * Decides whether a list may overwrite an already open file. Identity is compared first, which
 * needs no reading; then line heads are scanned until a section heading, a first line in list form
 * or the end of reading settles the answer.
 */
#include "replacement_check.h"

#include <algorithm>

#include "converter.h"
#include "text_file.h"

namespace tarvok {

namespace {

// Whether `line` has the form of a line of a list: 0000, four hexadecimal
// digits, a comma, and at its end "),0". A list holds only such lines.
bool is_list_line(std::string_view line) {
  constexpr std::string_view start = "0000";
  constexpr std::string_view end = "),0\n";
  // The size test must come first: from 13 bytes on, column 8 exists, the substr start cannot wrap
  // below zero, and the ending cannot overlap the comma.
  if (line.size() < 9 + end.size() || !begins_with(line, start) || line[8] != ',' ||
      line.substr(line.size() - end.size()) != end) {
    return false;
  }
  return std::all_of(line.begin() + 4, line.begin() + 8,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

bool is_one_of(const FileIdentity& identity, const std::vector<FileIdentity>& inputs) {
  return std::any_of(inputs.begin(), inputs.end(),
                     [&](const FileIdentity& input) { return identity.is_same_file(input); });
}

bool is_section_heading(std::string_view line) {
  constexpr std::string_view open = "*** ";
  constexpr std::string_view close = " ***";
  if (!begins_with(line, open)) {
    return false;
  }
  const std::size_t end = line.find(close, open.size());
  // Something must stand between the asterisks: in "***  ***" the close is found at 4, equal to
  // open.size(), so it is no heading.
  return end != std::string_view::npos && end > open.size();
}

Replaceable may_replace(FileSystem& files, NativeHandle file, const FileIdentity& identity,
                        const std::vector<FileIdentity>& inputs) {
  if (is_one_of(identity, inputs)) {
    return Replaceable::SameAsInput;
  }
  LineReader lines(files, file);
  std::string_view head;
  for (bool first = true; lines.next_head(head); first = false) {
    if (is_section_heading(head)) {
      return Replaceable::LinkMap;
    }
    if (first && lines.head_is_whole() && is_list_line(head)) {
      break;
    }
  }
  // The loop also ends when reading fails, so only this test tells that from a file without
  // headings.
  return lines.read_failed() ? Replaceable::Unknown : Replaceable::Yes;
}

}  // namespace tarvok
