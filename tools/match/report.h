#ifndef HALVANE_TOOLS_MATCH_REPORT_H
#define HALVANE_TOOLS_MATCH_REPORT_H

// The lines that report a match's score, the same for a match as it runs, at its end and for
// shards added together.

#include <optional>
#include <string>

#include "tools/match/sprt.h"
#include "tools/match/stats.h"

namespace Halvane::Match {

// "Elo difference: +12.3 +/- 25.1 (95 %, pentanomial 1 2 3 4 5; from single games ...)".
std::string elo_line(const MatchScore& score);

// "Final: A vs B: W 3 D 4 L 1, Elo +12.3 +/- 25.1", with the sequential test when it runs.
std::string final_line(const std::string& name1, const std::string& name2, const MatchScore& score,
                       const std::optional<SprtBounds>& sprt);

} // namespace Halvane::Match

#endif // HALVANE_TOOLS_MATCH_REPORT_H
