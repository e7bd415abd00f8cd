#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "eval/score_mapping.h"

using namespace Halvane;

// The engine maps a network output in whole numbers, the trainer in floating point: both must
// land on the same score but for the engine's truncations.
TEST(ScoreMapping, EngineAndTrainerAgree) {
    struct Case {
        int output, scale, rule50;
    };
    const Case cases[] = {{0, 641, 0},      {400, 641, 0},    {-400, 900, 10}, {1234, 1100, 37},
                          {-5000, 700, 99}, {3000, 641, 100}, {3000, 641, 140}};
    for (const Case& c : cases) {
        const int64_t engine =
            Eval::fifty_move_damped(Eval::network_score(int64_t(c.output), c.scale), c.rule50);
        const float trainer =
            Eval::fifty_move_damped(Eval::network_score(float(c.output), c.scale), c.rule50);
        EXPECT_LE(std::abs(double(engine) - double(trainer)), 2.0)
            << c.output << " " << c.scale << " " << c.rule50;
    }
}

TEST(ScoreMapping, DampingEndsAtAHundredPlies) {
    EXPECT_EQ(Eval::fifty_move_damped(500, 0), 500);
    EXPECT_EQ(Eval::fifty_move_damped(500, 50), 250);
    EXPECT_EQ(Eval::fifty_move_damped(-500, 100), 0);
    EXPECT_EQ(Eval::fifty_move_damped(-500, 150), 0); // never flips the sign
}
