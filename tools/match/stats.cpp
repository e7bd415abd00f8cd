#include "tools/match/stats.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace Halvane::Match {

namespace {

constexpr double Z95 = 1.959964;
constexpr double Infinite = std::numeric_limits<double>::infinity();

// Mean and variance of outcomes with the given points and counts, then the interval of the
// mean mapped to Elo.
template <size_t N>
EloEstimate estimate(const std::array<double, N>& points, const std::array<int, N>& counts) {
    double n = 0, sum = 0;
    for (size_t i = 0; i < N; ++i) n += counts[i], sum += counts[i] * points[i];
    if (n == 0) return {0, Infinite};
    const double mean = sum / n;
    // One outcome shows no spread at all, which says nothing of the error.
    if (n < 2) return {elo_of_score(mean), Infinite};
    double var = 0;
    for (size_t i = 0; i < N; ++i) var += counts[i] * (points[i] - mean) * (points[i] - mean);
    var /= n;
    const double spread = Z95 * std::sqrt(var / n);
    const double low = elo_of_score(mean - spread), high = elo_of_score(mean + spread);
    return {elo_of_score(mean), (high - low) / 2};
}

} // namespace

double elo_of_score(double score) {
    if (score <= 0) return -Infinite;
    if (score >= 1) return Infinite;
    // Adding zero turns the -0 of an even score into 0, which prints without a sign.
    return -400 * std::log10(1 / score - 1) + 0.0;
}

double MatchScore::score() const { return games() ? (wins + 0.5 * draws) / games() : 0.5; }

EloEstimate MatchScore::trinomial_elo() const {
    return estimate<3>({0, 0.5, 1}, {losses, draws, wins});
}

EloEstimate MatchScore::pentanomial_elo() const {
    int complete = 0;
    for (int p : pairs) complete += p;
    if (complete == 0) return trinomial_elo();
    // Points per game of each pair, so the mean is on the same scale as a single game's.
    return estimate<5>({0, 0.25, 0.5, 0.75, 1}, pairs);
}

std::string elo_text(const EloEstimate& e) {
    char text[64];
    if (std::isinf(e.elo))
        std::snprintf(text, sizeof text, "%sinf", e.elo < 0 ? "-" : "+");
    else if (std::isinf(e.error95) || std::isnan(e.error95))
        std::snprintf(text, sizeof text, "%+.1f +/- inf", e.elo);
    else
        std::snprintf(text, sizeof text, "%+.1f +/- %.1f", e.elo, e.error95);
    return text;
}

} // namespace Halvane::Match
