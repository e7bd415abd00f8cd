#ifndef HALVANE_TOOLS_COMMON_RULES_H
#define HALVANE_TOOLS_COMMON_RULES_H

// How the rules of chess end a game in a given position.

#include <string>

namespace Halvane {

class Position;

namespace Common {

enum class GameResult { None, WhiteWins, BlackWins, Draw };

struct Outcome {
    GameResult result = GameResult::None;
    std::string reason; // "White mates", "Draw by stalemate", ...
};

// The end the rules give the position, or GameResult::None while the game goes on.
// Repetitions are counted along the position's chain of state records, so the game's
// records must all be there.
Outcome rules_outcome(const Position& pos);

// Neither side can ever mate: bare kings, a lone minor piece, or bishops all on squares of
// one colour.
bool insufficient_material(const Position& pos);

// "1-0", "0-1", "1/2-1/2" or "*".
const char* result_text(GameResult result);

} // namespace Common

} // namespace Halvane

#endif // HALVANE_TOOLS_COMMON_RULES_H
