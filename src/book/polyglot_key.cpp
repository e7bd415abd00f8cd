#include "book/polyglot_key.h"

#include "board/bitboard.h"
#include "board/position.h"
#include "book/polyglot_random.h"

namespace Halvane::Polyglot {

Key polyglot_key(const Position& pos) {
    Key key = 0;

    Bitboard occupied = pos.pieces();
    while (occupied) {
        const Square s = pop_lsb(occupied);
        const Piece pc = pos.piece_on(s);
        // Kinds alternate black, white: black pawn 0, white pawn 1, ... white king 11.
        const int kind = 2 * (type_of(pc) - PAWN) + (color_of(pc) == WHITE);
        key ^= PG[PgPieceBase + 64 * kind + s];
    }

    const CastlingRights rights[] = {WHITE_OO, WHITE_OOO, BLACK_OO, BLACK_OOO};
    for (int i = 0; i < 4; ++i)
        if (pos.can_castle(rights[i])) key ^= PG[PgCastlingBase + i];

    // The engine keeps an en-passant square only when a pawn can capture there, as the book
    // format requires.
    if (pos.ep_square() != SQ_NONE) key ^= PG[PgEnPassantBase + file_of(pos.ep_square())];

    if (pos.side_to_move() == WHITE) key ^= PG[PgTurn];

    return key;
}

} // namespace Halvane::Polyglot
