#include "temporary_file.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <utility>

#include "interrupts.h"

namespace tarvok {

namespace {

// Names taken by others meanwhile are passed over; this many in a row is
// something else.
constexpr int NAME_ATTEMPTS = 100;

Status refused_or_failed(Status status) {
  return status == Status::Refused ? Status::Refused : Status::Failed;
}

}  // namespace

// Where the system offers no random source the clock stands in; creating
// the file exclusively still keeps any other process from taking the name.
std::string temporary_suffix() {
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
  std::string suffix = ".tmp-";
  while (suffix.size() < TEMPORARY_SUFFIX_SIZE) {
    suffix.push_back(letters[pick(generator)]);
  }
  return suffix;
}

// Bytes are never more than UTF-16 units, so the cut fits Windows too.
std::string temporary_stem(const std::string& stem) {
  std::size_t length = std::min(stem.size(), NAME_LIMIT - TEMPORARY_SUFFIX_SIZE);
  if (length < stem.size()) {
    // Not inside a UTF-8 sequence: back to the byte that begins it.
    while (length > 0 && (static_cast<unsigned char>(stem[length]) & 0xC0) == 0x80) {
      --length;
    }
  }
  return stem.substr(0, length);
}

Status TemporaryFile::create_named(const Folder& folder, const std::string& stem, NewFile who) {
  remove();
  if (folder.keeps_names) {
    return Status::Refused;
  }
  const std::string base = temporary_stem(stem);
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    // Made before the file, so that nothing after its creation can fail
    // before it is registered.
    std::string name = base + temporary_suffix();
    NativeHandle file = NO_HANDLE;
    Status created;
    {
      const InterruptsHeld held;
      created = m_files.create_exclusive_at(folder, name, who, file);
      if (created == Status::Done) {
        m_name = std::move(name);
        m_folder = &folder;
        register_temporary(m_files, folder, m_name);
      }
    }
    if (created == Status::Done) {
      return adopt(file);
    }
    if (created != Status::Exists) {
      return refused_or_failed(created);
    }
  }
  return Status::Failed;
}

Status TemporaryFile::create_unnamed(const Folder& folder, const std::string& stem) {
  remove();
  const std::string base = temporary_stem(stem);
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    NativeHandle file = NO_HANDLE;
    const Status created = m_files.create_unnamed_at(folder, base + temporary_suffix(), file);
    if (created == Status::Done) {
      return adopt(file);
    }
    if (created == Status::Unsupported) {
      break;
    }
    if (created != Status::Exists) {
      return refused_or_failed(created);
    }
  }
  // A file system without nameless files, as some network and FUSE file
  // systems are: a name for as long as it takes to remove it.
  const Status created = create_named(folder, stem);
  if (created != Status::Done) {
    return created;
  }
  if (drop_name() != Status::Done) {
    remove();
    return Status::Failed;
  }
  return Status::Done;
}

Status TemporaryFile::hold_privileges() {
  m_holds_privileges = m_files.marks_of(m_writer.handle(), m_privileges) == Status::Done;
  return m_holds_privileges ? Status::Done : Status::Failed;
}

Status TemporaryFile::finish_writing() {
  const Status closed = m_writer.close();
  return closed == Status::Done && m_holds_privileges
             ? m_files.restore_privileges(m_keeper.handle(), m_privileges)
             : closed;
}

Status TemporaryFile::take_attributes_of(NativeHandle file) {
  return m_files.copy_attributes(file, m_keeper.handle());
}

Status TemporaryFile::adopt(NativeHandle file) {
  m_writer = OpenFile(m_files, file);
  NativeHandle keeper = NO_HANDLE;
  if (m_files.duplicate(file, keeper) != Status::Done) {
    remove();
    return Status::Failed;
  }
  m_keeper = OpenFile(m_files, keeper);
  return Status::Done;
}

Status TemporaryFile::rename_to(const Folder& folder, const std::string& leaf, Replace replace) {
  Status renamed;
  {
    const InterruptsHeld held;
    renamed = m_files.rename_at(*m_folder, m_name, m_keeper.handle(), folder, leaf, replace);
    if (renamed == Status::Done) {
      forget_name();
    }
  }
  if (renamed == Status::Done) {
    m_keeper.close();
  }
  return renamed;
}

Status TemporaryFile::reread(NativeHandle& file, std::uint64_t& size) {
  FileIdentity identity;
  Status status = m_files.identify(m_keeper.handle(), identity);
  if (status == Status::Done) {
    status = m_files.rewind(m_keeper.handle());
  }
  file = m_keeper.handle();
  size = identity.size;
  return status;
}

Status TemporaryFile::drop_name() {
  if (m_folder == nullptr) {
    return Status::Done;
  }
  const InterruptsHeld held;
  const Status removed = m_files.unlink_at(*m_folder, m_name);
  if (removed != Status::Done && removed != Status::Missing) {
    return removed;
  }
  forget_name();
  return Status::Done;
}

void TemporaryFile::remove() {
  m_writer.close();
  // Should this fail, the name stays: nothing else could remove it.
  drop_name();
  m_keeper.close();
}

void TemporaryFile::forget_name() {
  forget_temporary(m_name);
  m_folder = nullptr;
  m_name.clear();
}

}  // namespace tarvok
