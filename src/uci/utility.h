#ifndef HALVANE_UCI_UTILITY_H
#define HALVANE_UCI_UTILITY_H

// Paths of data files that live next to the program, and the game-decided test of learning.

#include <string>

#include "board/types.h"

namespace Halvane {

class Position;

namespace Utility {

// The directory of the program ("" when it was started without a "/" in its path).
extern std::string myFolder;

void init(const std::string& programPath);

// "'name'" or "\"name\"" without its quotes; anything else as it is.
std::string unquote(const std::string& s);

// A bare file name is taken relative to the program's directory.
std::string map_path(const std::string& path);

bool file_exists(const std::string& path);

// Whether the game is far enough gone (long, lopsided or few pieces left) to learn from it.
bool is_game_decided(const Position& pos, Value v);

} // namespace Utility

} // namespace Halvane

#endif // HALVANE_UCI_UTILITY_H
