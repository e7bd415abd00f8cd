#ifndef HALVANE_TABLEBASES_TBPROBE_H
#define HALVANE_TABLEBASES_TBPROBE_H

// Endgame tablebases: win/draw/loss and distance-to-zero answers for small material.

#include <string>

namespace Halvane {

class Position;

namespace Tablebases {

enum WDLScore : int {
    WdlLoss = -2,        // loss
    WdlBlessedLoss = -1, // loss, but drawn under the fifty-move rule
    WdlDraw = 0,         // draw
    WdlCursedWin = 1,    // win, but drawn under the fifty-move rule
    WdlWin = 2,          // win
};

enum ProbeState : int {
    ProbeFailed = 0,      // the table is missing or could not be used
    ProbeOk = 1,          // success
    ProbeOtherSide = -1,  // the distance table holds the other side to move
    ProbeZeroingBest = 2, // the best move zeroes the fifty-move counter
};

// The distance to zero of a position whose best move zeroes the fifty-move counter.
inline int dtz_before_zeroing(WDLScore wdl) {
    return wdl == WdlWin           ? 1
           : wdl == WdlCursedWin   ? 101
           : wdl == WdlBlessedLoss ? -101
           : wdl == WdlLoss        ? -1
                                   : 0;
}

class TBTables;

// Probes of one engine's tables (tables.h). Both leave the position as they found it; on
// failure *result is ProbeFailed and the value 0.
WDLScore probe_wdl(const TBTables& tables, Position& pos, ProbeState* result);
int probe_dtz(const TBTables& tables, Position& pos, ProbeState* result);

// Words the board print uses for results and probe states.
const char* wdl_name(int wdl);
const char* probe_state_name(int state);

} // namespace Tablebases

} // namespace Halvane

#endif // HALVANE_TABLEBASES_TBPROBE_H
