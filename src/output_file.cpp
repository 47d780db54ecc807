#include "output_file.h"

#include <algorithm>
#include <chrono>
#include <random>

namespace tarvok {

namespace {

constexpr std::size_t COPY_CHUNK = 64 * 1024;

bool close_file(std::FILE*& file) {
  std::FILE* const closing = file;
  file = nullptr;
  return closing == nullptr || std::fclose(closing) == 0;
}

// Letters that no other process can guess. Where the system offers no
// random source the clock stands in; creating the file exclusively still
// keeps any other process from taking the name.
std::string random_letters(std::size_t count) {
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t seed = static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  try {
    std::random_device source;
    seed ^= (std::uint64_t{source()} << 32) | source();
  } catch (const std::exception&) {
  }
  std::mt19937_64 generator(seed);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text.push_back(letters[pick(generator)]);
  }
  return text;
}

// A new file in the folder of `target`, named after it, such as
// out.lst.tmp-3kT9vQx0Lb.
std::FILE* create_temporary_beside(const std::string& target, std::string& temporary) {
  // Separators of either platform: a POSIX name holding a backslash only
  // keeps a shorter part of its name.
  const std::size_t separator = target.find_last_of("/\\:");
  const std::size_t folder = separator == std::string::npos ? 0 : separator + 1;
  // Short enough that the suffix still fits a file name's length limit.
  const std::string stem = target.substr(0, folder) + target.substr(folder, 200) + ".tmp-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = stem + random_letters(10);
    std::FILE* file = nullptr;
    switch (create_temporary(name, file)) {
      case Creation::Created:
        temporary = std::move(name);
        return file;
      case Creation::Exists:
        continue;
      case Creation::Failed:
        return nullptr;
    }
  }
  return nullptr;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::is_input(std::FILE* file) const {
  const FileIdentity identity = identify(file);
  return std::any_of(m_inputs.begin(), m_inputs.end(),
                     [&](const FileIdentity& input) { return identity.is_same_file(input); });
}

OutputFile::Opened OutputFile::open(const std::string& name,
                                    const std::vector<FileIdentity>& inputs) {
  m_inputs = inputs;
  std::FILE* existing = nullptr;
  switch (open_existing_for_writing(name, existing)) {
    case ExistingFile::Refused:
      return Opened::Refused;
    case ExistingFile::Missing:
      return create(name);
    case ExistingFile::Opened:
      break;
  }
  // Whatever name reached it, the file now open is what gets compared.
  if (is_input(existing)) {
    std::fclose(existing);
    return Opened::SameAsInput;
  }
  const FileIdentity identity = identify(existing);
  // A device or pipe cannot be replaced, and a rename would leave the
  // other names of a linked file showing the old list.
  if (!identity.regular || identity.link_count > 1) {
    return write_directly(existing);
  }
  // A link stays a link: the file it leads to gets the list. Should the
  // links change meanwhile, the file is written in place, as it is known.
  m_target = link_target(name);
  if (!names_file(m_target, identity)) {
    return write_directly(existing);
  }
  m_file = create_temporary_beside(m_target, m_temporary);
  if (m_file == nullptr) {
    // The folder may not be written, though the output may: write it
    // in place, as the user could have done by hand.
    return write_directly(existing);
  }
  copy_permissions(existing, m_file);
  std::fclose(existing);
  return Opened::Yes;
}

OutputFile::Opened OutputFile::create(const std::string& name) {
  // A link that leads nowhere yet stays a link to the new file.
  m_target = link_target(name);
  m_file = create_temporary_beside(m_target, m_temporary);
  if (m_file != nullptr) {
    return Opened::Yes;
  }
  // No temporary file can be made there; the output itself may be.
  std::FILE* const file = create_for_writing(m_target);
  if (file == nullptr) {
    return Opened::Refused;
  }
  m_created = true;
  return write_directly(file);
}

OutputFile::Opened OutputFile::write_directly(std::FILE* file) {
  if (identify(file).regular && !empty_file(file)) {
    close_file(file);
    discard();
    return Opened::Refused;
  }
  m_file = file;
  return Opened::Yes;
}

bool OutputFile::commit() {
  if (!close_file(m_file)) {
    discard();
    return false;
  }
  if (m_temporary.empty()) {
    m_created = false;
    return true;
  }
  switch (replace_by_temporary(m_temporary, m_target)) {
    case Replacement::Done:
      m_temporary.clear();
      return true;
    case Replacement::Refused:
      break;
    case Replacement::Failed:
      discard();
      return false;
  }
  const bool copied = copy_into_output();
  discard();
  return copied;
}

bool OutputFile::copy_into_output() {
  std::FILE* list = open_for_reading(m_temporary);
  std::FILE* output = nullptr;
  if (list == nullptr || open_existing_for_writing(m_target, output) != ExistingFile::Opened) {
    close_file(list);
    return false;
  }
  bool copied = !is_input(output) && (!identify(output).regular || empty_file(output));
  std::vector<char> chunk(copied ? COPY_CHUNK : 0);
  while (copied) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), list);
    if (got == 0) {
      copied = std::ferror(list) == 0;
      break;
    }
    copied = std::fwrite(chunk.data(), 1, got, output) == got;
  }
  close_file(list);
  return close_file(output) && copied;
}

void OutputFile::discard() {
  close_file(m_file);
  if (!m_temporary.empty()) {
    remove_file(m_temporary);
    m_temporary.clear();
  }
  if (m_created) {
    remove_file(m_target);
    m_created = false;
  }
}

}  // namespace tarvok
