/*
 * Builds the text of a legal move from left to right: piece letter, origin hint, capture mark,
 * destination, promotion, then the check or mate sign. The origin hint comes from comparing the
 * move with the other legal moves. The last sign needs the move played on the caller's position,
 * which is then taken back.
 */
#include "tools/match/san.h"

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"

namespace Halvane::Match {

namespace {

// File, rank or both of the origin, when another piece of the same kind could go there too.
std::string disambiguation(const Position& pos, Move m) {
    const Square from = from_sq(m), to = to_sq(m);
    const Piece pc = pos.moved_piece(m);
    bool clash = false, sameFile = false, sameRank = false;
    // Going through legal moves leaves out pinned pieces, so they force no hint.
    for (const auto& other : MoveList<LEGAL>(pos)) {
        const Move o = other;
        if (o == m || to_sq(o) != to || pos.moved_piece(o) != pc || type_of(o) == CASTLING)
            continue;
        clash = true;
        sameFile |= file_of(from_sq(o)) == file_of(from);
        sameRank |= rank_of(from_sq(o)) == rank_of(from);
    }
    if (!clash) return "";
    const std::string square = square_text(from);
    // Knights on b1 and f3 give Nbd2; on b1 and b3 they share the file and give N1d2.
    if (!sameFile) return square.substr(0, 1);
    if (!sameRank) return square.substr(1, 1);
    return square;
}

} // namespace

std::string san(Position& pos, Move m) {
    std::string text;
    if (type_of(m) == CASTLING)
        text = to_sq(m) > from_sq(m) ? "O-O" : "O-O-O";
    else {
        const PieceType pt = type_of(pos.moved_piece(m));
        const bool capture = pos.capture(m);
        if (pt == PAWN) {
            if (capture) text = square_text(from_sq(m)).substr(0, 1) + "x";
        } else {
            text = std::string(1, " PNBRQK"[pt]) + disambiguation(pos, m);
            if (capture) text += "x";
        }
        text += square_text(to_sq(m));
        if (type_of(m) == PROMOTION) text += std::string("=") + " PNBRQK"[promotion_type(m)];
    }

    if (pos.gives_check(m)) {
        StateInfo st;
        pos.do_move(m, st, true);
        // The list now holds the opponent's replies: none, while in check, is mate.
        text += MoveList<LEGAL>(pos).size() ? "+" : "#";
        pos.undo_move(m);
    }
    return text;
}

} // namespace Halvane::Match
