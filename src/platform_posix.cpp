/*
 * Implements the platform layer with POSIX calls: files are opened as descriptors and wrapped in
 * stdio streams, folders are held as descriptors, and names are resolved relative to them. A
 * temporary file is created in a Folder, written through its stream, closed, and then either
 * renamed over a leaf or read back through a second descriptor. The name of a temporary file is
 * also registered in two globals, which the signal handler reads to unlink it before the process
 * ends. Each change of those globals happens with the ending signals blocked, so creating,
 * renaming and unlinking stay in step with what the handler sees.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "temporary_name.h"

namespace tarvok {

namespace {

// The signals whose default action ends the process, but for SIGPIPE and
// SIGXFSZ, which are ignored, and SIGKILL and SIGSTOP, which cannot be
// caught. The real-time signals are added when the handlers are installed.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// The same set serves as the list of handled signals, as the handler's mask and as the mask of
// every blocked section, so a signal added here is covered in all three.
sigset_t ending_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal_number : ENDING_SIGNALS) {
    sigaddset(&signals, signal_number);
  }
#ifdef SIGRTMIN
  // SIGRTMIN and SIGRTMAX need not be compile-time constants (glibc makes them function calls), so
  // they cannot stand in the constexpr table.
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    sigaddset(&signals, signal_number);
  }
#endif
  return signals;
}

// The temporary file a signal must remove: a name in an open folder. Only
// changed with the ending signals blocked, so a handler never sees half a
// change.
int g_temporary_folder = -1;
// A single heap slot that owns its characters; null means there is nothing to remove. It is a
// plain array so that the handler can read it without calling into the library.
char* g_temporary_name = nullptr;

// Runs with every ending signal blocked, so no second one cuts it short.
void remove_temporary_and_end(int signal_number) {
  // Calls nothing here but async-signal-safe functions, as the signal may have interrupted malloc
  // or stdio.
  if (g_temporary_name != nullptr) {
    unlinkat(g_temporary_folder, g_temporary_name, 0);
  }
  // Restoring the default action and raising the signal again lets the parent see a death by that
  // signal, not an ordinary exit code.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  // Delivered, with the default action, once it is unblocked.
  raise(signal_number);
  // Until here the raised signal is pending, since the handler's mask blocks it; unblocking just
  // this one delivers it and normally ends the process on the next call.
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal_number);
  sigprocmask(SIG_UNBLOCK, &own, nullptr);
  // The code follows the shell's convention: signal 2 gives 130.
  _exit(128 + signal_number);  // a signal whose default is to be ignored
}

// Blocks the ending signals for the life of the object.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    const sigset_t signals = ending_signals();
    sigprocmask(SIG_BLOCK, &signals, &m_previous);
  }
  // Puts back the earlier mask instead of unblocking, so that a block inside hold_interrupts()
  // does not let signals through early.
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &m_previous, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t m_previous;
};

sigset_t g_held_mask;
bool g_held = false;

// Takes ownership of the descriptor: it ends up in the stream or is closed. A negative one gives
// null, so the result of open() can be passed straight in with errno still telling why.
std::FILE* stream_of(int descriptor, const char* mode) {
  if (descriptor < 0) {
    return nullptr;
  }
  std::FILE* file = fdopen(descriptor, mode);
  if (file == nullptr) {
    close(descriptor);
  }
  return file;
}

// Keeps the slash, so that a name can be appended directly: "a/b" gives "a/", and "b" gives an
// empty string.
std::string folder_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

bool is_permission_refusal(int error) { return error == EACCES || error == EPERM; }

// Copies the extended attributes of `from` (the access control list among
// them) to `to`.
Outcome copy_extended_attributes(int from, int to) {
  ssize_t size = flistxattr(from, nullptr, 0);
  if (size < 0) {
    // A file system without extended attributes has none to copy, which counts as success.
    return errno == ENOTSUP ? Outcome::Done : Outcome::Failed;
  }
  std::string names(static_cast<std::size_t>(size), '\0');
  size = flistxattr(from, names.data(), names.size());
  if (size < 0) {
    return Outcome::Failed;  // changed meanwhile: nothing to rely on
  }
  names.resize(static_cast<std::size_t>(size));
  std::string value;
  // The list holds names that each end in a null byte. For "user.a" and "user.b" it is 14 bytes
  // long: `at` goes from 0 to 7, then to 14, which ends the loop.
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const char* const name = names.c_str() + at;
    // The first call asks for the length alone; the second must return the same length, or the
    // value changed in between and the copy is given up.
    const ssize_t length = fgetxattr(from, name, nullptr, 0);
    if (length >= 0) {
      value.resize(static_cast<std::size_t>(length));
    }
    if (length < 0 || fgetxattr(from, name, value.data(), value.size()) != length ||
        fsetxattr(to, name, value.data(), value.size(), 0) != 0) {
      return is_permission_refusal(errno) ? Outcome::Refused : Outcome::Failed;
    }
  }
  return Outcome::Done;
}

}  // namespace

std::vector<std::string> program_arguments(int argc, const char* const argv[]) {
  return std::vector<std::string>(argv, argv + argc);
}

// `message` is itself the format string, so it must hold one "%s" and no other conversion.
void write_message(std::FILE* stream, const char* message, const std::string& name) {
  std::fprintf(stream, message, name.c_str());
}

void prepare_signal_handling() {
  // With these two ignored, a write fails with EPIPE or EFBIG, which the caller can report.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = remove_temporary_and_end;
  // Blocks all other ending signals while the handler runs, and doubles below as the test for
  // which numbers get the handler.
  action.sa_mask = ending_signals();
  action.sa_flags = 0;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    struct sigaction previous {};
    if (sigismember(&action.sa_mask, signal_number) != 1 ||
        sigaction(signal_number, nullptr, &previous) != 0) {
      continue;
    }
    // A signal the caller of the tool chose to ignore stays ignored.
    if (previous.sa_handler != SIG_IGN) {
      sigaction(signal_number, &action, nullptr);
    }
  }
}

// Holds do not nest: there is one saved mask, and a second hold before the release would save the
// mask that is already blocked.
void hold_interrupts() {
  const sigset_t signals = ending_signals();
  sigprocmask(SIG_BLOCK, &signals, &g_held_mask);
  g_held = true;
}

void release_interrupts() {
  if (g_held) {
    g_held = false;
    // Signals that arrived during the hold are delivered by this call, so the process may end
    // here.
    sigprocmask(SIG_SETMASK, &g_held_mask, nullptr);
  }
}

std::FILE* open_for_reading(const std::string& name) {
  std::FILE* file = stream_of(open(name.c_str(), O_RDONLY | O_CLOEXEC), "rb");
  if (file == nullptr) {
    return nullptr;
  }
  // POSIX opens a directory for reading and only fails the first read.
  struct stat status {};
  if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    // Set after fclose(), which may change errno itself.
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

bool identify(std::FILE* file, FileIdentity& identity) {
  struct stat status {};
  if (fstat(fileno(file), &status) != 0) {
    return false;
  }
  identity.device = status.st_dev;
  identity.index = status.st_ino;
  identity.link_count = status.st_nlink;
  identity.regular = S_ISREG(status.st_mode);
  return true;
}

ExistingFile open_existing_for_writing(const std::string& name, std::FILE*& file) {
  // open() reports an empty name as ENOENT, which would otherwise pass for a missing file that may
  // be created.
  if (name.empty()) {
    return ExistingFile::Refused;
  }
  const int descriptor = open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    return errno == ENOENT ? ExistingFile::Missing : ExistingFile::Refused;
  }
  // Unlike fopen(), fdopen() with "wb" does not truncate, so the content survives.
  file = stream_of(descriptor, "wb");
  return file != nullptr ? ExistingFile::Opened : ExistingFile::Refused;
}

std::string link_target(const std::string& name) {
  std::string target = name;
  // As many links as the system itself follows before it gives up.
  for (int links = 0; links < 40; ++links) {
    struct stat status {};
    if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      break;
    }
    // One byte more than the link's length: a result that fills the buffer shows that the link
    // grew since lstat() and may be cut short.
    std::string content(static_cast<std::size_t>(status.st_size) + 1, '\0');
    const ssize_t length = readlink(target.c_str(), content.data(), content.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= content.size()) {
      break;  // changed under us; the name as it stands will do
    }
    content.resize(static_cast<std::size_t>(length));
    // A relative target counts from the link's own folder: the link "a/l" holding "../b" becomes
    // "a/../b".
    target = content[0] == '/' ? content : folder_of(target) + content;
  }
  return target;
}

bool Folder::open_parent_of(const std::string& path) {
  close();
  const std::size_t slash = path.rfind('/');
  // "dir/out.lst" splits into "dir/" and "out.lst"; "out.lst" alone uses "."; "dir/" leaves an
  // empty leaf and is refused below.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  m_leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0 || m_leaf.empty()) {
    if (descriptor >= 0) {
      ::close(descriptor);
    }
    return false;
  }
  m_handle = descriptor;
  return true;
}

bool Folder::open_system_temporary() {
  close();
  const char* const folder = std::getenv("TMPDIR");
  // A relative TMPDIR is passed over for /tmp. An absolute one that cannot be opened makes the
  // call fail, without a second try in /tmp.
  const int descriptor = open(folder != nullptr && folder[0] == '/' ? folder : "/tmp",
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    return false;
  }
  m_handle = descriptor;
  return true;
}

void Folder::close() {
  if (m_handle != NO_HANDLE) {
    ::close(static_cast<int>(m_handle));
    m_handle = NO_HANDLE;
  }
  m_leaf.clear();
}

// A failed fstatat() also gives false, so false does not prove that another file is there.
bool Folder::leaf_is(const FileIdentity& identity) const {
  struct stat status {};
  return fstatat(static_cast<int>(m_handle), m_leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         status.st_dev == identity.device && status.st_ino == identity.index;
}

std::FILE* Folder::open_leaf_for_writing() const {
  // O_NOFOLLOW makes the open fail if the leaf is a symbolic link.
  return stream_of(openat(static_cast<int>(m_handle), m_leaf.c_str(),
                          O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC),
                   "wb");
}

Outcome TemporaryFile::create(const Folder& folder, const std::string& stem) {
  remove();
  // Without a slash rfind() gives npos, and npos + 1 wraps to 0, so the whole stem is taken.
  const std::string base = stem.substr(stem.rfind('/') + 1).substr(0, TEMPORARY_STEM_LIMIT);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = base + temporary_suffix();
    // Allocated before the signals are blocked, so that nothing but the creation and the
    // registration happens inside the block.
    auto* const registered = new char[name.size() + 1];
    std::memcpy(registered, name.c_str(), name.size() + 1);
    const int folder_handle = static_cast<int>(folder.m_handle);
    int descriptor;
    {
      // Creating and registering under one block leaves no moment when a signal finds the file
      // present but its name unknown.
      const SignalsBlocked blocked;
      descriptor = openat(folder_handle, name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (descriptor >= 0) {
        delete[] g_temporary_name;
        g_temporary_name = registered;
        g_temporary_folder = folder_handle;
      }
    }
    if (descriptor < 0) {
      const int error = errno;
      delete[] registered;
      // O_EXCL refuses a name already in use, so another suffix is tried, up to 100 times; other
      // errors end the attempt at once.
      if (error == EEXIST) {
        continue;
      }
      return is_permission_refusal(error) ? Outcome::Refused : Outcome::Failed;
    }
    // The descriptor is borrowed from `folder`, which must stay open until the name is renamed or
    // removed.
    m_folder = folder_handle;
    m_path = std::move(name);
    return adopt(descriptor);
  }
  return Outcome::Failed;
}

Outcome TemporaryFile::adopt(std::intptr_t handle) {
  const int descriptor = static_cast<int>(handle);
  // The duplicate shares the access mode and the file position with the original. That is why the
  // file is opened O_RDWR though the stream only writes, and why reread() must seek.
  m_reader = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  m_file = m_reader < 0 ? nullptr : stream_of(descriptor, "wb");
  if (m_file == nullptr) {
    // When fdopen() failed, stream_of() has already closed the descriptor; closing it again could
    // hit an unrelated file.
    if (m_reader < 0) {
      ::close(descriptor);
    }
    remove();
    return Outcome::Failed;
  }
  return Outcome::Done;
}

Outcome TemporaryFile::create_unnamed(const Folder& folder, const std::string& stem) {
  remove();
#ifdef O_TMPFILE
  const int descriptor =
      openat(static_cast<int>(folder.m_handle), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (descriptor >= 0) {
    // m_path stays empty, so drop_name() has nothing to unlink and the signal handler needs no
    // entry.
    return adopt(descriptor);
  }
  // Only a file system without nameless files is tried the other way.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return is_permission_refusal(errno) ? Outcome::Refused : Outcome::Failed;
  }
#endif
  return create(folder, stem);
}

// Needs the stream still open, so it must come before close(). It stops at the first failure and
// leaves the steps already done in place.
Outcome TemporaryFile::take_attributes_of(std::FILE* original) {
  struct stat status {};
  const int from = fileno(original);
  const int to = fileno(m_file);
  if (fstat(from, &status) != 0) {
    return Outcome::Failed;
  }
  // Owner first: changing it clears the set-user-ID and set-group-ID bits
  // and file capabilities, which the attributes and the mode then restore.
  if ((status.st_uid != geteuid() || status.st_gid != getegid()) &&
      fchown(to, status.st_uid, status.st_gid) != 0) {
    return is_permission_refusal(errno) ? Outcome::Refused : Outcome::Failed;
  }
  const Outcome attributes = copy_extended_attributes(from, to);
  if (attributes != Outcome::Done) {
    return attributes;
  }
  // The mask drops the file type bits: a st_mode of 0100644 becomes 0644.
  if (fchmod(to, status.st_mode & 07777) != 0) {
    return is_permission_refusal(errno) ? Outcome::Refused : Outcome::Failed;
  }
  return Outcome::Done;
}

bool TemporaryFile::take_mode_of_new_file() {
  // umask() can only be read by setting it, so it is put back at once. A mask of 022 gives the
  // file mode 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return fchmod(fileno(m_file), 0666 & ~mask) == 0;
}

std::FILE* TemporaryFile::reread() {
  if (m_reader == Folder::NO_HANDLE || lseek(static_cast<int>(m_reader), 0, SEEK_SET) != 0) {
    return nullptr;
  }
  std::FILE* const file = fdopen(static_cast<int>(m_reader), "rb");
  if (file != nullptr) {
    // A second call therefore returns null. If fdopen() failed, the descriptor stays here for
    // remove() to close.
    m_reader = Folder::NO_HANDLE;  // the stream owns it now
  }
  return file;
}

Outcome TemporaryFile::rename_over(const Folder& folder) {
  const SignalsBlocked blocked;
  if (renameat(static_cast<int>(m_folder), m_path.c_str(), static_cast<int>(folder.m_handle),
               folder.m_leaf.c_str()) != 0) {
    // EPERM: a sticky folder keeps a file of another user from being
    // replaced, though the file itself may be writable.
    return errno == EPERM || errno == EACCES || errno == EBUSY ? Outcome::Refused : Outcome::Failed;
  }
  // The old name no longer belongs to this object, so neither remove() nor the handler may unlink
  // it.
  forget_name();
  return Outcome::Done;
}

bool TemporaryFile::drop_name() {
  if (m_path.empty()) {
    return true;
  }
  const SignalsBlocked blocked;
  // A name that is already gone counts as removed. On other errors the name stays registered, so
  // that remove() or the handler can try again.
  if (unlinkat(static_cast<int>(m_folder), m_path.c_str(), 0) != 0 && errno != ENOENT) {
    return false;
  }
  forget_name();
  return true;
}

// May be called repeatedly, as each step leaves its member in the empty state; create() relies on
// this to start afresh.
void TemporaryFile::remove() {
  close();
  drop_name();
  if (m_reader != Folder::NO_HANDLE) {
    ::close(static_cast<int>(m_reader));
    m_reader = Folder::NO_HANDLE;
  }
}

void TemporaryFile::forget_name() {
  // The slot is cleared only if it holds this very file, as a later create() by another object may
  // have taken it over. Callers must have the ending signals blocked.
  if (g_temporary_name != nullptr && m_path == g_temporary_name &&
      g_temporary_folder == static_cast<int>(m_folder)) {
    delete[] g_temporary_name;
    g_temporary_name = nullptr;
    g_temporary_folder = -1;
  }
  m_path.clear();
  m_folder = Folder::NO_HANDLE;
}

bool lock_exclusively(std::FILE* file) {
  int result;
  do {
    // A signal handler can interrupt the wait, which is then resumed. The lock is advisory: it
    // holds back only programs that also call flock().
    result = flock(fileno(file), LOCK_EX);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool empty_file(std::FILE* file) {
  // ftruncate() does not move the file position: without the seek, a write at position 100 would
  // leave 100 zero bytes before it. The stream must hold no buffered bytes, as both calls bypass
  // it.
  return ftruncate(fileno(file), 0) == 0 && lseek(fileno(file), 0, SEEK_SET) == 0;
}

void advise_large_pages(void* start, std::size_t size) {
#ifdef MADV_HUGEPAGE
  // The result is ignored because the memory works the same with ordinary pages.
  madvise(start, size, MADV_HUGEPAGE);
#else
  static_cast<void>(start);
  static_cast<void>(size);
#endif
}

}  // namespace tarvok
