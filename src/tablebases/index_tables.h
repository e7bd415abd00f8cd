#ifndef HALVANE_TABLEBASES_INDEX_TABLES_H
#define HALVANE_TABLEBASES_INDEX_TABLES_H

// Constant tables that turn piece placements into table indexes. Filled by init_index_tables().

#include <cstdint>

namespace Halvane::Tablebases {

// Positions covered by the index of the leading group in the two pawnless layouts.
constexpr int UniqueLeadCases = 31332; // three unique pieces lead
constexpr int KingPairCases = 462;     // the two kings lead

extern int MapB1H1H7[64];
extern int MapA1D1D4[64];
extern int MapKK[10][64];
extern int Binomial[6][64];
extern int MapPawns[64];
extern int LeadPawnIdx[6][64];
extern int LeadPawnsSize[6][4];

void init_index_tables();

} // namespace Halvane::Tablebases

#endif // HALVANE_TABLEBASES_INDEX_TABLES_H
