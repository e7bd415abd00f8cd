#ifndef HALVANE_TOOLS_MATCH_SPRT_H
#define HALVANE_TOOLS_MATCH_SPRT_H

// The sequential probability ratio test of a match, on game pairs: H0 says the first engine is
// elo0 stronger than the second, H1 says elo1. Elo is logistic: a score s per game is
// -400 log10(1/s - 1) Elo. The log-likelihood ratio compares the most likely distributions of
// pair results (0, 0.5, 1, 1.5 or 2 points) that have the scores of H1 and H0.

#include <array>
#include <string>

namespace Halvane::Match {

struct SprtBounds {
    double elo0 = 0, elo1 = 5;
    double alpha = 0.05; // chance of accepting H1 when H0 holds
    double beta = 0.05;  // chance of accepting H0 when H1 holds
};

enum class SprtDecision { None, AcceptH0, AcceptH1 };

struct SprtStatus {
    double llr = 0;
    double lower = 0, upper = 0; // H0 is accepted at or below lower, H1 at or above upper
    SprtDecision decision = SprtDecision::None;
};

// Reads one "elo0=E0", "elo1=E1", "alpha=A" or "beta=B" into bounds; false with a reason.
bool read_sprt_setting(const std::string& text, SprtBounds& bounds, std::string& error);
// False with a reason unless elo0 < elo1 and alpha, beta and alpha + beta lie in (0, 1).
bool check_sprt_bounds(const SprtBounds& bounds, std::string& error);

// Pair counts by points as in MatchScore::pairs.
double sprt_llr(const std::array<int, 5>& pairs, const SprtBounds& bounds);
SprtStatus sprt_status(const std::array<int, 5>& pairs, const SprtBounds& bounds);

// "LLR 1.23 (-2.94, 2.94) [0, 5]", and ": H1 accepted" once decided.
std::string sprt_text(const SprtStatus& status, const SprtBounds& bounds);

} // namespace Halvane::Match

#endif // HALVANE_TOOLS_MATCH_SPRT_H
