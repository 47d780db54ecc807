// What differs between POSIX and Windows in how the process meets
// interrupts and memory. One implementation per platform, chosen by the
// build.
#pragma once

#include <cstddef>

namespace tarvok {

// A file size limit and a closed pipe make writes fail instead of ending the
// process. Every signal that would end the process (on Windows: Ctrl-C,
// Ctrl-Break, closing the console) first removes the registered temporary
// file (interrupts.h), then ends it as the signal would have. Signals the
// caller ignored stay ignored.
void prepare_signal_handling();

// Descriptors 0, 1 and 2 that are closed when the run starts are taken by
// the root folder, which can be neither read as a file nor written, before
// any file is opened: else the first files opened would take them, and a
// message meant for standard error would go into the output. False when
// that cannot be done, or cannot be told. Windows gives no file of a run
// a standard handle.
bool hold_standard_descriptors();

// Between these an interrupt waits; InterruptsHeld is the way to use them.
void block_interrupts();
void unblock_interrupts();

// Asks the system to back the `size` bytes at `start`, both multiples of
// 2 MiB, with large pages where it can; only advice, with no failure.
void advise_large_pages(void* start, std::size_t size);

}  // namespace tarvok
