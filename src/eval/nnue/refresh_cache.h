#ifndef HALVANE_EVAL_NNUE_REFRESH_CACHE_H
#define HALVANE_EVAL_NNUE_REFRESH_CACHE_H

// The accumulator last computed for every king square and perspective, with the pieces it was
// computed from: a refresh then adds and removes only the pieces that differ, which in a search
// (the king returning to squares it stood on a few plies before) are few. Sums wrap the same way
// whatever the order of the rows, so the result is exactly that of a refresh from the biases.

#include <cstring>

#include "board/types.h"
#include "eval/nnue/nnue_architecture.h"

namespace Halvane::Eval::NNUE {

struct RefreshCache {
    struct alignas(CacheLineSize) Entry {
        int16_t accumulation[HalfDimensions];
        Bitboard pieces[COLOR_NB][KING]; // non-king pieces by colour and type (index 0 unused)
    };

    // Entries hold the biases over an empty board after this; id names the parameters.
    void reset(uint64_t id, const int16_t* biases) {
        for (auto& perKing : entries)
            for (Entry& e : perKing) {
                std::memcpy(e.accumulation, biases, sizeof(e.accumulation));
                std::memset(e.pieces, 0, sizeof(e.pieces));
            }
        transformerId = id;
    }

    Entry entries[SQUARE_NB][COLOR_NB];
    uint64_t transformerId; // 0 (as a thread's storage starts): never filled
};

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_REFRESH_CACHE_H
