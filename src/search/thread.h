#ifndef HALVANE_SEARCH_THREAD_H
#define HALVANE_SEARCH_THREAD_H

// A search thread, as far as the board and the evaluation need it: the owner of a position
// counts the moves made on it and holds the evaluation's caches.

#include <atomic>
#include <cstdint>

#include "board/types.h"
#include "eval/material.h"
#include "eval/pawns.h"

namespace Halvane {

class Thread {
public:
    // Written only by the owning thread; read by others for reports.
    std::atomic<uint64_t> nodes{0};

    // Private to the thread, so that evaluation takes no locks.
    Pawns::Table pawnTable;
    Material::Table materialTable;

    // Added to every classical evaluation from White's side; zero outside a search.
    Score contempt = SCORE_ZERO;
};

// Warms the cache for the material entry that evaluation will read after a capture or a
// promotion.
inline void prefetch_material(const Thread* th, Key key) {
    if (th) __builtin_prefetch(th->materialTable[key]);
}

// Warms the transposition-table bucket a null move will look up. Nothing to warm until the
// table exists.
inline void prefetch_tt(Key) {}

} // namespace Halvane

#endif // HALVANE_SEARCH_THREAD_H
