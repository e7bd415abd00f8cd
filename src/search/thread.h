#ifndef HALVANE_SEARCH_THREAD_H
#define HALVANE_SEARCH_THREAD_H

// A search thread, as far as the board needs it: the owner of a position counts the moves
// made on it.

#include <atomic>
#include <cstdint>

#include "board/types.h"

namespace Halvane {

class Thread {
public:
    // Written only by the owning thread; read by others for reports.
    std::atomic<uint64_t> nodes{0};
};

// Warms the cache for the material entry that evaluation will read after a capture or a
// promotion. Nothing to warm until the thread owns material tables.
inline void prefetch_material(const Thread*, Key) {}

// Warms the transposition-table bucket a null move will look up. Nothing to warm until the
// table exists.
inline void prefetch_tt(Key) {}

} // namespace Halvane

#endif // HALVANE_SEARCH_THREAD_H
