#ifndef HALVANE_EVAL_CONTEXT_H
#define HALVANE_EVAL_CONTEXT_H

// What evaluation keeps between positions. A search thread is one; the "eval" command, the
// trainer and the data generator own one of their own and evaluate without any thread.

#include <atomic>
#include <cstdint>

#include "board/types.h"
#include "eval/material.h"
#include "eval/pawns.h"

namespace Halvane::Eval {

struct Context {
    // Private to the owner, so that evaluation takes no locks.
    Pawns::Table pawnTable;
    Material::Table materialTable;
    // Added to every classical evaluation from White's side; zero outside a search.
    Score contempt = SCORE_ZERO;
    // The owner's node count; it samples which moderately unbalanced positions skip the network.
    // Other threads read it for the search totals.
    std::atomic<uint64_t> nodes{0};
};

} // namespace Halvane::Eval

#endif // HALVANE_EVAL_CONTEXT_H
