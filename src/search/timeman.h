#ifndef HALVANE_SEARCH_TIMEMAN_H
#define HALVANE_SEARCH_TIMEMAN_H

// The time budget of one move: an optimum the iterations aim at and a hard maximum.

#include <chrono>
#include <cstdint>

#include "board/types.h"
#include "search/search.h"
#include "search/search_settings.h"

namespace Halvane {

using TimePoint = int64_t; // milliseconds

inline TimePoint now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class TimeManagement {
public:
    // In "nodestime" mode the limits are rewritten into nodes.
    void init(Search::LimitsType& limits, Color us, int ply, const TimeOptions& options);
    TimePoint optimum() const { return optimumTime; }
    TimePoint maximum() const { return maximumTime; }
    // Milliseconds on the clock since the search began.
    TimePoint clock_elapsed() const { return now() - startTime; }
    // In "nodestime" mode the nodes searched stand for the time used.
    bool counts_nodes() const { return countsNodes; }

    TimePoint startTime = 0;
    TimePoint optimumTime = 0;
    TimePoint maximumTime = 0;
    int64_t availableNodes = 0; // the game's node budget in "nodestime" mode
    bool countsNodes = false;
};

} // namespace Halvane

#endif // HALVANE_SEARCH_TIMEMAN_H
