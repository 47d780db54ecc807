#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform.h"

namespace tarvok {

namespace {

constexpr int INTERRUPT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file an interrupt must remove. Only changed with the
// interrupt signals blocked, so the handler never sees half a change.
char* g_temporary_name = nullptr;

void remove_temporary_and_end(int signal_number) {
  if (g_temporary_name != nullptr) {
    unlink(g_temporary_name);
  }
  // The handler was reset to the default on entry and the signal is not
  // blocked here, so this ends the process as the signal would have.
  raise(signal_number);
}

// Blocks the interrupt signals for the life of the object.
class InterruptsBlocked {
 public:
  InterruptsBlocked() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal_number : INTERRUPT_SIGNALS) {
      sigaddset(&signals, signal_number);
    }
    sigprocmask(SIG_BLOCK, &signals, &m_previous);
  }
  ~InterruptsBlocked() { sigprocmask(SIG_SETMASK, &m_previous, nullptr); }
  InterruptsBlocked(const InterruptsBlocked&) = delete;
  InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

 private:
  sigset_t m_previous;
};

void forget_temporary() {
  delete[] g_temporary_name;
  g_temporary_name = nullptr;
}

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

std::string folder_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

}  // namespace

std::vector<std::string> program_arguments(int argc, const char* const argv[]) {
  return std::vector<std::string>(argv, argv + argc);
}

void write_message(std::FILE* stream, const char* message, const std::string& name) {
  std::fprintf(stream, message, name.c_str());
}

void prepare_signal_handling() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = remove_temporary_and_end;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (const int signal_number : INTERRUPT_SIGNALS) {
    struct sigaction previous {};
    // A signal the caller of the tool chose to ignore stays ignored.
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      sigaction(signal_number, &action, nullptr);
    }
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
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

FileIdentity identify(std::FILE* file) {
  FileIdentity identity;
  struct stat status {};
  if (fstat(fileno(file), &status) == 0) {
    identity.device = status.st_dev;
    identity.index = status.st_ino;
    identity.link_count = status.st_nlink;
    identity.regular = S_ISREG(status.st_mode);
  }
  return identity;
}

ExistingFile open_existing_for_writing(const std::string& name, std::FILE*& file) {
  if (name.empty()) {
    return ExistingFile::Refused;
  }
  const int descriptor = open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    return errno == ENOENT ? ExistingFile::Missing : ExistingFile::Refused;
  }
  file = stream_of(descriptor, "wb");
  return file != nullptr ? ExistingFile::Opened : ExistingFile::Refused;
}

std::FILE* create_for_writing(const std::string& name) {
  return stream_of(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666),
                   "wb");
}

bool empty_file(std::FILE* file) { return ftruncate(fileno(file), 0) == 0; }

std::string link_target(const std::string& name) {
  std::string target = name;
  // As many links as the system itself follows before it gives up.
  for (int links = 0; links < 40; ++links) {
    struct stat status {};
    if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      break;
    }
    std::string content(static_cast<std::size_t>(status.st_size) + 1, '\0');
    const ssize_t length = readlink(target.c_str(), content.data(), content.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= content.size()) {
      break;  // changed under us; the name as it stands will do
    }
    content.resize(static_cast<std::size_t>(length));
    target = content[0] == '/' ? content : folder_of(target) + content;
  }
  return target;
}

bool names_file(const std::string& name, const FileIdentity& identity) {
  struct stat status {};
  return stat(name.c_str(), &status) == 0 && status.st_dev == identity.device &&
         status.st_ino == identity.index;
}

Creation create_temporary(const std::string& name, std::FILE*& file) {
  auto* const registered = new char[name.size() + 1];
  std::memcpy(registered, name.c_str(), name.size() + 1);
  const InterruptsBlocked blocked;
  // The mode that creating the output itself would have given.
  const int descriptor =
      open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    delete[] registered;
    return errno == EEXIST ? Creation::Exists : Creation::Failed;
  }
  forget_temporary();
  g_temporary_name = registered;
  file = stream_of(descriptor, "wb");
  if (file == nullptr) {
    unlink(name.c_str());
    forget_temporary();
    return Creation::Failed;
  }
  return Creation::Created;
}

void copy_permissions(std::FILE* from, std::FILE* to) {
  struct stat status {};
  if (fstat(fileno(from), &status) != 0) {
    return;
  }
  // Owner first: changing it clears the set-user-ID and set-group-ID bits.
  if (fchown(fileno(to), status.st_uid, status.st_gid) != 0) {
    [[maybe_unused]] const int ignored = fchown(fileno(to), static_cast<uid_t>(-1), status.st_gid);
  }
  fchmod(fileno(to), status.st_mode & 07777);
}

Replacement replace_by_temporary(const std::string& temporary, const std::string& target) {
  const InterruptsBlocked blocked;
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    // EPERM: a sticky folder keeps a file of another user from being
    // replaced, though the file itself may be writable.
    return errno == EPERM || errno == EACCES || errno == EBUSY ? Replacement::Refused
                                                               : Replacement::Failed;
  }
  forget_temporary();
  return Replacement::Done;
}

void remove_file(const std::string& name) {
  const InterruptsBlocked blocked;
  unlink(name.c_str());
  if (g_temporary_name != nullptr && name == g_temporary_name) {
    forget_temporary();
  }
}

}  // namespace tarvok
