#ifndef HALVANE_SEARCH_REPORT_H
#define HALVANE_SEARCH_REPORT_H

// The "info" lines of a search in progress.

#include <string>

#include "board/types.h"

namespace Halvane {

class Thread;

namespace UCI {

// One "info ... pv ..." line per MultiPV line of the thread.
std::string pv(const Thread& thread, Depth depth, Value alpha, Value beta);

} // namespace UCI

} // namespace Halvane

#endif // HALVANE_SEARCH_REPORT_H
