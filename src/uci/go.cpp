#include "uci/go.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <sstream>

#include "board/position.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "uci/option_settings.h"
#include "uci/options.h"
#include "uci/uci.h"
#include "util/sync_out.h"

namespace Halvane {

Search::LimitsType UCI::parse_limits(const Position& pos, std::istream& is, bool& ponderMode) {
    Search::LimitsType limits;
    std::string token;

    limits.startTime = now(); // before reading anything, so parsing counts as thinking time
    ponderMode = false;

    while (is >> token)
        if (token == "searchmoves")
            while (is >> token) limits.searchMoves.push_back(UCI::to_move(pos, token));
        else if (token == "wtime")
            is >> limits.time[WHITE];
        else if (token == "btime")
            is >> limits.time[BLACK];
        else if (token == "winc")
            is >> limits.inc[WHITE];
        else if (token == "binc")
            is >> limits.inc[BLACK];
        else if (token == "movestogo")
            is >> limits.movesToGo;
        else if (token == "depth")
            is >> limits.depth;
        else if (token == "nodes")
            is >> limits.nodes;
        else if (token == "movetime")
            is >> limits.moveTime;
        else if (token == "mate")
            is >> limits.mate;
        else if (token == "perft") {
            is >> limits.perft;
            // No game goes deeper; a deeper count would only run the recursion out of stack.
            limits.perft = std::min(limits.perft, MaxPly);
        } else if (token == "infinite")
            limits.infinite = 1;
        else if (token == "ponder")
            ponderMode = true;

    return limits;
}

void UCI::go(Position& pos, std::istream& is, StateListPtr& states) {
    bool ponderMode;
    const Search::LimitsType limits = parse_limits(pos, is, ponderMode);
    Threads.begin_search(pos, states, limits, search_settings(Options), ponderMode);
}

bool UCI::refuse_while_searching(const std::string& what) {
    // A search told to stop ends in moments, so waiting for it is harmless; GUIs send "stop"
    // and the next "go" without waiting for the best move in between. The wait is needed: not
    // every command that follows waits by itself, and the threads still read until they are idle.
    // A perft ignores "stop" and may run for minutes, so it is never waited for.
    if (!Threads.busy()) return false;
    if (Threads.stop && !Threads.countingPerft) {
        Threads.main()->wait_until_idle();
        return false;
    }
    sync_cout << "info string " << what << " refused: stop the search first" << sync_endl;
    return true;
}

std::string UCI::option_name(const std::string& setoptionLine) {
    std::istringstream is(setoptionLine);
    std::string token, name;
    is >> token >> token; // "setoption name"
    while (is >> token && token != "value") name += (name.empty() ? "" : " ") + token;
    return name;
}

bool UCI::changes_search_resources(const std::string& optionName) {
    static const std::array<const char*, 11> guarded = {
        "Threads",        "Hash",       "Clear Hash", "Use NNUE",   "EvalFile",
        "Debug Log File", "SyzygyPath", "Book1 File", "Book2 File", "Experience Enabled",
        "Experience File"};
    UCI::CaseInsensitiveLess less;
    return std::any_of(guarded.begin(), guarded.end(), [&](const char* name) {
        return !less(optionName, name) && !less(name, optionName);
    });
}

} // namespace Halvane
