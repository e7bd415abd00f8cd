// The parts of the book that look at the position.

#include "board/movegen.h"
#include "board/position.h"
#include "book/pg_move.h"
#include "book/polybook.h"
#include "book/polyglot_key.h"

namespace Halvane {

Move PolyBook::polyglot_to_move(const Position& pos, uint16_t pgMove) const {
    const MoveList<LEGAL> legal(pos);
    return Polyglot::match_pg_move(pgMove, legal.begin(), legal.end());
}

bool PolyBook::check_draw(Position& pos, Move move) const {
    StateInfo st;
    pos.do_move(move, st);
    const bool draw = pos.is_draw(pos.game_ply());
    pos.undo_move(move);
    return draw;
}

Move PolyBook::probe(Position& pos, bool pickBest) {
    if (!enabled) return MOVE_NONE;

    const int count = find_first_key(Polyglot::polyglot_key(pos));
    if (count <= 0) return MOVE_NONE;

    const int chosen = pickBest || count == 1 ? bestIndex : randomIndex;
    Move move = polyglot_to_move(pos, entries[chosen].move);
    if (move == MOVE_NONE) return MOVE_NONE;

    // A lone entry is played even into a draw: there is nothing else the book knows.
    if (count == 1 || !check_draw(pos, move)) return move;

    const int alternative = chosen == firstIndex ? firstIndex + 1 : firstIndex;
    move = polyglot_to_move(pos, entries[alternative].move);
    return move != MOVE_NONE && !check_draw(pos, move) ? move : MOVE_NONE;
}

} // namespace Halvane
