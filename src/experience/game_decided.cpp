#include "experience/game_decided.h"

#include <cstdlib>

#include "board/bitboard.h"
#include "board/position.h"

namespace Halvane::Utility {

bool is_game_decided(const Position& pos, Value v) {
    if (pos.game_ply() > 200) return true;

    if (v != VALUE_NONE) {
        if (std::abs(v) > 520) return true;
        // Deliberately v, not |v|: late in the game, anything short of an edge counts as decided.
        if (v <= 51 && pos.game_ply() > 120) return true;
    }

    return popcount(pos.pieces()) < 9;
}

} // namespace Halvane::Utility
