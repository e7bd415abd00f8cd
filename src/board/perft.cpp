#include "board/perft.h"

#include <iostream>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "util/sync_out.h"

namespace Halvane {

// The last ply is counted by the length of the legal move list, without making the moves.
template <bool Root>
uint64_t perft(Position& pos, Depth depth, const std::atomic_bool* abort) {
    if (!Root && depth <= 1) return depth == 1 ? MoveList<LEGAL>(pos).size() : 1;

    StateInfo st;
    uint64_t nodes = 0;
    const bool leaf = depth == 2;

    for (const ExtMove& m : MoveList<LEGAL>(pos)) {
        uint64_t cnt;
        if (Root && depth <= 1)
            cnt = 1;
        else {
            pos.do_move(m, st);
            cnt = leaf ? MoveList<LEGAL>(pos).size() : perft<false>(pos, depth - 1, abort);
            pos.undo_move(m);
        }
        // A deep count runs for hours; checked once per move, which costs nothing beside it.
        if (abort && abort->load(std::memory_order_relaxed)) return nodes;
        nodes += cnt;

        if (Root) sync_cout << move_text(m, pos.is_chess960()) << ": " << cnt << sync_endl;
    }
    return nodes;
}

template uint64_t perft<true>(Position&, Depth, const std::atomic_bool*);
template uint64_t perft<false>(Position&, Depth, const std::atomic_bool*);

} // namespace Halvane
