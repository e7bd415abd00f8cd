#ifndef HALVANE_UCI_BENCHMARK_H
#define HALVANE_UCI_BENCHMARK_H

// "bench": a fixed list of searches whose node count fingerprints the search.

#include <istream>
#include <string>
#include <vector>

#include "search/thread.h"

namespace Halvane {

class Engine;
class Position;

namespace UCI {

// The standard-chess positions of the built-in list as plain FENs (moves after them dropped),
// for timing programs and tests that want a varied set.
std::vector<std::string> bench_fens();

// Turns the "bench" arguments into the command lines to run; none, after one line saying why,
// when the limit would let a search run on without end. The lines of a position file are read as
// Chess960 positions or not.
std::vector<std::string> setup_bench(const Position& current, std::istream& is, bool chess960);

// Runs the commands on the engine with the loop's position and state list; prints the totals on
// stderr.
void bench(Engine& engine, Position& pos, std::istream& args, StateListPtr& states);

} // namespace UCI

} // namespace Halvane

#endif // HALVANE_UCI_BENCHMARK_H
