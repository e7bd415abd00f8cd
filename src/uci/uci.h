#ifndef HALVANE_UCI_UCI_H
#define HALVANE_UCI_UCI_H

// The console: the command loop and the text forms of moves, scores and win/draw/loss figures.

#include <string>

#include "board/types.h"
#include "search/thread.h"
#include "uci/options.h"

namespace Halvane {

class Position;

namespace UCI {

// Reads and runs commands until "quit" or end of input; with program arguments, runs them once
// as a single command line instead.
void loop(int argc, char* argv[]);

// Runs one command line on the loop's position and game history; false after "quit".
bool execute(Position& pos, StateListPtr& states, const std::string& cmd);

std::string square(Square s);
// "e2e4", "e7e8q"; castling as the king's two-square step unless in Chess960 mode.
std::string move(Move m, bool chess960);
// "cp N" in centipawns of an endgame pawn, or "mate N" in full moves.
std::string value(Value v);
// " wdl W D L" in per mille, from the win-rate model.
std::string wdl(Value v, int ply);
// Per mille chance of winning with score v at the given game ply.
int win_rate_model(Value v, int ply);

// The legal move written as str, or MOVE_NONE. A five-character text has its promotion letter
// lowered in place.
Move to_move(const Position& pos, std::string& str);

} // namespace UCI

} // namespace Halvane

#endif // HALVANE_UCI_UCI_H
