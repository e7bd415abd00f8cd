#ifndef HALVANE_BOARD_PERFT_H
#define HALVANE_BOARD_PERFT_H

// Counting move paths, the move generator's acceptance test.

#include <atomic>
#include <cstdint>

#include "board/types.h"

namespace Halvane {

class Position;

// Leaf nodes at the given depth. The root form also prints "move: count" for every root move.
// Once `abort` is set the count gives up: it returns a partial total and prints no more lines.
template <bool Root>
uint64_t perft(Position& pos, Depth depth, const std::atomic_bool* abort = nullptr);

} // namespace Halvane

#endif // HALVANE_BOARD_PERFT_H
