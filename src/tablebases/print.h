#ifndef HALVANE_TABLEBASES_PRINT_H
#define HALVANE_TABLEBASES_PRINT_H

// The tablebase lines of the board print.

#include <iosfwd>

namespace Halvane {

class Position;

namespace Tablebases {

class TBTables;

// The lines that follow the board print: nothing when the position has more pieces than the
// tables or a castling right.
void print_tablebase_lines(std::ostream& os, const TBTables& tables, const Position& pos);

} // namespace Tablebases

} // namespace Halvane

#endif // HALVANE_TABLEBASES_PRINT_H
