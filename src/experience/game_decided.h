#ifndef HALVANE_EXPERIENCE_GAME_DECIDED_H
#define HALVANE_EXPERIENCE_GAME_DECIDED_H

// The game-decided test of learning.

#include "board/types.h"

namespace Halvane {

class Position;

namespace Utility {

// Whether the game is far enough gone (long, lopsided or few pieces left) to learn from it.
bool is_game_decided(const Position& pos, Value v);

} // namespace Utility

} // namespace Halvane

#endif // HALVANE_EXPERIENCE_GAME_DECIDED_H
