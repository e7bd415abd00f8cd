#include "util/sync_out.h"

#include <cstdlib>
#include <mutex>

namespace Halvane {

std::ostream& operator<<(std::ostream& os, SyncCout sc) {
    static std::mutex m;
    if (sc == IO_LOCK) m.lock();
    if (sc == IO_UNLOCK) m.unlock();
    return os;
}

void exit_now(int status) {
    std::cout << IO_LOCK; // kept for good
    std::cout.flush();    // also flushes the debug log that shadows the console
    std::cerr.flush();
    std::_Exit(status);
}

} // namespace Halvane
