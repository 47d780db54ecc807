#include "output_file.h"

#include <memory>

#include "interrupts.h"
#include "replacement_check.h"

namespace tarvok {

namespace {

constexpr std::size_t COPY_CHUNK = 64 * 1024;

// How often the check of the output starts again because its name led to
// another file by the next step, as when other runs keep replacing it;
// more than this many changes in a row is no ordinary race.
constexpr int CHECK_ATTEMPTS = 8;

OutputFile::Result result_of(Replaceable replaceable) {
  switch (replaceable) {
    case Replaceable::Yes:
      return OutputFile::Result::Done;
    case Replaceable::SameAsInput:
      return OutputFile::Result::SameAsInput;
    case Replaceable::LinkMap:
      return OutputFile::Result::IsLinkMap;
    case Replaceable::Unknown:
      break;
  }
  return OutputFile::Result::Failed;
}

}  // namespace

OutputFile::Result OutputFile::open(const std::string& name,
                                    const std::vector<FileIdentity>& inputs) {
  m_inputs = &inputs;
  for (int attempt = 0; attempt < CHECK_ATTEMPTS; ++attempt) {
    const std::optional<Result> opened = open_once(name);
    if (opened) {
      if (*opened != Result::Done) {
        discard();
      }
      return *opened;
    }
    discard();
  }
  return Result::Failed;
}

std::optional<OutputFile::Result> OutputFile::open_once(const std::string& name) {
  m_is_new = false;
  if (std::optional<Result> own = open_own_stream(name)) {
    return own;
  }
  // A FIFO is opened once, to write: another opening would be seen at its
  // other end, and its reader might take it for the end of the list. Its
  // opening waits for a reader, as any writer's does; not for another
  // user's in /tmp, which is told by name first and by its descriptor once
  // open.
  if (m_files.is_stream(name)) {
    if (m_files.shared_folder_allows(name, NO_HANDLE) != Status::Done) {
      return Result::Failed;
    }
    return open_write_only(name);
  }
  NativeHandle handle = NO_HANDLE;
  const Status opened = m_files.open(name, Access::ReadWrite, handle);
  if (opened == Status::Missing) {
    return open_new(name);
  }
  if (opened != Status::Done) {
    return open_write_only(name);
  }
  m_output = OpenFile(m_files, handle);
  // Whatever name reached it, the file now open is what gets compared.
  if (m_files.identify(handle, m_identity) != Status::Done) {
    return Result::Failed;
  }
  // Not even read: a file planted in /tmp could be made to take for ever.
  // A name that leads elsewhere by now is looked at again.
  if (const Status allowed = m_files.shared_folder_allows(name, handle); allowed != Status::Done) {
    return allowed == Status::Missing ? std::nullopt : std::optional(Result::Failed);
  }
  if (m_identity.kind == FileKind::Device) {
    m_way = Way::Direct;
    return Result::Done;
  }
  if (m_identity.kind != FileKind::Regular) {
    // It became a FIFO since it was looked at: it is looked at again.
    return is_one_of(m_identity, *m_inputs) ? std::optional(Result::SameAsInput) : std::nullopt;
  }
  const Result checked = result_of(may_replace(m_files, handle, m_identity, *m_inputs));
  if (checked != Result::Done) {
    return checked;
  }
  return open_regular(name);
}

std::optional<OutputFile::Result> OutputFile::open_write_only(const std::string& name) {
  NativeHandle handle = NO_HANDLE;
  if (m_files.open(name, Access::Write, handle) != Status::Done) {
    return Result::Failed;
  }
  m_output = OpenFile(m_files, handle);
  if (m_files.identify(handle, m_identity) != Status::Done) {
    return Result::Failed;
  }
  // Told again once open: the FIFO looked at before may have been put
  // there in place of another since. Nothing has been written to it yet.
  if (const Status allowed = m_files.shared_folder_allows(name, handle); allowed != Status::Done) {
    return allowed == Status::Missing ? std::nullopt : std::optional(Result::Failed);
  }
  // A regular file whose content cannot be read might be a map.
  if (m_identity.kind == FileKind::Regular || m_identity.kind == FileKind::Directory) {
    return Result::Failed;
  }
  if (is_one_of(m_identity, *m_inputs)) {
    return Result::SameAsInput;
  }
  m_way = Way::Direct;
  return Result::Done;
}

std::optional<OutputFile::Result> OutputFile::open_regular(const std::string& name) {
  // A link stays a link: the file it finally leads to gets the list. A
  // folder that cannot be opened leaves the file as it is known; a link
  // that may not be followed leaves it alone.
  std::string target;
  if (m_files.link_target(name, target) != Status::Done) {
    return Result::Failed;
  }
  if (m_folder.open_parent_of(target) != Status::Done) {
    return write_in_place();
  }
  FileIdentity at_leaf;
  const Status found = m_files.identify_at(m_folder.folder(), m_folder.leaf(), at_leaf);
  if (found != Status::Done || !at_leaf.is_same_file(m_identity)) {
    return std::nullopt;
  }
  // A rename would leave the other names of a linked file showing the old
  // list, and would leave its own temporary name in a folder that keeps
  // every name.
  if (m_identity.link_count > 1 || m_folder.folder().keeps_names) {
    return write_in_place();
  }
  Status created = m_temporary.create_named(m_folder.folder(), m_folder.leaf());
  if (created == Status::Done) {
    created = m_files.copy_attributes(m_output.handle(), m_temporary.handle());
    if (created == Status::Done) {
      created = m_temporary.hold_privileges();  // which its writes take
    }
    if (created != Status::Done) {
      m_temporary.remove();
    }
  }
  switch (created) {
    case Status::Done:
      m_output.close();
      m_way = Way::Rename;
      return Result::Done;
    case Status::Refused:
      // The folder or the attributes are not this user's to set, though the
      // output may be: write it in place, as the user could have by hand.
      return write_in_place();
    default:
      return Result::Failed;
  }
}

OutputFile::Result OutputFile::open_new(const std::string& name) {
  m_is_new = true;
  // A link that leads nowhere yet stays a link to the new file. A name made
  // in a folder that keeps every name could never be taken back, so a new
  // output cannot be made there. The temporary file gets from the start
  // what a new file gets in that folder, which is what the list gets.
  std::string target;
  if (m_files.link_target(name, target) != Status::Done ||
      m_folder.open_parent_of(target) != Status::Done ||
      m_temporary.create_named(m_folder.folder(), m_folder.leaf(), NewFile::AsFolderGives) !=
          Status::Done) {
    return Result::Failed;
  }
  m_way = Way::Rename;
  return Result::Done;
}

// Renamed over, the file would leave the shell's redirection writing to a
// file without a name, and a rename or a copy from its start would lose
// what the shell put before the list (>>, or a group's earlier output).
std::optional<OutputFile::Result> OutputFile::open_own_stream(const std::string& name) {
  NativeHandle handle = NO_HANDLE;
  const Status opened = m_files.open_own_stream(name, handle);
  if (opened == Status::Missing) {
    return std::nullopt;
  }
  OpenFile own(m_files, handle);
  FileIdentity identity;
  if (!own.is_open() || m_files.identify(handle, identity) != Status::Done) {
    return Result::Failed;
  }
  // One that may not be written so is refused, and named an input first
  // where it is one.
  if (opened != Status::Done) {
    return is_one_of(identity, *m_inputs) ? Result::SameAsInput : Result::Failed;
  }
  if (identity.kind != FileKind::Regular && identity.kind != FileKind::Socket) {
    return std::nullopt;  // a pipe or a device is opened by its name as before
  }
  if (is_one_of(identity, *m_inputs)) {
    return Result::SameAsInput;
  }
  m_output = std::move(own);
  m_identity = identity;
  if (identity.kind == FileKind::Socket) {
    m_way = Way::Direct;  // no name opens it again
    return Result::Done;
  }
  m_way = Way::IntoStream;
  // Runs started from one redirection share the open file, and a lock on
  // it with it: the lock is taken on the file opened again, which is the
  // run's own. A file that cannot be opened again, to read or to write,
  // could not keep such runs apart.
  NativeHandle again = NO_HANDLE;
  if (m_files.open(name, Access::Read, again) != Status::Done &&
      m_files.open(name, Access::Write, again) != Status::Done) {
    return Result::Failed;
  }
  m_lock_file = OpenFile(m_files, again);
  FileIdentity same;
  if (m_files.identify(again, same) != Status::Done || !same.is_same_file(identity)) {
    return Result::Failed;
  }
  return create_copy_source();
}

OutputFile::Result OutputFile::write_in_place() {
  m_way = Way::InPlace;
  return create_copy_source();
}

OutputFile::Result OutputFile::create_copy_source() {
  const std::string stem = m_folder.is_open() ? m_folder.leaf() : std::string("output");
  Status created =
      m_folder.is_open() ? m_temporary.create_unnamed(m_folder.folder(), stem) : Status::Refused;
  if (created == Status::Refused && m_system_temporary.open_temporary() == Status::Done) {
    created = m_temporary.create_unnamed(m_system_temporary.folder(), stem);
  }
  return created == Status::Done ? Result::Done : Result::Failed;
}

OutputFile::Result OutputFile::commit() {
  Result committed = Result::Failed;
  switch (m_way) {
    case Way::Direct:
      committed = m_output.close() == Status::Done ? Result::Done : Result::Failed;
      break;
    case Way::Rename:
      committed =
          m_temporary.finish_writing() == Status::Done ? commit_by_rename() : Result::Failed;
      break;
    case Way::InPlace:
      committed =
          m_temporary.finish_writing() == Status::Done ? copy_into_output() : Result::Failed;
      break;
    case Way::IntoStream:
      committed =
          m_temporary.finish_writing() == Status::Done ? copy_into_stream() : Result::Failed;
      break;
  }
  discard();
  return committed;
}

OutputFile::Result OutputFile::commit_by_rename() {
  const Folder& folder = m_folder.folder();
  const std::string& leaf = m_folder.leaf();
  for (int attempt = 0; attempt < CHECK_ATTEMPTS; ++attempt) {
    if (m_is_new) {
      switch (m_temporary.rename_to(folder, leaf, Replace::No)) {
        case Status::Done:
          return Result::Done;
        case Status::Exists:
          break;
        default:
          return Result::Failed;
      }
    }
    // The file the name leads to now, whether the one first checked, which
    // its owner may have changed meanwhile, or another put there (by
    // another run, say), is checked as it is.
    const std::optional<Result> checked = check_leaf();
    if (checked) {
      return *checked;
    }
    if (m_is_new) {
      continue;
    }
    FileIdentity now;
    const Status found = m_files.identify_at(folder, leaf, now);
    if (found == Status::Missing) {
      m_is_new = true;
      continue;
    }
    if (found != Status::Done) {
      return Result::Failed;
    }
    if (!now.is_same_file(m_identity)) {
      continue;
    }
    switch (m_temporary.rename_to(folder, leaf, Replace::Yes)) {
      case Status::Done:
        return Result::Done;
      case Status::Refused:
        return write_in_place_instead_of_rename();
      default:
        return Result::Failed;
    }
  }
  return Result::Failed;
}

Status OutputFile::open_leaf(OpenFile& file, FileIdentity& identity) {
  NativeHandle handle = NO_HANDLE;
  const Status opened = m_files.open_at(m_folder.folder(), m_folder.leaf(), handle);
  if (opened != Status::Done) {
    return opened;
  }
  file = OpenFile(m_files, handle);
  if (m_files.identify(handle, identity) != Status::Done) {
    return Status::Failed;
  }
  return m_files.shared_folder_allows(m_folder.folder(), handle);
}

std::optional<OutputFile::Result> OutputFile::check_leaf() {
  OpenFile found;
  FileIdentity identity;
  const Status opened = open_leaf(found, identity);
  if (opened == Status::Missing) {
    m_is_new = true;
    return std::nullopt;
  }
  if (opened != Status::Done) {
    return Result::Failed;
  }
  const NativeHandle handle = found.handle();
  // Only a plain file takes the list; a link would be replaced instead of
  // what it leads to, and did not open.
  if (identity.kind != FileKind::Regular) {
    return is_one_of(identity, *m_inputs) ? Result::SameAsInput : Result::Failed;
  }
  // Even the file first checked: it may have become a map since, or another
  // file may have come with the number of the first.
  const Result checked = result_of(may_replace(m_files, handle, identity, *m_inputs));
  if (checked != Result::Done) {
    return checked;
  }
  m_identity = identity;
  m_is_new = false;
  // Every name of a linked file shows the list, as for the output first
  // checked.
  if (identity.link_count > 1) {
    return write_in_place_instead_of_rename();
  }
  // The list takes the place of this file, and so what it has now: its
  // owner, group, mode and attributes, not those it or another had when
  // the run began.
  switch (m_temporary.take_attributes_of(handle)) {
    case Status::Done:
      return std::nullopt;
    case Status::Refused:
      return write_in_place_instead_of_rename();
    default:
      return Result::Failed;
  }
}

bool OutputFile::output_still_at_leaf() {
  FileIdentity now;
  return !m_folder.is_open() ||
         (m_files.identify_at(m_folder.folder(), m_folder.leaf(), now) == Status::Done &&
          now.is_same_file(m_identity));
}

OutputFile::Result OutputFile::write_in_place_instead_of_rename() {
  // The list needs its name no longer; should removing it fail now, it is
  // tried once more at the end.
  m_temporary.drop_name();
  return copy_into_output();
}

std::optional<OutputFile::Result> OutputFile::open_output_at_leaf() {
  if (!m_folder.is_open()) {
    return std::nullopt;  // known by the file opened alone
  }
  OpenFile found;
  FileIdentity identity;
  const Status opened = open_leaf(found, identity);
  // A name taken away meanwhile, too: the list would be in no file the user
  // asked for.
  if (opened != Status::Done) {
    return Result::Failed;
  }
  if (identity.kind != FileKind::Regular) {
    return is_one_of(identity, *m_inputs) ? Result::SameAsInput : Result::Failed;
  }
  m_identity = identity;
  m_output = std::move(found);
  return std::nullopt;
}

Status OutputFile::start_copy(NativeHandle lock_on, NativeHandle& list, std::uint64_t& size) {
  const Status reread = m_temporary.reread(list, size);
  return reread == Status::Done ? m_files.lock(lock_on) : reread;
}

OutputFile::Result OutputFile::copy_into_output() {
  NativeHandle list = NO_HANDLE;
  std::uint64_t size = 0;
  // The name is followed again once the lock is held: a run that waited
  // for another may find a third file at the name by then.
  for (int attempt = 0;; ++attempt) {
    if (attempt == CHECK_ATTEMPTS) {
      return Result::Failed;
    }
    if (const std::optional<Result> refused = open_output_at_leaf()) {
      return *refused;
    }
    if (start_copy(m_output.handle(), list, size) != Status::Done) {
      return Result::Failed;
    }
    if (output_still_at_leaf()) {
      break;
    }
  }
  // Checked under the lock, as another program may have written it while
  // the run waited: even the file first checked may have become a map.
  if (m_files.rewind(m_output.handle()) != Status::Done) {
    return Result::Failed;
  }
  const Result checked = result_of(may_replace(m_files, m_output.handle(), m_identity, *m_inputs));
  if (checked != Result::Done) {
    return checked;
  }
  const std::unique_ptr<char[]> chunk(new char[COPY_CHUNK]);
  const NativeHandle output = m_output.handle();
  const InterruptsHeld held;
  // The room first, and the file at its new size: a disk that cannot take
  // the list, or a size limit below it, leaves the old one whole. A failure
  // while the list is copied in leaves as much of it as was copied, with
  // the times the old list had, so that a build runs its rule again.
  FileMarks before;
  FileIdentity old;
  NativeHandle spare = NO_HANDLE;
  if (m_files.rewind(output) != Status::Done || m_files.marks_of(output, before) != Status::Done ||
      m_files.identify(output, old) != Status::Done ||
      m_files.duplicate(output, spare) != Status::Done) {
    return Result::Failed;
  }
  const OpenFile spare_output(m_files, spare);
  const Status reserved = m_files.reserve(output, 0, size);
  if (reserved != Status::Done && reserved != Status::Unsupported) {
    // The failed allocation may have taken them, as a write would.
    m_files.restore_privileges(output, before);
    return Result::Failed;
  }
  if (m_files.truncate(output, size) != Status::Done) {
    // Still the old list, which the room made may have marked written.
    m_files.restore_privileges(output, before);
    m_files.restore_times(output, before);
    return Result::Failed;
  }
  std::uint64_t copied = 0;
  if (copy_list(list, chunk.get(), size, copied) != Status::Done) {
    if (copied == 0 && size >= old.size) {
      // Nothing of the new list went in, and nothing of the old one was
      // cut: the old list stays whole, with its privileges only once it
      // has its old size again.
      if (m_files.truncate(output, old.size) == Status::Done) {
        m_files.restore_privileges(output, before);
      }
    } else {
      // Part of the new list: no privilege it lost goes back to it.
      m_files.truncate(output, copied);
    }
    m_files.restore_times(output, before);
    return Result::Failed;
  }
  // The whole list, once closed: what its writes took goes back, as to a
  // list put in place by a rename, as far as this user may set it. What
  // fails for another reason fails the copy, as a build would otherwise
  // take a list without them for up to date.
  const auto give_back_times = [&](NativeHandle file) { m_files.restore_times(file, before); };
  const Result closed = close_copied(spare_output, give_back_times);
  if (closed != Result::Done) {
    return closed;
  }
  const Status given = m_files.restore_privileges(spare_output.handle(), before);
  if (given != Status::Done && given != Status::Refused) {
    give_back_times(spare_output.handle());
    return Result::Failed;
  }
  return Result::Done;
}

// The list goes at the open file's end, where the shell appends or has
// written up to; the room from there on is made first. Under the lock, two
// runs appending to one log put their lists one after the other. A failure
// takes back what was copied, and gives the file back its times, unless it
// has grown by anything else meanwhile: what another program wrote stays.
OutputFile::Result OutputFile::copy_into_stream() {
  const std::unique_ptr<char[]> chunk(new char[COPY_CHUNK]);
  const NativeHandle output = m_output.handle();
  NativeHandle list = NO_HANDLE;
  std::uint64_t size = 0;
  if (start_copy(m_lock_file.handle(), list, size) != Status::Done) {
    return Result::Failed;
  }
  const InterruptsHeld held;
  FileIdentity before;
  FileMarks marks;
  std::uint64_t place = 0;
  NativeHandle spare = NO_HANDLE;
  if (m_files.identify(output, before) != Status::Done ||
      m_files.marks_of(output, marks) != Status::Done ||
      m_files.next_write_at(output, place) != Status::Done || place != before.size) {
    return Result::Failed;  // away from the end, a failure could not be taken back
  }
  if (m_files.duplicate(output, spare) != Status::Done) {
    return Result::Failed;
  }
  const OpenFile spare_output(m_files, spare);
  const Status reserved = m_files.reserve(output, before.size, size);
  if (reserved != Status::Done && reserved != Status::Unsupported) {
    m_files.restore_privileges(output, marks);
    return Result::Failed;
  }
  std::uint64_t copied = 0;
  const auto take_back = [&](NativeHandle file) {
    FileIdentity after;
    if (m_files.identify(file, after) == Status::Done && after.size == before.size + copied &&
        m_files.truncate(file, before.size) == Status::Done) {
      m_files.restore_privileges(file, marks);
      m_files.restore_times(file, marks);
    }
  };
  if (copy_list(list, chunk.get(), size, copied) != Status::Done) {
    take_back(output);
    return Result::Failed;
  }
  return close_copied(spare_output, take_back);
}

// The close reports what a network file system could not write back; the
// copy has then failed as any other, and is taken back as far as it can
// be. The spare handle keeps the lock on the file until then.
template <typename TakeBack>
OutputFile::Result OutputFile::close_copied(const OpenFile& spare, TakeBack take_back) {
  if (m_output.close() == Status::Done) {
    return Result::Done;
  }
  take_back(spare.handle());
  return Result::Failed;
}

Status OutputFile::copy_list(NativeHandle list, char* chunk, std::uint64_t size,
                             std::uint64_t& copied) {
  const NativeHandle output = m_output.handle();
  for (copied = 0; copied < size;) {
    std::size_t got = 0;
    if (m_files.read(list, chunk, COPY_CHUNK, got) != Status::Done || got == 0) {
      return Status::Failed;
    }
    std::size_t went = 0;
    const Status written = m_files.write(output, chunk, got, went);
    copied += went;
    if (written != Status::Done) {
      return written;
    }
  }
  return Status::Done;
}

void OutputFile::discard() {
  m_output.close();
  m_lock_file.close();
  m_temporary.remove();
  // A name that could not be removed now is tried once more as the run
  // ends, which needs the folder that holds it.
  if (!m_temporary.has_name()) {
    m_folder.close();
    m_system_temporary.close();
  }
}

}  // namespace tarvok
