#include <windows.h>

#include "interrupts.h"
#include "process.h"

namespace tarvok {

namespace {

// The console's handler runs on a thread of its own: it takes the lock that
// holds interrupts, so it never sees the temporary file half registered and
// waits while a copy is made whole. It keeps the lock, so that the run,
// which goes on until the process ends, starts nothing more that an
// interrupt must not cut.
SRWLOCK g_interrupt_lock = SRWLOCK_INIT;

BOOL WINAPI remove_temporary_on_console_event(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
      event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    AcquireSRWLockExclusive(&g_interrupt_lock);
    remove_temporary_on_interrupt();
  }
  return FALSE;  // and the process ends as it would have
}

}  // namespace

bool hold_standard_descriptors() { return true; }

void prepare_signal_handling() { SetConsoleCtrlHandler(remove_temporary_on_console_event, TRUE); }

void block_interrupts() { AcquireSRWLockExclusive(&g_interrupt_lock); }
void unblock_interrupts() { ReleaseSRWLockExclusive(&g_interrupt_lock); }

// Large pages need a privilege that users rarely hold: the normal ones.
void advise_large_pages(void* start, std::size_t size) {
  static_cast<void>(start);
  static_cast<void>(size);
}

}  // namespace tarvok
