#ifndef HALVANE_UTIL_SYNC_OUT_H
#define HALVANE_UTIL_SYNC_OUT_H

// The console output lock, shared by the command loop and every search thread.

#include <iostream>

namespace Halvane {

// Written to a stream, IO_LOCK takes the console lock and IO_UNLOCK releases it, so one message
// from the command loop or a search thread always leaves as a whole.
enum SyncCout { IO_LOCK, IO_UNLOCK };
std::ostream& operator<<(std::ostream&, SyncCout);

#define sync_cout std::cout << IO_LOCK
#define sync_endl std::endl << IO_UNLOCK

} // namespace Halvane

#endif // HALVANE_UTIL_SYNC_OUT_H
