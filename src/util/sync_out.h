#ifndef HALVANE_UTIL_SYNC_OUT_H
#define HALVANE_UTIL_SYNC_OUT_H

// The console output lock, shared by the command loop and every search thread, and the exit
// that keeps it.

#include <iostream>

namespace Halvane {

// Written to a stream, IO_LOCK takes the console lock and IO_UNLOCK releases it, so one message
// from the command loop or a search thread always leaves as a whole.
enum SyncCout { IO_LOCK, IO_UNLOCK };
std::ostream& operator<<(std::ostream&, SyncCout);

#define sync_cout std::cout << IO_LOCK
#define sync_endl std::endl << IO_UNLOCK

// Ends the process with the status once everything written is out, without the exit handlers:
// they destroy the thread pool and the console's records while other threads may still use them.
// No line is written after the call starts. The caller must not hold the console lock.
[[noreturn]] void exit_now(int status);

} // namespace Halvane

#endif // HALVANE_UTIL_SYNC_OUT_H
