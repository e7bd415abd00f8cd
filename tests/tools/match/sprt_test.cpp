#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tools/match/sprt.h"

using namespace Halvane::Match;

namespace {

using Pairs = std::array<int, 5>;

// Adds pairs of the given kind one at a time until the test decides; the number of pairs it
// took, or -1 if it had not decided after the limit.
template <typename NextPair>
int pairs_to_decision(const SprtBounds& bounds, NextPair next, SprtDecision& decision,
                      int limit = 100000) {
    Pairs pairs{};
    for (int n = 1; n <= limit; ++n) {
        pairs[size_t(next())]++;
        decision = sprt_status(pairs, bounds).decision;
        if (decision != SprtDecision::None) return n;
    }
    return -1;
}

// A scorer whose single games end 2 (win), 1 (draw) or 0 points with the given chances; a
// pair adds two games.
struct SeededScorer {
    std::mt19937_64 rng;
    double win, draw;
    int game() {
        // The generator's raw output is the same everywhere; a distribution's need not be.
        const double u = double(rng() >> 11) / double(1ULL << 53);
        return u < win ? 2 : u < win + draw ? 1 : 0;
    }
    int operator()() { return game() + game(); }
};

} // namespace

TEST(Sprt, BoundsFollowFromAlphaAndBeta) {
    const SprtStatus s = sprt_status({}, {0, 5, 0.05, 0.05});
    EXPECT_NEAR(s.lower, -2.944, 1e-3);
    EXPECT_NEAR(s.upper, 2.944, 1e-3);
    EXPECT_EQ(s.llr, 0);
    EXPECT_EQ(s.decision, SprtDecision::None);
    const SprtStatus t = sprt_status({}, {0, 5, 0.1, 0.01});
    EXPECT_NEAR(t.lower, std::log(0.01 / 0.9), 1e-12);
    EXPECT_NEAR(t.upper, std::log(0.99 / 0.1), 1e-12);
}

TEST(Sprt, ScriptedOutcomesStopOnTheirSide) {
    struct Case {
        const char* what;
        int pairPoints; // every pair scores this
        SprtBounds bounds;
        SprtDecision expected;
    };
    const Case cases[] = {
        {"always wins", 4, {0, 5}, SprtDecision::AcceptH1},
        {"always loses", 0, {0, 5}, SprtDecision::AcceptH0},
        {"always draws, H1 is above", 2, {0, 5}, SprtDecision::AcceptH0},
        {"always draws, H1 is even", 2, {-5, 0}, SprtDecision::AcceptH1},
        {"always splits its pairs", 2, {0, 5}, SprtDecision::AcceptH0},
        {"wins a pair by half a point", 3, {0, 100}, SprtDecision::AcceptH1},
    };
    for (const Case& c : cases) {
        SprtDecision decision = SprtDecision::None;
        const int n = pairs_to_decision(
            c.bounds, [&] { return c.pairPoints; }, decision);
        EXPECT_GT(n, 0) << c.what;
        EXPECT_EQ(decision, c.expected) << c.what << " after " << n << " pairs";
    }
}

TEST(Sprt, WideBoundsDecideSoonerThanNarrowOnes) {
    SprtDecision decision;
    const int narrow = pairs_to_decision(
        {0, 5}, [] { return 4; }, decision);
    const int wide = pairs_to_decision(
        {0, 100}, [] { return 4; }, decision);
    EXPECT_LT(wide, 20);
    EXPECT_GT(narrow, 5 * wide);
}

TEST(Sprt, SeededScorersAreJudgedRight) {
    struct Case {
        double win, draw;
        SprtDecision expected;
    };
    // 55 % (about +35 Elo) and 45 %, tested for [0, 10].
    const Case cases[] = {{0.35, 0.40, SprtDecision::AcceptH1},
                          {0.25, 0.40, SprtDecision::AcceptH0}};
    for (const Case& c : cases)
        for (uint64_t seed = 1; seed <= 10; ++seed) {
            SeededScorer scorer{std::mt19937_64(seed), c.win, c.draw};
            SprtDecision decision = SprtDecision::None;
            const int n = pairs_to_decision({0, 10}, scorer, decision);
            EXPECT_EQ(decision, c.expected) << "win " << c.win << " seed " << seed;
            // About 35 Elo from a test of 10: a few hundred pairs, not thousands.
            EXPECT_GT(n, 20);
            EXPECT_LT(n, 3000);
        }
}

TEST(Sprt, SwappingTheEnginesAndTheHypothesesNegatesTheRatio) {
    const Pairs a = {12, 80, 150, 95, 20};
    const Pairs mirrored = {20, 95, 150, 80, 12};
    EXPECT_NEAR(sprt_llr(a, {0, 5}), -sprt_llr(mirrored, {-5, 0}), 1e-9);
    EXPECT_GT(sprt_llr(a, {0, 5}), 0);
}

TEST(Sprt, MatchesTheNormalApproximationOnManyPairs) {
    // With many pairs and close hypotheses the ratio is N (s1 - s0) (2m - s0 - s1) / (2 var),
    // m and var the mean and variance of the pair score per game.
    const Pairs pairs = {300, 2000, 4000, 2300, 400};
    const std::array<double, 5> score = {0, 0.25, 0.5, 0.75, 1};
    double n = 0, mean = 0, var = 0;
    for (size_t i = 0; i < 5; ++i) n += pairs[i], mean += pairs[i] * score[i];
    mean /= n;
    for (size_t i = 0; i < 5; ++i) var += pairs[i] * (score[i] - mean) * (score[i] - mean);
    var /= n;
    const auto s = [](double elo) { return 1 / (1 + std::pow(10.0, -elo / 400)); };
    const double s0 = s(0), s1 = s(5);
    const double approx = n * (s1 - s0) * (2 * mean - s0 - s1) / (2 * var);
    EXPECT_GT(approx, 3);
    EXPECT_NEAR(sprt_llr(pairs, {0, 5}), approx, 0.02 * approx);
}

TEST(Sprt, ReadsItsSettingsAndRefusesBadOnes) {
    SprtBounds b;
    std::string error;
    for (const char* setting : {"elo0=-1.5", "elo1=3", "alpha=0.1", "beta=0.02"})
        EXPECT_TRUE(read_sprt_setting(setting, b, error)) << setting << ": " << error;
    EXPECT_EQ(b.elo0, -1.5);
    EXPECT_EQ(b.elo1, 3);
    EXPECT_EQ(b.alpha, 0.1);
    EXPECT_EQ(b.beta, 0.02);
    EXPECT_TRUE(check_sprt_bounds(b, error)) << error;

    for (const char* bad : {"elo2=1", "elo0", "elo0=", "elo0=x", "elo0=nan", "alpha=1e999"}) {
        error.clear();
        EXPECT_FALSE(read_sprt_setting(bad, b, error)) << bad;
        EXPECT_NE(error.find("--sprt"), std::string::npos) << error;
    }
    const SprtBounds refused[] = {{5, 0}, {0, 0}, {0, 5, 0, 0.05}, {0, 5, 0.6, 0.5}};
    for (const SprtBounds& r : refused) {
        error.clear();
        EXPECT_FALSE(check_sprt_bounds(r, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(Sprt, TextShowsRatioBoundsAndDecision) {
    const SprtBounds b{0, 5};
    EXPECT_EQ(sprt_text(sprt_status({}, b), b), "LLR 0.00 (-2.94, 2.94) [0, 5]");
    Pairs won{};
    won[4] = 1000;
    EXPECT_NE(sprt_text(sprt_status(won, b), b).find(": H1 accepted"), std::string::npos);
}
