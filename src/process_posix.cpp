#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include "interrupts.h"
#include "process.h"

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

sigset_t ending_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal_number : ENDING_SIGNALS) {
    sigaddset(&signals, signal_number);
  }
#ifdef SIGRTMIN
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    sigaddset(&signals, signal_number);
  }
#endif
  return signals;
}

// Runs with every ending signal blocked, so no second one cuts it short.
void remove_temporary_and_end(int signal_number) {
  remove_temporary_on_interrupt();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  // Delivered, with the default action, once it is unblocked.
  raise(signal_number);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal_number);
  sigprocmask(SIG_UNBLOCK, &own, nullptr);
  _exit(128 + signal_number);  // should the signal not have ended it after all
}

sigset_t g_mask_before_held;

}  // namespace

// The lowest free descriptor is the one an open takes, so they are held
// in order. A descriptor for a path alone needs no right to the folder.
#ifdef O_PATH
constexpr int PATH_ONLY = O_PATH;
#else
constexpr int PATH_ONLY = O_RDONLY;
#endif

bool hold_standard_descriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1) {
      continue;
    }
    if (errno != EBADF) {
      return false;
    }
    const int held = ::open("/", PATH_ONLY | O_DIRECTORY);
    if (held != descriptor) {
      if (held >= 0) {
        close(held);
      }
      return false;
    }
  }
  return true;
}

void prepare_signal_handling() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = remove_temporary_and_end;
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

void block_interrupts() {
  const sigset_t signals = ending_signals();
  sigprocmask(SIG_BLOCK, &signals, &g_mask_before_held);
}

void unblock_interrupts() { sigprocmask(SIG_SETMASK, &g_mask_before_held, nullptr); }

void advise_large_pages(void* start, std::size_t size) {
#ifdef MADV_HUGEPAGE
  madvise(start, size, MADV_HUGEPAGE);
#else
  static_cast<void>(start);
  static_cast<void>(size);
#endif
}

}  // namespace tarvok
