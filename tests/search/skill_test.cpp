#include <gtest/gtest.h>

#include "search/skill.h"

using namespace Halvane;

namespace {

Search::RootMoves scored(std::initializer_list<int> scores) {
    Search::RootMoves rms;
    int i = 1;
    for (int s : scores) {
        rms.emplace_back(make_move(SQ_A2, Square(SQ_A2 + 8 * i++)));
        rms.back().score = Value(s);
    }
    return rms;
}

} // namespace

TEST(Skill, LevelFromElo) {
    // e = ((elo - 1346.6) / 143.4)^(1 / 0.806); the fraction rounds up when it beats the draw.
    EXPECT_EQ(Skill(true, 1350, 20, 1023).level, 0);
    EXPECT_EQ(Skill(true, 2850, 20, 1023).level, 18);
    EXPECT_EQ(Skill(true, 2850, 20, 0).level, 19);
    EXPECT_EQ(Skill(true, 2000, 20, 1023).level, 6);
    EXPECT_EQ(Skill(true, 2000, 20, 0).level, 7);
    EXPECT_EQ(Skill(false, 2000, 20, 0).level, 20);
    EXPECT_FALSE(Skill(false, 1350, 20, 0).enabled());
    EXPECT_TRUE(Skill(false, 1350, 19, 0).enabled());
}

TEST(Skill, PicksAfterTheLevelPlusOneIteration) {
    Skill s(false, 1350, 0, 0);
    EXPECT_TRUE(s.time_to_pick(1));
    EXPECT_FALSE(s.time_to_pick(2));
}

TEST(Skill, OnlyMoveIsPicked) {
    Skill s(false, 1350, 0, 0);
    SkillRandom rng(42);
    const auto rms = scored({-500});
    EXPECT_EQ(s.pick_best(rms, 1, rng), rms[0].pv[0]);
}

TEST(Skill, WeakLevelsSometimesPlayWorseMovesStrongOnesRarely) {
    const auto rms = scored({100, 80, 60, 40});
    auto worse_picks = [&](int level) {
        SkillRandom rng(12345);
        int worse = 0;
        for (int i = 0; i < 2000; ++i) {
            Skill s(false, 1350, level, 0);
            worse += s.pick_best(rms, 4, rng) != rms[0].pv[0];
        }
        return worse;
    };
    const int weak = worse_picks(0), strong = worse_picks(19);
    EXPECT_GT(weak, 200);
    EXPECT_LT(strong, weak);
}

TEST(Skill, LaterLineScoringAboveTheFirstIsFavoured) {
    // With ranked roots the first line may score below a later one, so the score difference is
    // negative; the arithmetic must stay signed for the penalty to keep its meaning.
    const auto rms = scored({-31000, 31000});
    SkillRandom rng(3);
    int second = 0;
    for (int i = 0; i < 1000; ++i) {
        Skill s(false, 1350, 10, 0);
        second += s.pick_best(rms, 2, rng) == rms[1].pv[0];
    }
    EXPECT_GT(second, 650); // about 744 in expectation
}
