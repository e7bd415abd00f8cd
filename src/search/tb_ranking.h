#ifndef HALVANE_SEARCH_TB_RANKING_H
#define HALVANE_SEARCH_TB_RANKING_H

// Ranking the root moves by the tablebases before a search, and what the search may probe.

#include "search/search.h"
#include "tablebases/root.h"
#include "tablebases/tb_settings.h"

namespace Halvane {

class Position;

namespace Tablebases {

// Rewritten at every "go" by rank_root_moves, then only read by the search threads.
extern int Cardinality; // largest piece count the search probes (0: none)
extern int ProbeDepth;  // least remaining depth for a probe in the search
extern bool UseRule50;  // cursed wins and blessed losses count as draws
extern bool RootInTB;   // the root moves carry tablebase ranks and scores

// By distance to zero; false when a table is missing (ranks written so far mean nothing).
bool root_probe(Position& pos, Search::RootMoves& rootMoves, bool rule50);
// By win/draw/loss; false when a table is missing.
bool root_probe_wdl(Position& pos, Search::RootMoves& rootMoves, bool rule50);

// Copies the settings into the globals above and ranks the root when it is in the tables.
void rank_root_moves(Position& pos, Search::RootMoves& rootMoves, const Settings& settings);

} // namespace Tablebases

} // namespace Halvane

#endif // HALVANE_SEARCH_TB_RANKING_H
