#ifndef HALVANE_UCI_LOGGER_H
#define HALVANE_UCI_LOGGER_H

// The debug log: a copy of all console traffic, ">> " for lines read and "<< " for lines written.

#include <string>

namespace Halvane::Logger {

// A name opens the log when none is open (the program ends with status 1 if the file cannot be
// opened); an empty name closes an open log; anything else is ignored.
void start(const std::string& fname);

} // namespace Halvane::Logger

#endif // HALVANE_UCI_LOGGER_H
