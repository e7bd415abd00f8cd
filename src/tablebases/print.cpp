#include "tablebases/print.h"

#include <iomanip>
#include <ostream>

#include "board/bitboard.h"
#include "board/position.h"
#include "tablebases/tables.h"
#include "tablebases/tbprobe.h"

namespace Halvane::Tablebases {

void print_tablebase_lines(std::ostream& os, const TBTables& tables, const Position& pos) {
    if (popcount(pos.pieces()) > tables.max_cardinality() || pos.can_castle(ANY_CASTLING)) return;

    // A copy with no owning thread: probing makes moves, and the printed position may be a
    // search thread's.
    StateInfo st;
    Position copy;
    copy.set(pos.fen(), pos.is_chess960(), &st, nullptr);

    ProbeState wdlState, dtzState;
    WDLScore wdl = probe_wdl(tables, copy, &wdlState);
    int dtz = probe_dtz(tables, copy, &dtzState);

    os << "\nTablebases WDL: " << std::setw(4) << wdl_name(wdl) << " ("
       << probe_state_name(wdlState) << ")"
       << "\nTablebases DTZ: " << std::setw(4) << dtz << " (" << probe_state_name(dtzState) << ")";
}

} // namespace Halvane::Tablebases
