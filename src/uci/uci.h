#ifndef HALVANE_UCI_UCI_H
#define HALVANE_UCI_UCI_H

// The console: the command loop.

#include <string>

#include "board/notation.h"
#include "board/position.h"
#include "board/types.h"
#include "uci/options.h"

namespace Halvane {

class Position;

namespace UCI {

// Reads and runs commands until "quit" or end of input; with program arguments, runs them once
// as a single command line instead.
void loop(int argc, char* argv[]);

// Runs one command line on the loop's position and game history; false after "quit".
bool execute(Position& pos, StateListPtr& states, const std::string& cmd);

} // namespace UCI

} // namespace Halvane

#endif // HALVANE_UCI_UCI_H
