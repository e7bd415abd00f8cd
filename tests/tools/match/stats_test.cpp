/*
 * Checks the match tool's Elo estimates, which come with a 95 % error from either single games or
 * game pairs, and the text made from them. The scores are filled in by hand, so no games are
 * played.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tools/match/stats.h"

using namespace Halvane::Match;

TEST(MatchStats, EloOfKnownScores) {
    EXPECT_DOUBLE_EQ(elo_of_score(0.5), 0);
    // The odds set the value: 400 * log10(0.75 / 0.25) = 190.85.
    EXPECT_NEAR(elo_of_score(0.75), 190.85, 0.01);
    EXPECT_NEAR(elo_of_score(0.25), -190.85, 0.01);
    EXPECT_TRUE(std::isinf(elo_of_score(1)));
    EXPECT_TRUE(std::isinf(elo_of_score(0)));
}

TEST(MatchStats, SwappingTheEnginesNegatesTheEstimate) {
    MatchScore a;
    a.wins = 30, a.draws = 50, a.losses = 20;
    a.pairs = {3, 8, 20, 12, 7};
    // Seen from the other side, wins and losses trade places and the pair counts run backwards.
    MatchScore b;
    b.wins = 20, b.draws = 50, b.losses = 30;
    b.pairs = {7, 12, 20, 8, 3};
    for (auto [ea, eb] : {std::pair{a.trinomial_elo(), b.trinomial_elo()},
                          std::pair{a.pentanomial_elo(), b.pentanomial_elo()}}) {
        EXPECT_NEAR(ea.elo, -eb.elo, 1e-9);
        EXPECT_NEAR(ea.error95, eb.error95, 1e-9);
        EXPECT_GT(ea.elo, 0);
    }
}

TEST(MatchStats, ErrorShrinksWithMoreGames) {
    MatchScore few;
    few.wins = 10, few.draws = 20, few.losses = 10;
    MatchScore many;
    many.wins = 100, many.draws = 200, many.losses = 100;
    EXPECT_NEAR(few.trinomial_elo().error95 / many.trinomial_elo().error95, std::sqrt(10.0), 0.05);
    // 40 games, 50 % with a quarter decisive on each side: about +/- 77 Elo.
    EXPECT_NEAR(few.trinomial_elo().error95, 77, 3);
}

TEST(MatchStats, PairsThatSplitShowNoNoise) {
    // Every opening won by White: the single games look random, the pairs are all even.
    MatchScore score;
    score.wins = 50, score.losses = 50;
    score.pairs = {0, 0, 50, 0, 0};
    EXPECT_DOUBLE_EQ(score.pentanomial_elo().elo, 0);
    EXPECT_DOUBLE_EQ(score.pentanomial_elo().error95, 0);
    // Without draws a game deviates 0.5 from the mean, so 100 games leave 1.96 * 0.5 / 10 = 0.098
    // in score, about 68 Elo.
    EXPECT_GT(score.trinomial_elo().error95, 60);
}

TEST(MatchStats, TextOfEstimates) {
    EXPECT_EQ(elo_text({12.34, 25.06}), "+12.3 +/- 25.1");
    EXPECT_EQ(elo_text({-5, INFINITY}), "-5.0 +/- inf");
    EXPECT_EQ(elo_text({-INFINITY, INFINITY}), "-inf");
    MatchScore none;
    EXPECT_EQ(elo_text(none.pentanomial_elo()), "+0.0 +/- inf");
    MatchScore onePair;
    onePair.wins = onePair.losses = 1;
    onePair.pairs[2] = 1;
    // One pair shows no spread to measure, so its error is infinite, not the zero that fifty equal
    // pairs give.
    EXPECT_EQ(elo_text(onePair.pentanomial_elo()), "+0.0 +/- inf");
}
