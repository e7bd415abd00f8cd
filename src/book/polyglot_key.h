#ifndef HALVANE_BOOK_POLYGLOT_KEY_H
#define HALVANE_BOOK_POLYGLOT_KEY_H

#include "board/types.h"

namespace Halvane {

class Position;

namespace Polyglot {

// The position's key in Polyglot books; unrelated to the engine's own Zobrist key.
Key polyglot_key(const Position& pos);

} // namespace Polyglot
} // namespace Halvane

#endif // HALVANE_BOOK_POLYGLOT_KEY_H
