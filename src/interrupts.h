// What an interrupt does to a run: a signal that would end the process (on
// Windows Ctrl-C, Ctrl-Break, closing the console) first removes the
// temporary file that is registered, then ends the process as it would
// have. The registry and the guard are the same on every platform; how an
// interrupt is caught and held is in process.h.
#pragma once

#include <string>

#include "file_system.h"

namespace tarvok {

// While one lives, an interrupt waits, so that what is done meanwhile is
// done whole. They nest.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};

// Makes `name` in `folder` the file an interrupt removes, in place of any
// other; the caller keeps all three alive until forget_temporary(name).
// Call both with interrupts held, so that no interrupt sees half a change.
void register_temporary(FileSystem& files, const Folder& folder, const std::string& name);
void forget_temporary(const std::string& name);

// For the platform's handler: removes the registered file, if any. Safe in
// a POSIX signal handler, as long as the handler runs while no
// InterruptsHeld lives; on Windows the handler holds the lock of
// block_interrupts() meanwhile.
void remove_temporary_on_interrupt();

}  // namespace tarvok
