#include "tools/match/sprt.h"

#include <cmath>
#include <cstdio>

#include "tools/common/flags.h"

namespace Halvane::Match {

namespace {

// Score per game of each pair outcome.
constexpr std::array<double, 5> PairScore = {0, 0.25, 0.5, 0.75, 1};

// Added to every outcome's count, so that a hypothesis the observed outcomes alone cannot
// meet (all pairs won, and H0 says 50 %) still has a most likely distribution.
constexpr double PseudoCount = 1e-3;

double score_of_elo(double elo) { return 1 / (1 + std::pow(10.0, -elo / 400)); }

// The distribution closest to the observed frequencies f whose mean score is s:
// p_i = f_i / (1 + lambda (a_i - s)), lambda the root of sum f_i (a_i - s) / (1 + lambda
// (a_i - s)), which falls monotonically between the poles of the extreme outcomes.
std::array<double, 5> closest_distribution(const std::array<double, 5>& f, double s) {
    double low = -1 / (PairScore[4] - s), high = -1 / (PairScore[0] - s);
    for (int iteration = 0; iteration < 200; ++iteration) {
        const double lambda = (low + high) / 2;
        if (lambda == low || lambda == high) break;
        double g = 0;
        for (size_t i = 0; i < f.size(); ++i)
            g += f[i] * (PairScore[i] - s) / (1 + lambda * (PairScore[i] - s));
        (g > 0 ? low : high) = lambda;
    }
    const double lambda = (low + high) / 2;
    std::array<double, 5> p{};
    for (size_t i = 0; i < f.size(); ++i) p[i] = f[i] / (1 + lambda * (PairScore[i] - s));
    return p;
}

} // namespace

bool read_sprt_setting(const std::string& text, SprtBounds& bounds, std::string& error) {
    const auto eq = text.find('=');
    const std::string key = text.substr(0, eq);
    double* target = key == "elo0"    ? &bounds.elo0
                     : key == "elo1"  ? &bounds.elo1
                     : key == "alpha" ? &bounds.alpha
                     : key == "beta"  ? &bounds.beta
                                      : nullptr;
    if (eq == std::string::npos || !target) {
        error = "--sprt takes elo0=E0 elo1=E1 alpha=A beta=B, not '" + text + "'";
        return false;
    }
    // Elo beyond 2000 is a score within 1e-5 of all or nothing.
    const bool elo = key.rfind("elo", 0) == 0;
    return Common::read_flag("--sprt " + key, text.substr(eq + 1), elo ? -2000.0 : 0.0,
                             elo ? 2000.0 : 1.0, *target, error);
}

bool check_sprt_bounds(const SprtBounds& b, std::string& error) {
    if (!(b.elo0 < b.elo1))
        error = "--sprt needs elo0 below elo1";
    else if (!(b.alpha > 0 && b.beta > 0 && b.alpha + b.beta < 1))
        error = "--sprt needs alpha and beta above 0 and alpha + beta below 1";
    return error.empty();
}

double sprt_llr(const std::array<int, 5>& pairs, const SprtBounds& bounds) {
    double total = 0;
    for (int n : pairs) total += n + PseudoCount;
    std::array<double, 5> f{};
    for (size_t i = 0; i < f.size(); ++i) f[i] = (pairs[i] + PseudoCount) / total;
    const auto p0 = closest_distribution(f, score_of_elo(bounds.elo0));
    const auto p1 = closest_distribution(f, score_of_elo(bounds.elo1));
    double llr = 0;
    for (size_t i = 0; i < f.size(); ++i)
        if (pairs[i]) llr += pairs[i] * std::log(p1[i] / p0[i]);
    return llr;
}

SprtStatus sprt_status(const std::array<int, 5>& pairs, const SprtBounds& bounds) {
    SprtStatus status;
    status.llr = sprt_llr(pairs, bounds);
    status.lower = std::log(bounds.beta / (1 - bounds.alpha));
    status.upper = std::log((1 - bounds.beta) / bounds.alpha);
    status.decision = status.llr >= status.upper   ? SprtDecision::AcceptH1
                      : status.llr <= status.lower ? SprtDecision::AcceptH0
                                                   : SprtDecision::None;
    return status;
}

std::string sprt_text(const SprtStatus& s, const SprtBounds& b) {
    char text[160];
    // Adding zero turns a -0 into 0, which prints without a sign.
    std::snprintf(text, sizeof text, "LLR %.2f (%.2f, %.2f) [%g, %g]%s", s.llr + 0.0, s.lower,
                  s.upper, b.elo0, b.elo1,
                  s.decision == SprtDecision::AcceptH1   ? ": H1 accepted"
                  : s.decision == SprtDecision::AcceptH0 ? ": H0 accepted"
                                                         : "");
    return text;
}

} // namespace Halvane::Match
