#ifndef HALVANE_BOOK_POLYGLOT_RANDOM_H
#define HALVANE_BOOK_POLYGLOT_RANDOM_H

#include "board/types.h"

namespace Halvane::Polyglot {

// Layout of the key table: 12 piece kinds x 64 squares, then the four castling rights, the eight
// en-passant files and the side to move.
constexpr int PgPieceBase = 0;
constexpr int PgCastlingBase = 768;
constexpr int PgEnPassantBase = 772;
constexpr int PgTurn = 780;
constexpr int PgRandomCount = 781;

extern const Key PG[PgRandomCount];

} // namespace Halvane::Polyglot

#endif // HALVANE_BOOK_POLYGLOT_RANDOM_H
