#ifndef HALVANE_BOARD_SAN_H
#define HALVANE_BOARD_SAN_H

// Reading moves in standard algebraic notation, as game files write them.

#include <string_view>

#include "board/types.h"

namespace Halvane {

class Position;

namespace SAN {

enum class Match {
    Found,      // exactly one legal move fits
    Unreadable, // the text is not a move in algebraic notation
    NoMove,     // no legal move fits
    Ambiguous   // more than one legal move fits
};

// The legal move of pos that text names: "e4", "exd5", "Nbd7", "R1e2", "Qh4xe1", "e8=Q",
// "e8Q", "O-O", "0-0-0" (in Chess960 the castling with the rook on that side), with check or
// mate marks and annotation glyphs ("+", "#", "!", "?") after it. A capture mark must name a
// capture; a promotion must name its piece. `move` is set only when the result is Found.
Match parse(const Position& pos, std::string_view text, Move& move);

} // namespace SAN

} // namespace Halvane

#endif // HALVANE_BOARD_SAN_H
