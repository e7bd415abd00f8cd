#ifndef HALVANE_TOOLS_MATCH_COMBINE_H
#define HALVANE_TOOLS_MATCH_COMBINE_H

// Shards of one match, played apart (--first-pair, --pairs, --results), added into the result
// of the whole.

#include <string>
#include <utility>
#include <vector>

#include "tools/match/results_file.h"

namespace Halvane::Match {

struct Shard {
    std::string name; // the file it came from, for messages
    MatchResults results;
};

// Adds the shards into total. False with a reason naming the files when they are not shards
// of one match: engines, options, time controls, openings or seeds that differ; shards that
// overlap, leave pairs out (from pair 0 on) or never finished. Notes tell of shards that their
// own sequential test stopped early.
bool combine_shards(const std::vector<Shard>& shards, MatchResults& total, std::string& error,
                    std::vector<std::string>& notes);

} // namespace Halvane::Match

#endif // HALVANE_TOOLS_MATCH_COMBINE_H
