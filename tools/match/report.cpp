/*
 * Formats a MatchScore as single lines without a newline, which is left to the caller; the Elo
 * from the pair counts comes first in both.
 */
#include "tools/match/report.h"

#include <sstream>

namespace Halvane::Match {

std::string elo_line(const MatchScore& score) {
    const auto& p = score.pairs;
    std::ostringstream line;
    line << "Elo difference: " << elo_text(score.pentanomial_elo()) << " (95 %, pentanomial "
         << p[0] << ' ' << p[1] << ' ' << p[2] << ' ' << p[3] << ' ' << p[4]
         << "; from single games " << elo_text(score.trinomial_elo()) << ")";
    return line.str();
}

std::string final_line(const std::string& name1, const std::string& name2, const MatchScore& score,
                       const std::optional<SprtBounds>& sprt) {
    std::ostringstream line;
    line << "Final: " << name1 << " vs " << name2 << ": W " << score.wins << " D " << score.draws
         << " L " << score.losses << ", Elo " << elo_text(score.pentanomial_elo());
    // The test is worked out again from the pair counts, so no state of a running match is needed.
    if (sprt) line << ", " << sprt_text(sprt_status(score.pairs, *sprt), *sprt);
    return line.str();
}

} // namespace Halvane::Match
