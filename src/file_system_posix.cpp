#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "file_system.h"

namespace tarvok {

namespace {

Status status_of(int error) {
  switch (error) {
    case ENOENT:
      return Status::Missing;
    case EEXIST:
      return Status::Exists;
    case EACCES:
    case EPERM:
    case EROFS:  // a writable file may lie in a folder that is not
      return Status::Refused;
    case EOPNOTSUPP:
      return Status::Unsupported;
    default:
      return Status::Failed;
  }
}

Status status_of_result(int result) { return result == 0 ? Status::Done : status_of(errno); }

// Whether the disk surely cannot give `file`, as `before` shows it, room
// for `size` bytes from `from` on (past its end all new, below it at most
// what its blocks do not cover): fewer blocks are free to this user, root
// taking those kept for it, than it lacks. A user who could not set the
// file's times and mode back after a failed try is spared the try near the
// limit: the blocks the file system needs for the file's own records come
// on top. False when that cannot be told, as on a file system that counts
// no blocks at all: trying will tell.
bool lacks_room(int file, const struct stat& before, std::uint64_t from, std::uint64_t size) {
  struct statvfs disk {};
  if (fstatvfs(file, &disk) != 0 || disk.f_frsize == 0 || disk.f_blocks == 0) {
    return false;
  }
  const std::uint64_t held = static_cast<std::uint64_t>(before.st_blocks) * 512;
  const std::uint64_t end = from + size;
  std::uint64_t lacking =
      from >= static_cast<std::uint64_t>(before.st_size) ? size : end - std::min(end, held);
  if (lacking == 0) {
    return false;
  }
  const bool root = geteuid() == 0;
  if (!root && before.st_uid != geteuid()) {
    lacking += lacking / 64 + 64 * 1024;
  }
  const std::uint64_t free_blocks = root ? disk.f_bfree : disk.f_bavail;
  return (lacking + disk.f_frsize - 1) / disk.f_frsize > free_blocks;
}

// What a failed allocation took goes again, and the file gets back the
// times and mode it had; each step may be refused to this user.
void restore_after_failed_reservation(int file, const struct stat& before) {
  struct stat after {};
  if (fstat(file, &after) != 0) {
    return;
  }
  if (after.st_blocks != before.st_blocks) {
    static_cast<void>(ftruncate(file, before.st_size));
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  static_cast<void>(futimens(file, times));
  if ((after.st_mode & 07777) != (before.st_mode & 07777)) {
    static_cast<void>(fchmod(file, before.st_mode & 07777));
  }
}

Status handle_of(int descriptor, NativeHandle& file) {
  if (descriptor < 0) {
    return status_of(errno);
  }
  file = descriptor;
  return Status::Done;
}

FileIdentity identity_of(const struct stat& status) {
  FileIdentity identity;
  identity.device = status.st_dev;
  identity.index = status.st_ino;
  identity.link_count = status.st_nlink;
  identity.size = static_cast<std::uint64_t>(status.st_size);
  if (S_ISREG(status.st_mode)) {
    identity.kind = FileKind::Regular;
  } else if (S_ISDIR(status.st_mode)) {
    identity.kind = FileKind::Directory;
  } else if (S_ISCHR(status.st_mode)) {
    identity.kind = FileKind::Device;
  } else if (S_ISBLK(status.st_mode)) {
    identity.kind = FileKind::BlockDevice;
    identity.device = status.st_rdev;
    identity.index = 0;
  } else if (S_ISSOCK(status.st_mode)) {
    identity.kind = FileKind::Socket;
  } else {
    identity.kind = FileKind::Other;
  }
  return identity;
}

// Whether `error`, from asking a file for its flags (chattr's), says that
// its file system has none.
bool means_no_flags(int error) {
  return error == ENOTTY || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS;
}

// Whether no name made in the open folder can be removed again: an
// append-only folder. A file system without such flags has none of them.
Status keeps_names(int folder, bool& keeps) {
  keeps = false;
#if defined(FS_IOC_GETFLAGS) && defined(FS_APPEND_FL)
  int flags = 0;
  if (ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0) {
    return means_no_flags(errno) ? Status::Done : Status::Failed;
  }
  keeps = (flags & FS_APPEND_FL) != 0;
#else
  static_cast<void>(folder);
#endif
  return Status::Done;
}

// The flags of `to` that a file's owner may set (chattr's no-dump, no
// access time, synchronous writes and the like) made those of `from`: a new
// file takes some from its folder instead. A file system without such flags
// has none; where `from` has one that `to` cannot be given, it is refused.
Status copy_file_flags(int from, int to) {
#if defined(FS_IOC_GETFLAGS) && defined(FS_IOC_SETFLAGS) && defined(FS_NOCOW_FL)
#ifdef FS_DAX_FL
  constexpr int DIRECT_ACCESS = FS_DAX_FL;
#else
  constexpr int DIRECT_ACCESS = 0;
#endif
  constexpr int CARRIED = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                          FS_NOATIME_FL | FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL |
                          FS_NOCOW_FL | DIRECT_ACCESS;
  int wanted = 0;  // none where `from` has no flags
  const bool from_has_flags = ioctl(from, FS_IOC_GETFLAGS, &wanted) == 0;
  if (!from_has_flags && !means_no_flags(errno)) {
    return Status::Failed;
  }
  int flags = 0;
  if (ioctl(to, FS_IOC_GETFLAGS, &flags) != 0) {
    if (!means_no_flags(errno)) {
      return Status::Failed;
    }
    return (wanted & CARRIED) == 0 ? Status::Done : Status::Refused;
  }
  // Beside it, in one folder, `from` should have flags too: which it has
  // cannot be told, and the file is not replaced.
  if (!from_has_flags) {
    return Status::Refused;
  }
  const int changed = (flags & ~CARRIED) | (wanted & CARRIED);
  if (changed != flags && ioctl(to, FS_IOC_SETFLAGS, &changed) != 0) {
    return errno == EPERM || errno == EACCES || means_no_flags(errno) ? Status::Refused
                                                                      : status_of(errno);
  }
#else
  static_cast<void>(from);
  static_cast<void>(to);
#endif
  return Status::Done;
}

// The same for a folder open for its path alone, which answers no request
// for its flags: told where the file system reports the flag, refused
// where it cannot be told.
Status keeps_names_by_path(int folder, bool& keeps) {
  keeps = false;
#if defined(STATX_ATTR_APPEND)
  struct statx status {};
  if (statx(folder, "", AT_EMPTY_PATH, 0, &status) != 0) {
    return status_of(errno);
  }
  if ((status.stx_attributes_mask & STATX_ATTR_APPEND) == 0) {
    return Status::Refused;
  }
  keeps = (status.stx_attributes & STATX_ATTR_APPEND) != 0;
  return Status::Done;
#else
  static_cast<void>(folder);
  return Status::Refused;
#endif
}

// A folder this user may make names in but not read (a drop folder, mode
// 1733) is opened for its path alone: every use of it is by name.
Status open_folder(const char* path, Folder& folder) {
  int descriptor = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool readable = descriptor >= 0;
#ifdef O_PATH
  if (!readable && errno == EACCES) {
    descriptor = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
#endif
  if (descriptor < 0) {
    return status_of(errno);
  }
  bool keeps = false;
  const Status probed =
      readable ? keeps_names(descriptor, keeps) : keeps_names_by_path(descriptor, keeps);
  if (probed != Status::Done) {
    ::close(descriptor);
    return probed;
  }
  folder = Folder{descriptor, std::string(), keeps};
  return Status::Done;
}

std::string folder_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// As many links as the system itself follows before it gives up.
constexpr int MOST_LINKS = 40;

// Replaces `link`, a symbolic link that `status` describes, with the name it
// leads to; false when it changed under us, and the name as it stands will do.
bool follow_link(std::string& link, const struct stat& status) {
  std::string content(static_cast<std::size_t>(status.st_size) + 1, '\0');
  const ssize_t length = readlink(link.c_str(), content.data(), content.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= content.size()) {
    return false;
  }
  content.resize(static_cast<std::size_t>(length));
  link = content[0] == '/' ? content : folder_of(link) + content;
  return true;
}

// The system's protection of shared folders: in a folder that everyone may
// write and where only owners may remove names (the sticky bit, as /tmp),
// what another user put there is taken only where that user owns the
// folder. The system keeps the rule where it is switched on, for the links
// it follows and the files it opens to create; it is kept here whether it
// is on or not, for links followed by their text and files opened without
// creating them, which the system does not check: another user could plant
// a link or a file at an output's name in /tmp, to have a file of this
// user's made or replaced wherever the link leads, or to have the list
// itself.
bool shared_folder_allows_entry(const struct stat& folder, const struct stat& entry) {
  const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  return !shared || entry.st_uid == geteuid() || entry.st_uid == folder.st_uid;
}

// Whether `link`, which `status` describes, may be followed by its text; a
// folder that cannot be looked at is not followed into.
bool may_follow(const std::string& link, const struct stat& status) {
  const std::string folder = folder_of(link);
  struct stat shared {};
  return stat(folder.empty() ? "." : folder.c_str(), &shared) == 0 &&
         shared_folder_allows_entry(shared, status);
}

// Only regular files and FIFOs are kept from being taken so.
Status shared_folder_allows_file(const struct stat& folder, const struct stat& file) {
  return (!S_ISREG(file.st_mode) && !S_ISFIFO(file.st_mode)) ||
                 shared_folder_allows_entry(folder, file)
             ? Status::Done
             : Status::Refused;
}

// Reads the decimal number that starts at `at` in `text`, moving `at` past
// it; false where none does.
bool take_number(const std::string& text, std::size_t& at, long& number) {
  const std::size_t end = text.find_first_not_of("0123456789", at);
  const std::size_t digits = (end == std::string::npos ? text.size() : end) - at;
  if (digits == 0 || digits > 9) {
    return false;
  }
  number = std::atol(text.c_str() + at);
  at += digits;
  return true;
}

// The number before `end` in `folder`, behind a slash, and `end` moved to
// that slash; false where there is none.
bool number_before(const std::string& folder, std::size_t& end, long& number) {
  const std::size_t slash = end == 0 ? std::string::npos : folder.rfind('/', end - 1);
  std::size_t at = slash + 1;
  if (slash == std::string::npos || !take_number(folder, at, number) || at != end) {
    return false;
  }
  end = slash;
  return true;
}

// The number under which the processes' file system mounted at `root`
// shows this process, its `self`: in another namespace than the one that
// getpid() answers for, another number. False where that file system is
// not mounted at `root`.
bool own_number_in(const std::string& root, long& own) {
  char target[32];
  const ssize_t length = readlink((root + "/self").c_str(), target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
    return false;
  }
  const std::string number(target, static_cast<std::size_t>(length));
  std::size_t at = 0;
  return take_number(number, at, own) && at == number.size();
}

// Whether `folder`, in the processes' file system, is a process's folder of
// descriptors, ROOT/PID/fd or ROOT/PID/task/TID/fd where that file system
// is mounted at ROOT; in `own`, whether that process is this one.
bool is_folder_of_descriptors(const std::string& folder, bool& own) {
  constexpr char FD[] = "/fd";
  constexpr char TASK[] = "/task";
  const std::size_t fd = sizeof FD - 1;
  const std::size_t task = sizeof TASK - 1;
  if (folder.size() < fd || folder.compare(folder.size() - fd, fd, FD) != 0) {
    return false;
  }
  std::size_t end = folder.size() - fd;
  long last = 0;
  long self = 0;
  if (!number_before(folder, end, last)) {
    return false;
  }
  if (end >= task && folder.compare(end - task, task, TASK) == 0) {
    std::size_t root = end - task;
    long process = 0;
    if (number_before(folder, root, process) && own_number_in(folder.substr(0, root), self)) {
      own = process == self;
      return true;
    }
  }
  if (own_number_in(folder.substr(0, end), self)) {
    own = last == self;
    return true;
  }
  return false;
}

// Whether `link` lies in a process's folder of descriptors (/proc/PID/fd or
// /proc/PID/task/TID/fd, which /proc/self/fd, /dev/fd and the like lead to):
// Done with whether the process is this one and the descriptor's number;
// Missing where it does not; a failure where that cannot be told, as for a
// folder of the processes' file system mounted on its own elsewhere.
Status descriptor_named_by(const std::string& link, bool& own, int& descriptor) {
  const std::string folder_name = folder_of(link);
  const std::string leaf = link.substr(folder_name.size());
  std::size_t at = 0;
  long number = 0;
  if (!take_number(leaf, at, number) || at != leaf.size()) {
    return Status::Missing;
  }
  char* const real = realpath(folder_name.empty() ? "." : folder_name.c_str(), nullptr);
  if (real == nullptr) {
    return Status::Failed;  // the link is there, so its folder is
  }
  const std::string folder(real);
  std::free(real);
  // Known by its file system, wherever it is mounted: a container may see
  // the system's at another place.
#if defined(PROC_SUPER_MAGIC)
  struct statfs system {};
  if (statfs(folder.c_str(), &system) != 0) {
    return Status::Failed;
  }
  const bool in_processes = system.f_type == PROC_SUPER_MAGIC;
#else
  const bool in_processes = folder.compare(0, 6, "/proc/") == 0;
#endif
  if (!in_processes) {
    return Status::Missing;
  }
  if (!is_folder_of_descriptors(folder, own)) {
    return Status::Failed;
  }
  descriptor = static_cast<int>(number);
  return Status::Done;
}

// What `target`, where link_target() ends, names now: a link in a folder of
// descriptors stands for the open file it leads to; any other is itself.
bool status_at_end(const std::string& target, struct stat& status) {
  if (lstat(target.c_str(), &status) != 0) {
    return false;
  }
  bool own = false;
  int descriptor = -1;
  if (S_ISLNK(status.st_mode) && descriptor_named_by(target, own, descriptor) == Status::Done) {
    return stat(target.c_str(), &status) == 0;
  }
  return true;
}

// A second handle to this process's `descriptor`. A regular file open to
// be read and written over from within, as after the shell's 1<>, would
// have its bytes overwritten where a failure could not put them back: it
// is refused here, before the list is made. (Its place in the file is told
// only under the runs' lock: runs that share the open file move it while
// they write.)
Status open_own_descriptor(int descriptor, NativeHandle& file) {
  const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    return Status::Failed;
  }
  struct stat status {};
  Status opened = fstat(copy, &status) == 0 ? Status::Done : Status::Failed;
  if (opened == Status::Done && (S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode))) {
    const int flags = fcntl(copy, F_GETFL);
    if (flags < 0) {
      opened = Status::Failed;
    } else if ((flags & O_ACCMODE) == O_RDONLY) {
      // Open to be read: a pipe's other end opened by its name would send
      // the list back into the run's own input.
      opened = Status::Refused;
    } else if (S_ISREG(status.st_mode) && (flags & O_ACCMODE) == O_RDWR &&
               (flags & O_APPEND) == 0) {
      opened = Status::Refused;  // opened to be written over
    }
  }
  if (opened == Status::Failed) {
    close(copy);
    return opened;
  }
  file = copy;  // also when refused: the caller tells an input by it
  return opened;
}

// Follows `name`'s symbolic links to one in a process's folder of
// descriptors: Done with its `link`, the descriptor's number and whether the
// process is this one; Missing where the way ends at anything else, or
// after as many links as the system follows (its open says then); Refused
// at a link that may not be followed; a failure where that cannot be told.
Status descriptor_reached_by(const std::string& name, std::string& link, bool& own,
                             int& descriptor) {
  link = name;
  for (int links = 0; links < MOST_LINKS; ++links) {
    struct stat status {};
    if (lstat(link.c_str(), &status) != 0) {
      return errno == ENOENT ? Status::Missing : status_of(errno);
    }
    if (!S_ISLNK(status.st_mode)) {
      return Status::Missing;
    }
    const Status named = descriptor_named_by(link, own, descriptor);
    if (named != Status::Missing) {
      return named;
    }
    if (!may_follow(link, status)) {
      return Status::Refused;
    }
    if (!follow_link(link, status)) {
      return Status::Failed;
    }
  }
  return Status::Missing;
}

// The attribute in which the system keeps a file's capabilities.
constexpr char CAPABILITY[] = "security.capability";

// The names of the extended attributes of `file`, each ended by a zero
// byte; none on a file system without them.
Status attribute_names(int file, std::string& names) {
  names.clear();
  ssize_t size = flistxattr(file, nullptr, 0);
  if (size < 0) {
    return errno == ENOTSUP ? Status::Done : Status::Failed;
  }
  names.resize(static_cast<std::size_t>(size));
  size = flistxattr(file, names.data(), names.size());
  if (size < 0) {
    return Status::Failed;  // changed meanwhile: nothing to rely on
  }
  names.resize(static_cast<std::size_t>(size));
  return Status::Done;
}

bool has_name(const std::string& names, const char* name) {
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    if (names.compare(at, names.find('\0', at) - at, name) == 0) {
      return true;
    }
  }
  return false;
}

// Makes the extended attributes of `to` those of `from` (the access control
// list among them): what a new file took from its folder, such as a
// default access control list, goes unless `from` has it too.
Status copy_extended_attributes(int from, int to) {
  std::string names;
  std::string inherited;
  Status listed = attribute_names(from, names);
  if (listed == Status::Done) {
    listed = attribute_names(to, inherited);
  }
  if (listed != Status::Done) {
    return listed;
  }
  for (std::size_t at = 0; at < inherited.size(); at = inherited.find('\0', at) + 1) {
    const char* const name = inherited.c_str() + at;
    if (!has_name(names, name) && fremovexattr(to, name) != 0 && errno != ENODATA) {
      return status_of(errno);
    }
  }
  std::string value;
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const char* const name = names.c_str() + at;
    const ssize_t length = fgetxattr(from, name, nullptr, 0);
    if (length < 0) {
      return Status::Failed;
    }
    value.resize(static_cast<std::size_t>(length));
    if (fgetxattr(from, name, value.data(), value.size()) != length) {
      return Status::Failed;
    }
    if (fsetxattr(to, name, value.data(), value.size(), 0) != 0) {
      return status_of(errno);
    }
  }
  return Status::Done;
}

class PosixFileSystem final : public FileSystem {
 public:
  Status open(const std::string& name, Access access, NativeHandle& file) override {
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (access) {
      case Access::Read:
        flags |= O_RDONLY;
        break;
      case Access::Write:
        flags |= O_WRONLY;
        break;
      case Access::ReadWrite:
        // A FIFO opens at once; to a regular file the flag means nothing.
        flags |= O_RDWR | O_NONBLOCK;
        break;
    }
    const int descriptor = ::open(name.c_str(), flags);
    if (descriptor < 0) {
      // No name opens a socket again: the run's own, as /dev/stdin under a
      // service, is read through a second handle.
      return errno == ENXIO && access == Access::Read ? open_own_socket(name, file)
                                                      : status_of(errno);
    }
    // POSIX opens a directory for reading and only fails the first read.
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
      ::close(descriptor);
      return Status::Refused;
    }
    file = descriptor;
    return Status::Done;
  }

  // Reading it needs no place of its own in a file, so a second handle to
  // the open socket is all there is to it. Only a stream socket: one of
  // records would drop the part of a record that a read has no room for.
  Status open_own_socket(const std::string& name, NativeHandle& file) {
    std::string link;
    bool own = false;
    int descriptor = -1;
    if (descriptor_reached_by(name, link, own, descriptor) != Status::Done || !own) {
      return status_of(ENXIO);
    }
    const int flags = fcntl(descriptor, F_GETFL);
    struct stat behind {};
    int type = 0;
    socklen_t type_size = sizeof type;
    if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY || fstat(descriptor, &behind) != 0 ||
        !S_ISSOCK(behind.st_mode) ||
        getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &type_size) != 0 ||
        type != SOCK_STREAM) {
      return status_of(ENXIO);
    }
    const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
      return Status::Failed;
    }
    file = copy;
    return Status::Done;
  }

  bool is_stream(const std::string& name) override {
    struct stat status {};
    return stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
  }

  // A link in a process's folder of descriptors leads to the open file
  // itself, whatever its text says: such a name is the stream, not a name
  // for whatever file lies behind it. What cannot be told is a failure:
  // taken for a plain name, the stream's file would be replaced.
  Status open_own_stream(const std::string& name, NativeHandle& file) override {
    std::string link;
    bool own = false;
    int descriptor = -1;
    const Status reached = descriptor_reached_by(name, link, own, descriptor);
    if (reached != Status::Done) {
      return reached;
    }
    if (own) {
      return open_own_descriptor(descriptor, file);
    }
    // Another process's: opened by its name, it is the file behind it that
    // would be replaced under that process. Only a pipe or a device may be
    // opened so, as any other.
    struct stat behind {};
    if (stat(link.c_str(), &behind) != 0) {
      return Status::Failed;
    }
    return S_ISREG(behind.st_mode) ? Status::Refused : Status::Missing;
  }

  // A link in a folder of descriptors is where the way ends: the file it
  // opens is a process's open file, which no name of its folder is, so an
  // output reached so is never taken for a file beside its name.
  Status link_target(const std::string& name, std::string& target) override {
    target = name;
    for (int links = 0; links < MOST_LINKS; ++links) {
      struct stat status {};
      bool own = false;
      int descriptor = -1;
      if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode) ||
          descriptor_named_by(target, own, descriptor) != Status::Missing) {
        break;
      }
      // A link that another user may not replace in such a folder is the
      // one whose text is read next.
      if (!may_follow(target, status)) {
        return Status::Refused;
      }
      if (!follow_link(target, status)) {
        break;
      }
    }
    return Status::Done;
  }

  Status shared_folder_allows(const std::string& name, NativeHandle file) override {
    std::string target;
    const Status followed = link_target(name, target);
    if (followed != Status::Done) {
      return followed;
    }
    struct stat status {};
    if (file != NO_HANDLE) {
      // The system's open follows links by its own rule, which may be off:
      // a link swapped in for that open, and out again, would have led it
      // anywhere. So the file open must be the one the way above ends at.
      struct stat named {};
      if (fstat(file, &status) != 0) {
        return status_of(errno);
      }
      if (!status_at_end(target, named) || named.st_dev != status.st_dev ||
          named.st_ino != status.st_ino) {
        return Status::Missing;
      }
    } else if (stat(target.c_str(), &status) != 0) {
      return errno == ENOENT ? Status::Done : status_of(errno);
    }
    const std::string parent = folder_of(target);
    struct stat folder {};
    if (stat(parent.empty() ? "." : parent.c_str(), &folder) != 0) {
      return status_of(errno);
    }
    return shared_folder_allows_file(folder, status);
  }

  Status shared_folder_allows(const Folder& folder, NativeHandle file) override {
    struct stat shared {};
    struct stat status {};
    if (fstat(folder.handle, &shared) != 0 || fstat(file, &status) != 0) {
      return status_of(errno);
    }
    return shared_folder_allows_file(shared, status);
  }

  Status open_parent(const std::string& path, Folder& folder, std::string& leaf) override {
    const std::size_t slash = path.rfind('/');
    leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf.empty()) {
      return Status::Failed;
    }
    return open_folder(slash == std::string::npos ? "." : path.substr(0, slash + 1).c_str(),
                       folder);
  }

  Status open_temporary_folder(Folder& folder) override {
    const char* const configured = std::getenv("TMPDIR");
    return open_folder(configured != nullptr && configured[0] == '/' ? configured : "/tmp", folder);
  }

  Status read(NativeHandle file, char* buffer, std::size_t size, std::size_t& got) override {
    for (;;) {
      const ssize_t result = ::read(file, buffer, size);
      if (result >= 0) {
        got = static_cast<std::size_t>(result);
        return Status::Done;
      }
      if (errno == EINTR) {
        continue;
      }
      // The run's own socket, read through its descriptor, is non-blocking
      // where the program at its other end made it so: it is waited for.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        struct pollfd ready = {file, POLLIN, 0};
        if (poll(&ready, 1, -1) >= 0 || errno == EINTR) {
          continue;
        }
      }
      return status_of(errno);
    }
  }

  Status write(NativeHandle file, const char* bytes, std::size_t size,
               std::size_t& written) override {
    for (written = 0; written < size;) {
      const ssize_t result = ::write(file, bytes + written, size - written);
      if (result < 0 && errno == EINTR) {
        continue;
      }
      // A stream shared with a program that made it non-blocking (a socket
      // or a pipe of the run's own) is waited for, as a blocking one is.
      if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        struct pollfd ready = {file, POLLOUT, 0};
        if (poll(&ready, 1, -1) >= 0 || errno == EINTR) {
          continue;
        }
      }
      if (result <= 0) {
        return result < 0 ? status_of(errno) : Status::Failed;
      }
      written += static_cast<std::size_t>(result);
    }
    return Status::Done;
  }

  Status rewind(NativeHandle file) override {
    return lseek(file, 0, SEEK_SET) == 0 ? Status::Done : status_of(errno);
  }

  Status next_write_at(NativeHandle file, std::uint64_t& place) override {
    const int flags = fcntl(file, F_GETFL);
    if (flags < 0) {
      return status_of(errno);
    }
    if ((flags & O_APPEND) != 0) {
      struct stat status {};
      if (fstat(file, &status) != 0) {
        return status_of(errno);
      }
      place = static_cast<std::uint64_t>(status.st_size);
      return Status::Done;
    }
    const off_t at = lseek(file, 0, SEEK_CUR);
    if (at < 0) {
      return status_of(errno);
    }
    place = static_cast<std::uint64_t>(at);
    return Status::Done;
  }

  Status identify(NativeHandle file, FileIdentity& identity) override {
    struct stat status {};
    if (fstat(file, &status) != 0) {
      return status_of(errno);
    }
    identity = identity_of(status);
    return Status::Done;
  }

  Status duplicate(NativeHandle file, NativeHandle& copy) override {
    return handle_of(fcntl(file, F_DUPFD_CLOEXEC, 0), copy);
  }

  Status lock(NativeHandle file) override {
    int result;
    do {
      result = flock(file, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    return status_of_result(result);
  }

  // Even an allocation that fails marks the file modified, as a write
  // would: its time changes and, for a user who does not own it, its
  // set-ID bits go. A list that looked newer would pass for up to date in
  // a build. So a disk that plainly lacks the room is told first, without
  // touching the file; and a failure found only by trying gives back what
  // it took, and the times and mode, where this user may set them.
  Status reserve(NativeHandle file, std::uint64_t from, std::uint64_t size) override {
    if (size == 0) {
      return Status::Done;
    }
    // A file size limit would stop the copy part of the way, where a file
    // that only grows (an append-only log) could not be cut back.
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) {
      return status_of(errno);
    }
    if (limit.rlim_cur != RLIM_INFINITY && from + size > limit.rlim_cur) {
      return Status::Failed;
    }
#ifdef FALLOC_FL_KEEP_SIZE
    struct stat before {};
    if (fstat(file, &before) != 0) {
      return status_of(errno);
    }
    if (lacks_room(file, before, from, size)) {
      return Status::Failed;
    }
    int result;
    do {
      result =
          fallocate(file, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
      return Status::Done;
    }
    const int error = errno;
    if (error == ENOSYS) {
      return Status::Unsupported;
    }
    restore_after_failed_reservation(file, before);
    return status_of(error);
#else
    static_cast<void>(file);
    static_cast<void>(from);
    return Status::Unsupported;
#endif
  }

  Status truncate(NativeHandle file, std::uint64_t size) override {
    return status_of_result(ftruncate(file, static_cast<off_t>(size)));
  }

  Status copy_attributes(NativeHandle from, NativeHandle to) override {
    struct stat old_file {};
    struct stat new_file {};
    if (fstat(from, &old_file) != 0 || fstat(to, &new_file) != 0) {
      return Status::Failed;
    }
    // The new file's owner and group are what the folder gave it (a
    // set-group-ID folder gives its own group), not the old file's. Owner
    // first: changing it clears the set-user-ID and set-group-ID bits and
    // file capabilities, which the attributes and the mode then restore.
    if ((new_file.st_uid != old_file.st_uid || new_file.st_gid != old_file.st_gid) &&
        fchown(to, old_file.st_uid, old_file.st_gid) != 0) {
      return status_of(errno);
    }
    Status attributes = copy_extended_attributes(from, to);
    if (attributes == Status::Done) {
      attributes = copy_file_flags(from, to);
    }
    if (attributes != Status::Done) {
      return attributes;
    }
    const mode_t mode = old_file.st_mode & 07777;
    if (fchmod(to, mode) != 0) {
      return status_of(errno);
    }
    // A user not in the file's group gets no set-group-ID bit, and no error.
    if (fstat(to, &new_file) != 0) {
      return Status::Failed;
    }
    return (new_file.st_mode & 07777) == mode ? Status::Done : Status::Refused;
  }

  Status marks_of(NativeHandle file, FileMarks& marks) override {
    struct stat status {};
    if (fstat(file, &status) != 0) {
      return Status::Failed;
    }
    marks.accessed[0] = status.st_atim.tv_sec;
    marks.accessed[1] = status.st_atim.tv_nsec;
    marks.modified[0] = status.st_mtim.tv_sec;
    marks.modified[1] = status.st_mtim.tv_nsec;
    marks.mode = status.st_mode & 07777;
    marks.capability.clear();
    const ssize_t length = fgetxattr(file, CAPABILITY, nullptr, 0);
    if (length < 0) {
      return errno == ENODATA || errno == ENOTSUP || errno == ENOSYS ? Status::Done
                                                                     : Status::Failed;
    }
    marks.capability.resize(static_cast<std::size_t>(length));
    return fgetxattr(file, CAPABILITY, marks.capability.data(), marks.capability.size()) == length
               ? Status::Done
               : Status::Failed;  // changed meanwhile: nothing to rely on
  }

  // The system clears the set-ID bits on a write by a user who may not keep
  // them, and the capability on every write. Each is set again only if it
  // went, and the bits only onto the rest of the mode as it was: a mode
  // changed meanwhile is the owner's.
  Status restore_privileges(NativeHandle file, const FileMarks& marks) override {
    constexpr mode_t SET_ID = S_ISUID | S_ISGID;
    if ((marks.mode & SET_ID) == 0 && marks.capability.empty()) {
      return Status::Done;  // nothing that writing takes
    }
    struct stat status {};
    if (fstat(file, &status) != 0) {
      return Status::Failed;
    }
    const mode_t mode = status.st_mode & 07777;
    if ((mode & ~SET_ID) == (marks.mode & ~SET_ID) && (mode | (marks.mode & SET_ID)) != mode &&
        fchmod(file, mode | (marks.mode & SET_ID)) != 0) {
      return status_of(errno);
    }
    if (!marks.capability.empty()) {
      const ssize_t length = fgetxattr(file, CAPABILITY, nullptr, 0);
      if (length < 0 && errno != ENODATA) {
        return Status::Failed;
      }
      if (length < 0 &&
          fsetxattr(file, CAPABILITY, marks.capability.data(), marks.capability.size(), 0) != 0) {
        return status_of(errno);
      }
    }
    return Status::Done;
  }

  Status restore_times(NativeHandle file, const FileMarks& marks) override {
    struct timespec times[2]{};
    times[0].tv_sec = static_cast<time_t>(marks.accessed[0]);
    times[0].tv_nsec = static_cast<long>(marks.accessed[1]);
    times[1].tv_sec = static_cast<time_t>(marks.modified[0]);
    times[1].tv_nsec = static_cast<long>(marks.modified[1]);
    return status_of_result(futimens(file, times));
  }

  Status close(NativeHandle file) override { return status_of_result(::close(file)); }

  Status identify_at(const Folder& folder, const std::string& name,
                     FileIdentity& identity) override {
    struct stat status {};
    if (fstatat(folder.handle, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return status_of(errno);
    }
    identity = identity_of(status);
    return Status::Done;
  }

  Status open_at(const Folder& folder, const std::string& name, NativeHandle& file) override {
    return handle_of(openat(folder.handle, name.c_str(),
                            O_RDWR | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC),
                     file);
  }

  // The system applies the umask, or a default access control list of the
  // folder in its place, to the mode asked for.
  Status create_exclusive_at(const Folder& folder, const std::string& name, NewFile who,
                             NativeHandle& file) override {
    return handle_of(openat(folder.handle, name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC,
                            who == NewFile::OwnerOnly ? 0600 : 0666),
                     file);
  }

  Status create_unnamed_at(const Folder& folder, const std::string& /*name*/,
                           NativeHandle& file) override {
#ifdef O_TMPFILE
    const int descriptor = openat(folder.handle, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
      file = descriptor;
      return Status::Done;
    }
    // A kernel without nameless files takes the flags for a directory's.
    return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? Status::Unsupported
                                                                     : status_of(errno);
#else
    static_cast<void>(folder);
    static_cast<void>(file);
    return Status::Unsupported;
#endif
  }

  Status rename_at(const Folder& from, const std::string& name, NativeHandle /*file*/,
                   const Folder& to, const std::string& leaf, Replace replace) override {
    if (replace == Replace::Yes) {
      if (renameat(from.handle, name.c_str(), to.handle, leaf.c_str()) == 0) {
        return Status::Done;
      }
      // EPERM: a folder with the sticky bit keeps a file of another user from
      // being replaced; EBUSY: a file mounted at the name. Either may be
      // written all the same.
      return errno == EBUSY ? Status::Refused : status_of(errno);
    }
    return rename_without_replacing(from, name, to, leaf);
  }

  Status unlink_at(const Folder& folder, const std::string& name) override {
    return status_of_result(unlinkat(folder.handle, name.c_str(), 0));
  }

 private:
  static Status rename_without_replacing(const Folder& from, const std::string& name,
                                         const Folder& to, const std::string& leaf) {
#ifdef RENAME_NOREPLACE
    if (renameat2(from.handle, name.c_str(), to.handle, leaf.c_str(), RENAME_NOREPLACE) == 0) {
      return Status::Done;
    }
    if (errno != EINVAL && errno != ENOSYS) {
      return status_of(errno);
    }
#endif
    // A file system that cannot refuse to replace: a second name, which the
    // system never gives over a taken one, and then the first one gone.
    if (linkat(from.handle, name.c_str(), to.handle, leaf.c_str(), 0) == 0) {
      if (unlinkat(from.handle, name.c_str(), 0) == 0) {
        return Status::Done;
      }
      // Back to no file where there was none, unless the name holds another
      // by now; the first name is removed later, as on any failure.
      const Status failed = status_of(errno);
      struct stat ours {};
      struct stat there {};
      if (fstatat(from.handle, name.c_str(), &ours, AT_SYMLINK_NOFOLLOW) == 0 &&
          fstatat(to.handle, leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
          ours.st_dev == there.st_dev && ours.st_ino == there.st_ino) {
        unlinkat(to.handle, leaf.c_str(), 0);
      }
      return failed;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) {
      return status_of(errno);
    }
    // Nor has it second names: what is left is to look just before.
    struct stat status {};
    if (fstatat(to.handle, leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      return Status::Exists;
    }
    if (errno != ENOENT) {
      return status_of(errno);
    }
    return status_of_result(renameat(from.handle, name.c_str(), to.handle, leaf.c_str()));
  }
};

}  // namespace

FileSystem& native_file_system() {
  static PosixFileSystem files;
  return files;
}

}  // namespace tarvok
