#ifndef HALVANE_UCI_LOGGER_H
#define HALVANE_UCI_LOGGER_H

// The debug log: a copy of all console traffic, ">> " for lines read and "<< " for lines written.

#include <string>

namespace Halvane::Logger {

// A name opens the log when none is open; an empty name closes an open log; anything else is
// ignored. False, after an "info string" line, when the file cannot be opened: no log is kept.
bool start(const std::string& fname);

} // namespace Halvane::Logger

#endif // HALVANE_UCI_LOGGER_H
