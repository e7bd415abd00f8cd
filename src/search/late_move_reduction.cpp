/*
 * Fills each pool's table with scaled logarithms, so a product of two entries grows slowly with
 * depth and move number.
 */
#include "search/late_move_reduction.h"

#include <cmath>

namespace Halvane::Search {

void ReductionTable::init(size_t threadCount) {
    using namespace Tuning;
    const double scale = ReductionScale + ReductionPerLogThreads * std::log(double(threadCount));
    for (int i = 1; i < MaxMoves; ++i)
        table[i] = int(scale * std::log(i + ReductionMoveLogShare * std::log(i)));
}

} // namespace Halvane::Search
