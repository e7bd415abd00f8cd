#ifndef HALVANE_SEARCH_SKILL_H
#define HALVANE_SEARCH_SKILL_H

// Playing weaker on request: pick among several lines with a random, level-dependent penalty.

#include <cstdint>

#include "board/types.h"
#include "search/search.h"
#include "search/search_settings.h"

namespace Halvane {

// The xorshift generator of the strength limit.
class SkillRandom {
public:
    explicit SkillRandom(uint64_t seed) : s(seed) {}
    uint64_t rand64() {
        s ^= s >> 12, s ^= s << 25, s ^= s >> 27;
        return s * 2685821657736338717ULL;
    }
    uint32_t rand32() { return uint32_t(rand64()); }

private:
    uint64_t s;
};

struct Skill {
    static constexpr int MaxLevel = 20;

    // From "UCI_LimitStrength", "UCI_Elo" and "Skill Level"; `roundingDraw` decides whether a
    // fractional level rounds up.
    Skill(bool limitStrength, int elo, double skillLevel, uint64_t roundingDraw);
    // With a fresh random draw.
    static Skill from(const Search::Settings& settings);

    bool enabled() const { return level < MaxLevel; }
    bool time_to_pick(Depth depth) const { return depth == 1 + level; }
    Move pick_best(const Search::RootMoves& rootMoves, size_t multiPV, SkillRandom& rng);

    int level;
    Move best = MOVE_NONE;
};

} // namespace Halvane

#endif // HALVANE_SEARCH_SKILL_H
