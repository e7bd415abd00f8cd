#ifndef HALVANE_UCI_UCI_H
#define HALVANE_UCI_UCI_H

// The console: the command loop.

#include <string>

#include "board/notation.h"
#include "board/position.h"
#include "board/types.h"
namespace Halvane {

class Engine;
class Position;

namespace UCI {

// Reads and runs commands until "quit" or end of input; with program arguments, runs them once
// as a single command line instead.
void loop(Engine& engine, int argc, char* argv[]);

// Runs one command line on the engine, with the loop's position and game history; false after
// "quit".
bool execute(Engine& engine, Position& pos, StateListPtr& states, const std::string& cmd);

} // namespace UCI

} // namespace Halvane

#endif // HALVANE_UCI_UCI_H
