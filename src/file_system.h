// The file system as the tool uses it: a small set of primitives on the
// system's own handles, one implementation per platform, chosen by the
// build. Everything the tool decides about its files (which output may be
// replaced, and how) is made of these in platform-neutral code, so that a
// fake set can stand in for the system in tests.
//
// A file name is a byte string: on POSIX the argument's bytes unchanged, on
// Windows the UTF-8 form of the wide-character argument, so that the file
// opened is the file the user named whatever the ANSI code page can spell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace tarvok {

// An open file or folder of the system: a descriptor on POSIX, a HANDLE on
// Windows.
#ifdef _WIN32
using NativeHandle = void*;
inline NativeHandle const NO_HANDLE = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
#else
using NativeHandle = int;
inline constexpr NativeHandle NO_HANDLE = -1;
#endif

// What a primitive did. Each platform sorts its own errors into these, and
// the callers decide by them alone.
enum class Status {
  Done,
  Missing,      // there is no such file
  Exists,       // the name is taken already
  Refused,      // the system does not let this user do it
  Unsupported,  // the file system cannot do it at all
  Failed,       // anything else
};

enum class FileKind {
  Regular,
  Directory,
  // A character device (on Windows also a console or a pipe): reading and
  // writing one, such as /dev/null or a terminal, loses nothing.
  Device,
  // Known by the device it stands for: two nodes of one disk are one file.
  BlockDevice,
  // A socket, which cannot be opened again by a name.
  Socket,
  Other,  // a FIFO
};

// What tells two open files apart, and what kind of file one is.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  std::uint64_t link_count = 0;
  std::uint64_t size = 0;
  FileKind kind = FileKind::Other;

  // Whether both are the one file, by which a run would read what it
  // writes. Devices do not count, nor do sockets: what is written to one
  // goes to its other end, never into what is read from it.
  bool is_same_file(const FileIdentity& other) const {
    return kind != FileKind::Device && kind != FileKind::Socket && kind == other.kind &&
           device == other.device && index == other.index;
  }
};

// The marks of a file that FileSystem::marks_of() reads, in the system's
// own terms.
struct FileMarks {
  // Last read and last written: seconds and nanoseconds on POSIX, the
  // system's count of 100 ns on Windows (in the first).
  std::int64_t accessed[2] = {};
  std::int64_t modified[2] = {};
  std::uint32_t mode = 0;
  std::string capability;  // empty where the file has none
};

// A folder held open: every step in it works in the folder that was
// opened, whatever its path leads to meanwhile.
struct Folder {
  NativeHandle handle = NO_HANDLE;
  // Where the system names files by path alone (Windows): the folder's final
  // path, with a separator at its end. The handle keeps it from being moved.
  std::string path;
  // A name made in it cannot be removed again (an append-only folder).
  bool keeps_names = false;
};

enum class Access {
  Read,
  // An existing file, not emptied; a FIFO's opening waits for its reader.
  Write,
  // An existing file, not emptied, without waiting for anything.
  ReadWrite,
};

enum class Replace { No, Yes };

// Who may open a file that create_exclusive_at() makes.
enum class NewFile {
  OwnerOnly,
  // Whoever a file made there by the user may let in: the folder's default
  // access rules, or on POSIX the mode 0666 less the umask.
  AsFolderGives,
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // --- Files by name ---

  // Opens `name`, following symbolic links. A directory is Refused.
  virtual Status open(const std::string& name, Access access, NativeHandle& file) = 0;
  // Whether `name` leads to a FIFO, a socket, a pipe or a device, told
  // without opening it (a FIFO's reader would see the opening): a file that
  // is opened to be written only. False where it does not, or where there
  // is nothing at `name`.
  virtual bool is_stream(const std::string& name) = 0;
  // Where `name` names one of this process's own open files, as
  // /dev/stdout does: a second handle to that open file, which shares its
  // place in the file (and the shell's >> with it). Missing where `name`
  // names none; Refused where it names a file that may not be written so:
  // a regular file or a pipe the shell opened to be read only, a regular
  // file it opened to be written over from within (in these two `file`
  // still holds a handle to it, to be told by), or another process's.
  virtual Status open_own_stream(const std::string& name, NativeHandle& file) = 0;
  // In `target`, the name of the file that `name` finally reaches through
  // symbolic links, or `name` itself; a link that leads nowhere gives the
  // name it leads to. Refused where a link on the way is one the system's
  // protection of shared folders would not follow: another user's link in
  // a folder that everyone may write but where only owners may remove
  // names (the sticky bit, as /tmp).
  virtual Status link_target(const std::string& name, std::string& target) = 0;
  // Refused where the file that `name` leads to (`file`, where it is open
  // already) is one that the same protection keeps a program from opening
  // to create it, as the shell's > does: another user's regular file or
  // FIFO in such a folder, where that user does not own the folder. Done
  // where nothing is there; Missing where `file` is no longer what `name`
  // leads to.
  virtual Status shared_folder_allows(const std::string& name, NativeHandle file) = 0;
  // The same for `file`, found in `folder`.
  virtual Status shared_folder_allows(const Folder& folder, NativeHandle file) = 0;
  // Opens the folder that holds `path`, whose last part becomes `leaf`;
  // Failed when `path` ends in a separator.
  virtual Status open_parent(const std::string& path, Folder& folder, std::string& leaf) = 0;
  // Opens the system's folder for temporary files.
  virtual Status open_temporary_folder(Folder& folder) = 0;

  // --- Open files ---

  // Reads at most `size` bytes; `got` is 0 at the end of the file.
  virtual Status read(NativeHandle file, char* buffer, std::size_t size, std::size_t& got) = 0;
  // Writes all `size` bytes, or fails; `written` counts the bytes that went
  // in either way.
  virtual Status write(NativeHandle file, const char* bytes, std::size_t size,
                       std::size_t& written) = 0;
  virtual Status rewind(NativeHandle file) = 0;
  // Where the next write goes: the file's end where it is open to append.
  virtual Status next_write_at(NativeHandle file, std::uint64_t& place) = 0;
  virtual Status identify(NativeHandle file, FileIdentity& identity) = 0;
  // A second handle to the same open file.
  virtual Status duplicate(NativeHandle file, NativeHandle& copy) = 0;
  // Takes an exclusive lock, waiting for others to release theirs; it lasts
  // until the file is closed.
  virtual Status lock(NativeHandle file) = 0;
  // Makes sure that the `size` bytes of the file from `from` on have room
  // on the disk, without changing its content or size. A failure leaves
  // the file as it was: its room, and its times and mode as far as this
  // user may set them (a capability it took, restore_privileges() gives
  // back). Unsupported where the file system cannot promise it; a
  // copy-on-write one promises only the room past the file's end, as an
  // overwrite takes room of its own there.
  virtual Status reserve(NativeHandle file, std::uint64_t from, std::uint64_t size) = 0;
  // Cuts or extends the file to `size` bytes; where it reads and writes
  // next stays as it was.
  virtual Status truncate(NativeHandle file, std::uint64_t size) = 0;
  // Gives `to` what `from` has besides its bytes: on POSIX owner, group,
  // extended attributes (the access control list among them: and none that
  // `from` lacks), the flags an owner may set (chattr's) and mode; on
  // Windows the hidden and system attributes.
  // Refused when the system does not let this user set one of them, also
  // where it leaves one out without a word.
  virtual Status copy_attributes(NativeHandle from, NativeHandle to) = 0;
  // What a run gives back to a file it writes: its times, and what the
  // system takes from a file that is written (on POSIX the set-user-ID and
  // set-group-ID bits and a file capability; nothing on Windows).
  virtual Status marks_of(NativeHandle file, FileMarks& marks) = 0;
  // After the last write: what writing took, as marks_of() read it.
  virtual Status restore_privileges(NativeHandle file, const FileMarks& marks) = 0;
  // The times, as marks_of() read them: a write that failed leaves the file
  // no newer than it was, so that a build runs its rule again.
  virtual Status restore_times(NativeHandle file, const FileMarks& marks) = 0;
  // Reports what the system reports on closing, such as a delayed write
  // that failed. The handle is gone either way.
  virtual Status close(NativeHandle file) = 0;

  // --- Names in an open folder, never through a link ---

  virtual Status identify_at(const Folder& folder, const std::string& name,
                             FileIdentity& identity) = 0;
  // Opens the existing file `name` for reading and writing, without waiting.
  virtual Status open_at(const Folder& folder, const std::string& name, NativeHandle& file) = 0;
  // Creates the new file `name` for reading and writing, open to whom `who`
  // says; Exists when the name is taken.
  virtual Status create_exclusive_at(const Folder& folder, const std::string& name, NewFile who,
                                     NativeHandle& file) = 0;
  // Creates a file for reading and writing that nothing can leave behind:
  // one without a name (on POSIX), or one named `name` that goes when it is
  // closed, however the process ends (on Windows). Unsupported where the
  // file system has no such files.
  virtual Status create_unnamed_at(const Folder& folder, const std::string& name,
                                   NativeHandle& file) = 0;
  // Renames `name` in `from`, open as `file`, to `leaf` in `to`. Without
  // Replace::Yes, Exists when `leaf` is taken. Refused when the system will
  // not replace `leaf` by a rename, though it may be writable.
  virtual Status rename_at(const Folder& from, const std::string& name, NativeHandle file,
                           const Folder& to, const std::string& leaf, Replace replace) = 0;
  // Removes `name`; on POSIX safe to call from a signal handler.
  virtual Status unlink_at(const Folder& folder, const std::string& name) = 0;
};

// The system's own.
FileSystem& native_file_system();

// Owns one open handle of a file system and closes it when it goes.
class OpenFile {
 public:
  OpenFile() = default;
  OpenFile(FileSystem& files, NativeHandle handle) : m_files(&files), m_handle(handle) {}
  OpenFile(OpenFile&& other) noexcept
      : m_files(other.m_files), m_handle(std::exchange(other.m_handle, NO_HANDLE)) {}
  OpenFile& operator=(OpenFile&& other) noexcept {
    if (this != &other) {
      close();
      m_files = other.m_files;
      m_handle = std::exchange(other.m_handle, NO_HANDLE);
    }
    return *this;
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { close(); }

  bool is_open() const { return m_handle != NO_HANDLE; }
  NativeHandle handle() const { return m_handle; }
  // Done when it was not open.
  Status close() {
    return is_open() ? m_files->close(std::exchange(m_handle, NO_HANDLE)) : Status::Done;
  }

 private:
  FileSystem* m_files = nullptr;
  NativeHandle m_handle = NO_HANDLE;
};

// A folder held open, closed when it goes.
class OpenFolder {
 public:
  explicit OpenFolder(FileSystem& files) : m_files(files) {}
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder() { close(); }

  Status open_parent_of(const std::string& path) {
    close();
    return kept(m_files.open_parent(path, m_folder, m_leaf));
  }
  Status open_temporary() {
    close();
    return kept(m_files.open_temporary_folder(m_folder));
  }
  void close() {
    if (m_folder.handle != NO_HANDLE) {
      m_files.close(m_folder.handle);
    }
    m_folder = Folder{};
    m_leaf.clear();
  }

  bool is_open() const { return m_folder.handle != NO_HANDLE; }
  const Folder& folder() const { return m_folder; }
  // The last part of the path given to open_parent_of().
  const std::string& leaf() const { return m_leaf; }

 private:
  // What an opening left is the folder only when it succeeded.
  Status kept(Status opened) {
    if (opened != Status::Done) {
      m_folder = Folder{};
    }
    return opened;
  }

  FileSystem& m_files;
  Folder m_folder;
  std::string m_leaf;
};

}  // namespace tarvok
