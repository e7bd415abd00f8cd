#ifndef HALVANE_TABLEBASES_ROOT_H
#define HALVANE_TABLEBASES_ROOT_H

// Ranking the root moves by the tablebases before a search, and what the search may probe.

#include "board/types.h"
#include "search/search.h"
#include "tablebases/tb_settings.h"

namespace Halvane {

class Position;

namespace Tablebases {

// Rewritten at every "go" by rank_root_moves, then only read by the search threads.
extern int Cardinality; // largest piece count the search probes (0: none)
extern int ProbeDepth;  // least remaining depth for a probe in the search
extern bool UseRule50;  // cursed wins and blessed losses count as draws
extern bool RootInTB;   // the root moves carry tablebase ranks and scores

constexpr int MaxRank = 1000;                  // a sure win within the fifty-move rule
constexpr Value TbWinScore = MateInMaxPly - 1; // the score shown for a sure win

// By distance to zero; false when a table is missing (ranks written so far mean nothing).
bool root_probe(Position& pos, Search::RootMoves& rootMoves, bool rule50);
// By win/draw/loss; false when a table is missing.
bool root_probe_wdl(Position& pos, Search::RootMoves& rootMoves, bool rule50);

// Copies the settings into the globals above and ranks the root when it is in the tables.
void rank_root_moves(Position& pos, Search::RootMoves& rootMoves, const Settings& settings);

// The rank of a root move whose distance to zero (after it) is dtz, at the given fifty-move
// counter, and the score shown for a rank; bound is the least rank shown as a sure win.
int dtz_rank(int dtz, int rule50, bool repeated);
Value rank_score(int rank, int bound);

} // namespace Tablebases

} // namespace Halvane

#endif // HALVANE_TABLEBASES_ROOT_H
