#ifndef HALVANE_BOARD_NOTATION_H
#define HALVANE_BOARD_NOTATION_H

// Coordinate text of squares and moves, as the board print and perft write them, and the UCI
// text forms of moves, scores and win/draw/loss figures.

#include <string>

#include "board/types.h"

namespace Halvane {

inline std::string square_text(Square s) {
    return std::string{char('a' + file_of(s)), char('1' + rank_of(s))};
}

// Castling is stored as king takes rook; outside Chess960 it is written as the king's step.
inline std::string move_text(Move m, bool chess960) {
    if (m == MOVE_NONE) return "(none)";
    if (m == MOVE_NULL) return "0000";

    const Square from = from_sq(m);
    Square to = to_sq(m);
    if (type_of(m) == CASTLING && !chess960)
        to = make_square(to > from ? FILE_G : FILE_C, rank_of(from));

    std::string text = square_text(from) + square_text(to);
    if (type_of(m) == PROMOTION) text += " pnbrqk"[promotion_type(m)];
    return text;
}

class Position;

namespace UCI {

std::string square(Square s);
// "e2e4", "e7e8q"; castling as the king's two-square step unless in Chess960 mode.
std::string move(Move m, bool chess960);
// "cp N" in centipawns of an endgame pawn, or "mate N" in full moves.
std::string value(Value v);
// " wdl W D L" in per mille, from the win-rate model.
std::string wdl(Value v, int ply);
// Per mille chance of winning with score v at the given game ply.
int win_rate_model(Value v, int ply);

// The legal move written as str, or MOVE_NONE. A five-character text has its promotion letter
// lowered in place.
Move to_move(const Position& pos, std::string& str);

} // namespace UCI

} // namespace Halvane

#endif // HALVANE_BOARD_NOTATION_H
