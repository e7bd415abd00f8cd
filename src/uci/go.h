#ifndef HALVANE_UCI_GO_H
#define HALVANE_UCI_GO_H

// The commands that start and steer searches.

#include <istream>
#include <string>

#include "board/position.h"
#include "search/search.h"
#include "uci/options.h"

namespace Halvane {

class Engine;
class Position;
class ThreadPool;

namespace UCI {

// Reads the "go" tokens after the command word; a move that is not legal becomes MOVE_NONE. A
// limit value that is not a whole number or out of range stops the reading and is named in
// `error` (empty when all is well).
Search::LimitsType parse_limits(const Position& pos, std::istream& is, bool& ponderMode,
                                std::string& error);

// Whether a search with these limits ends without "stop" or "ponderhit".
bool ends_by_itself(const Search::LimitsType& limits, bool ponderMode);

// "go": hands the position, its game history and the limits to the threads; returns at once,
// telling whether it started a search that ends by itself. The search adjusts its limits as it
// runs, so the console keeps this answer instead of reading them back.
bool go(Engine& engine, Position& pos, std::istream& is, StateListPtr& states);

// While a search runs, commands that would wait for it or change what it reads are refused
// with one line; returns whether `what` was refused.
bool refuse_while_searching(ThreadPool& threads, const std::string& what);

// The option named by a "setoption name <name> [value <value>]" line.
std::string option_name(const std::string& setoptionLine);

// Options whose change must wait until no search runs.
bool changes_search_resources(const OptionsMap& options, const std::string& optionName);

} // namespace UCI

} // namespace Halvane

#endif // HALVANE_UCI_GO_H
