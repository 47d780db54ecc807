/*
 * Counts live guards to block interrupts from the first to the last, and points at the one file an
 * interrupt unlinks.
 */
#include "interrupts.h"

#include "process.h"

namespace tarvok {

namespace {

int g_held = 0;  // how many InterruptsHeld live

// Changed only with interrupts held.
FileSystem* g_files = nullptr;
const Folder* g_folder = nullptr;
const std::string* g_name = nullptr;

}  // namespace

InterruptsHeld::InterruptsHeld() {
  if (g_held++ == 0) {
    block_interrupts();
  }
}

InterruptsHeld::~InterruptsHeld() {
  if (--g_held == 0) {
    unblock_interrupts();
  }
}

void register_temporary(FileSystem& files, const Folder& folder, const std::string& name) {
  g_files = &files;
  g_folder = &folder;
  g_name = &name;
}

void forget_temporary(const std::string& name) {
  // Compares addresses, so an equal name in another string clears nothing.
  if (g_name != &name) {
    return;
  }
  g_files = nullptr;
  g_folder = nullptr;
  g_name = nullptr;
}

void remove_temporary_on_interrupt() {
  // Null exactly when nothing is registered, as the three pointers change together.
  if (g_files != nullptr) {
    g_files->unlink_at(*g_folder, *g_name);
  }
}

}  // namespace tarvok
