#include "book/pg_move.h"

namespace Halvane::Polyglot {

Move match_pg_move(uint16_t pgMove, const ExtMove* begin, const ExtMove* end) {
    const int fromTo = pgMove & 0xFFF;
    const int promotion = (pgMove >> 12) & 7;

    // Codes 5 to 7 and the spare top bit name no piece: the entry is corrupt.
    if (promotion > 4 || (pgMove & 0x8000)) return MOVE_NONE;

    for (const ExtMove* m = begin; m != end; ++m) {
        if (from_to(m->move) != fromTo) continue;
        if (type_of(m->move) == PROMOTION) {
            // A knight promotion has no promotion bits in its engine code, so a plain pawn move
            // to the last rank must not be taken for it.
            if (promotion && promotion_type(m->move) == PieceType(KNIGHT + promotion - 1))
                return m->move;
        } else if (!promotion)
            return m->move;
    }
    return MOVE_NONE;
}

} // namespace Halvane::Polyglot
