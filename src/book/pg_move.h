#ifndef HALVANE_BOOK_PG_MOVE_H
#define HALVANE_BOOK_PG_MOVE_H

// Polyglot move codes: destination in bits 0-5, origin in 6-11, promotion piece in 12-14
// (0 none, 1 knight ... 4 queen). Castling is written as the king taking its own rook, as the
// engine does, and en passant as the pawn's plain origin-destination move.

#include <cstdint>

#include "board/types.h"

namespace Halvane::Polyglot {

// The move of the list that the book move names, or MOVE_NONE when none does. Matching against
// legal moves is what keeps a corrupt entry from ever reaching do_move.
Move match_pg_move(uint16_t pgMove, const ExtMove* begin, const ExtMove* end);

} // namespace Halvane::Polyglot

#endif // HALVANE_BOOK_PG_MOVE_H
