#ifndef HALVANE_UCI_MISC_H
#define HALVANE_UCI_MISC_H

#include <ostream>

namespace Halvane {

// Writing IO_LOCK to a stream takes the console output lock, IO_UNLOCK releases it, so that
// lines from different threads never interleave.
enum SyncCout { IO_LOCK, IO_UNLOCK };
std::ostream& operator<<(std::ostream&, SyncCout);

#define sync_cout std::cout << IO_LOCK
#define sync_endl std::endl << IO_UNLOCK

} // namespace Halvane

#endif // HALVANE_UCI_MISC_H
