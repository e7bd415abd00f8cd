#include "search/timeman.h"

#include <algorithm>
#include <cmath>

#include "search/search_tuning.h"

namespace Halvane {

using namespace Search::Tuning;

void TimeManagement::init(Search::LimitsType& limits, Color us, int ply,
                          const TimeOptions& options) {
    const TimePoint moveOverhead = options.moveOverhead;

    // Absurd clocks from the console must not overflow the arithmetic below, in nodes either;
    // 2^32 ms are seven weeks.
    constexpr TimePoint ClockLimit = TimePoint(1) << 32;
    limits.time[us] = std::clamp(limits.time[us], -ClockLimit, ClockLimit);
    limits.inc[us] = std::clamp(limits.inc[us], -ClockLimit, ClockLimit);

    // Nodes stand for milliseconds: the game gets a node budget that its moves use up. Only a
    // search on a clock takes part; an analysis would otherwise inherit, and spend, that budget.
    if (options.nodesTime && limits.uses_time_control()) {
        if (!availableNodes) availableNodes = options.nodesTime * limits.time[us];
        limits.time[us] = availableNodes;
        limits.inc[us] *= options.nodesTime;
        limits.nodesPerMs = options.nodesTime;
    }

    startTime = limits.startTime;
    countsNodes = limits.nodesPerMs != 0;

    // A negative count is as meaningless as one above 50.
    const int mtg = limits.movesToGo > 0 && limits.movesToGo < DefaultMovesToGo ? limits.movesToGo
                                                                                : DefaultMovesToGo;

    TimePoint timeLeft = std::max(TimePoint(1), limits.time[us] + limits.inc[us] * (mtg - 1) -
                                                    moveOverhead * (OverheadMoves + mtg));
    timeLeft = options.slowMover * timeLeft / 100;

    double optScale, maxScale;
    if (!limits.movesToGo) {
        optScale =
            std::min(SuddenDeathOptimumBase +
                         std::sqrt(ply + SuddenDeathOptimumPlyShift) * SuddenDeathOptimumPerRootPly,
                     SuddenDeathOptimumClockShare * double(limits.time[us]) / double(timeLeft));
        maxScale = std::min(SuddenDeathMaxScaleLimit,
                            SuddenDeathMaxScaleBase + ply / SuddenDeathMaxScalePlies);
    } else {
        optScale = std::min((MovesToGoOptimumBase + ply / MovesToGoOptimumPlies) / mtg,
                            MovesToGoOptimumClockShare * double(limits.time[us]) / timeLeft);
        maxScale = std::min(MovesToGoMaxScaleLimit,
                            MovesToGoMaxScaleBase + MovesToGoMaxScalePerMove * mtg);
    }

    optimumTime = std::max(TimePoint(options.minThinkingTime), TimePoint(optScale * timeLeft));
    maximumTime =
        TimePoint(std::min(MaximumClockShare * double(limits.time[us]) - double(moveOverhead),
                           maxScale * double(optimumTime)));

    if (options.ponder) optimumTime += optimumTime / PonderOptimumDivisor;
}

} // namespace Halvane
