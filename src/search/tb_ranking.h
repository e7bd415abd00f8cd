#ifndef HALVANE_SEARCH_TB_RANKING_H
#define HALVANE_SEARCH_TB_RANKING_H

// Ranking the root moves by the tablebases before a search, and what the search may probe.

#include "search/search.h"
#include "tablebases/root.h"
#include "tablebases/tb_settings.h"

namespace Halvane {

class Position;

namespace Tablebases {

class TBTables;

// What one search may probe: set by rank_root_moves at every "go", then only read by the
// search threads.
struct SearchProbes {
    const TBTables* tables = nullptr;
    int cardinality = 0;   // largest piece count the search probes (0: none)
    int probeDepth = 0;    // least remaining depth for a probe in the search
    bool useRule50 = true; // cursed wins and blessed losses count as draws
    bool rootInTB = false; // the root moves carry tablebase ranks and scores
};

// By distance to zero; false when a table is missing (ranks written so far mean nothing).
bool root_probe(const TBTables& tables, Position& pos, Search::RootMoves& rootMoves, bool rule50);
// By win/draw/loss; false when a table is missing.
bool root_probe_wdl(const TBTables& tables, Position& pos, Search::RootMoves& rootMoves,
                    bool rule50);

// Ranks the root when it is in the tables (none: null) and says what the search may probe.
SearchProbes rank_root_moves(const TBTables* tables, Position& pos, Search::RootMoves& rootMoves,
                             const Settings& settings);

} // namespace Tablebases

} // namespace Halvane

#endif // HALVANE_SEARCH_TB_RANKING_H
