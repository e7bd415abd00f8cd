#ifndef HALVANE_TOOLS_MATCH_SAN_H
#define HALVANE_TOOLS_MATCH_SAN_H

// Standard algebraic notation, as PGN files write moves.

#include <string>

#include "board/types.h"

namespace Halvane {

class Position;

namespace Match {

// The legal move m of pos in SAN ("Nbd7", "exd6", "e8=Q+", "O-O-O#"). The position is left
// as it was.
std::string san(Position& pos, Move m);

} // namespace Match

} // namespace Halvane

#endif // HALVANE_TOOLS_MATCH_SAN_H
