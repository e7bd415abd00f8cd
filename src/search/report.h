#ifndef HALVANE_SEARCH_REPORT_H
#define HALVANE_SEARCH_REPORT_H

// The "info" lines of a search in progress.

#include <string>

#include "board/types.h"

namespace Halvane {

class Position;

namespace UCI {

// One "info ... pv ..." line per MultiPV line of the thread that owns the position.
std::string pv(const Position& pos, Depth depth, Value alpha, Value beta);

} // namespace UCI

} // namespace Halvane

#endif // HALVANE_SEARCH_REPORT_H
