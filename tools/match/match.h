#ifndef HALVANE_TOOLS_MATCH_MATCH_H
#define HALVANE_TOOLS_MATCH_MATCH_H

// A match: pairs of games on each opening with colours swapped, several at once.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tools/match/game.h"
#include "tools/match/results_file.h"
#include "tools/match/sprt.h"
#include "tools/match/stats.h"

namespace Halvane::Match {

struct MatchConfig {
    EngineConfig engines[2];
    TimeControl tc;
    int games = 2;
    int concurrency = 1;
    std::vector<Common::Opening> openings;
    std::string pgnPath; // none when empty
    int eloEvery = 10;   // games between Elo lines
    // Stops the match once the test decides; the games still running are abandoned.
    std::optional<SprtBounds> sprt;
    // Game 0 of this run is the first game of pair firstPair of the whole match: its opening,
    // its number in the progress lines and the PGN.
    int64_t firstPair = 0;
    // Rewritten after every game, marked finished at the end; none when empty.
    std::string resultsPath;
    // What the results file says of the openings and their seed.
    std::string openingsSource;
    uint64_t seed = 1;
};

// Describes the match for its results file, without a score yet.
MatchResults results_header(const MatchConfig& config);

// Plays the match, printing a line per game and the Elo now and then to progress, and
// returns the score from the first engine's side (without the games abandoned when the
// sequential test stopped the match). Game 2k and 2k+1 share opening k, the first
// engine White in the even one.
MatchScore run_match(const MatchConfig& config, std::ostream& progress);

} // namespace Halvane::Match

#endif // HALVANE_TOOLS_MATCH_MATCH_H
