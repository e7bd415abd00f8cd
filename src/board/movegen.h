#ifndef HALVANE_BOARD_MOVEGEN_H
#define HALVANE_BOARD_MOVEGEN_H

// Move generation by kind. The order of the moves is fixed: consumers such as perft output
// and root move lists depend on it.

#include <algorithm>
#include <cstddef>

#include "board/types.h"

namespace Halvane {

class Position;

// Writes the moves of the given kind from 'moveList' on and returns the end. EVASIONS only
// in check; CAPTURES, QUIETS, QUIET_CHECKS and NON_EVASIONS only out of check.
template <GenType>
ExtMove* generate(const Position& pos, ExtMove* moveList);

// The moves of a position in a list of its own, legal ones unless asked otherwise.
template <GenType T>
struct MoveList {
    explicit MoveList(const Position& pos) : last(generate<T>(pos, moveList)) {}

    const ExtMove* begin() const { return moveList; }
    const ExtMove* end() const { return last; }
    size_t size() const { return size_t(last - moveList); }
    bool contains(Move move) const { return std::find(begin(), end(), move) != end(); }

private:
    ExtMove moveList[MaxMoves];
    ExtMove* last;
};

} // namespace Halvane

#endif // HALVANE_BOARD_MOVEGEN_H
