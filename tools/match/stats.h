#ifndef HALVANE_TOOLS_MATCH_STATS_H
#define HALVANE_TOOLS_MATCH_STATS_H

// The score of a match from the first engine's side, and the Elo difference it suggests.

#include <array>
#include <string>

namespace Halvane::Match {

struct EloEstimate {
    double elo = 0;     // of the first engine over the second
    double error95 = 0; // half the width of the 95 % interval; infinite when unknown
};

struct MatchScore {
    int wins = 0, draws = 0, losses = 0;
    // Pairs of games on one opening with colours swapped, by points scored in them:
    // 0, 0.5, 1, 1.5 and 2.
    std::array<int, 5> pairs{};

    int games() const { return wins + draws + losses; }
    double score() const; // points per game, 0.5 when no game was played

    // From the spread of single game results (wins, draws and losses).
    EloEstimate trinomial_elo() const;
    // From the spread of pair results, which the colours and the opening's bias do not
    // inflate; falls back on single games while no pair is complete.
    EloEstimate pentanomial_elo() const;
};

// Elo difference of a points-per-game score: -400 log10(1/score - 1).
double elo_of_score(double score);

// "+12.3 +/- 25.1", "inf" where the score is all or nothing.
std::string elo_text(const EloEstimate& estimate);

} // namespace Halvane::Match

#endif // HALVANE_TOOLS_MATCH_STATS_H
