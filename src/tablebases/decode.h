#ifndef HALVANE_TABLEBASES_DECODE_H
#define HALVANE_TABLEBASES_DECODE_H

// From a position to its index in a mapped table, and from the index to the stored value.

#include <cstdint>

#include "tablebases/tables.h"
#include "tablebases/tbprobe.h"

namespace Halvane {

class Position;

namespace Tablebases {

// The value stored at idx, or -1 when the part's data turns out to be damaged.
int decompress_pairs(const PairsData& d, uint64_t idx);

// The distance in plies from a stored value of a distance table.
int map_score(const TBTable& table, int file, int value, WDLScore wdl);

// Looks the position up in a mapped table; sets *result to ProbeFailed on damaged data and to
// ProbeOtherSide when the distance table holds the other side to move.
template <TBType Type>
int do_probe_table(const Position& pos, const TBTable& table, WDLScore wdl, ProbeState* result);

} // namespace Tablebases

} // namespace Halvane

#endif // HALVANE_TABLEBASES_DECODE_H
