#include "search/skill.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "search/timeman.h"

namespace Halvane {

Skill::Skill(bool limitStrength, int elo, double skillLevel, uint64_t roundingDraw) {
    double e = skillLevel;
    if (limitStrength)
        e = std::clamp(std::pow((elo - 1346.6) / 143.4, 1 / 0.806), 0.0, double(MaxLevel));

    // A fractional level rounds up with a probability equal to its fraction.
    const int whole = int(e);
    level = whole + ((e - whole) * 1024 > double(roundingDraw & 1023));
}

Skill Skill::from(const Search::Settings& settings) {
    SkillRandom rng{uint64_t(now())};
    return Skill(settings.limitStrength, settings.elo, settings.skillLevel, rng.rand64());
}

Move Skill::pick_best(const Search::RootMoves& rootMoves, size_t multiPV, SkillRandom& rng) {
    if (!multiPV) return best;

    // Signed 64-bit: with tablebase-ranked roots a later line may score above the first.
    const int64_t top = rootMoves[0].score;
    const int64_t delta = std::min(top - int64_t(rootMoves[multiPV - 1].score), int64_t(126));
    const int64_t weakness = 120 - 2 * level;
    // Lower than any sum, so that a line is picked even when every sum falls below -32001.
    int64_t maxScore = std::numeric_limits<int64_t>::min();

    for (size_t i = 0; i < multiPV; ++i) {
        const int64_t push =
            (weakness * (top - rootMoves[i].score) + delta * int64_t(rng.rand32() % weakness)) /
            128;

        const int64_t score = int64_t(rootMoves[i].score) + push;
        if (score >= maxScore) {
            maxScore = score;
            best = rootMoves[i].pv[0];
        }
    }

    return best;
}

} // namespace Halvane
