#ifndef HALVANE_TOOLS_MATCH_RESULTS_FILE_H
#define HALVANE_TOOLS_MATCH_RESULTS_FILE_H

// A match's result as JSON (--results FILE): what was played, by whom and how, and the score.
// Shards of one match differ only in their range of pairs and their score.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/openings.h"
#include "tools/match/stats.h"
#include "tools/match/uci_engine.h"

namespace Halvane::Match {

struct MatchResults {
    EngineConfig engines[2];
    std::string tc; // "10+0.1"
    int64_t timeMarginMs = 0;
    std::string openingsSource;   // "file a.epd", "book b.bin, 8 plies", "built-in"
    std::string openingsIdentity; // equal for the same openings: "50 openings, hash ..."
    uint64_t seed = 1;
    int64_t firstPair = 0, pairs = 0; // the pairs asked for: firstPair to firstPair + pairs - 1
    bool finished = false;            // false while the match runs, or if it never ended
    std::string stopped;              // the test's decision when it ended the match early
    MatchScore score;
};

// "50 openings, hash 0123456789abcdef": the same text for the same list.
std::string openings_identity(const std::vector<Common::Opening>& openings);

std::string results_json(const MatchResults& results);
// False with a reason naming the field for text that is not such a file.
bool parse_results(const std::string& text, MatchResults& results, std::string& error);

// Replaces the file at once (written beside it, then renamed), so a reader never sees half.
bool write_results(const std::string& path, const MatchResults& results, std::string& error);
bool read_results(const std::string& path, MatchResults& results, std::string& error);

} // namespace Halvane::Match

#endif // HALVANE_TOOLS_MATCH_RESULTS_FILE_H
