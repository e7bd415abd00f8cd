#include "uci/go.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <limits>
#include <sstream>

#include "board/position.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "uci/engine.h"
#include "uci/option_settings.h"
#include "uci/options.h"
#include "uci/uci.h"
#include "util/sync_out.h"

namespace Halvane {

namespace {

// Reads the value of the limit `name` as a whole number from `min` up to what T holds; on failure
// says why.
template <typename T>
bool read_limit(std::istream& is, const std::string& name, T min, T& value, std::string& error) {
    std::string text;
    if (!(is >> text)) {
        error = name + " (no value)";
        return false;
    }
    int64_t v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    std::string why;
    if (ec == std::errc::result_out_of_range ||
        (ec == std::errc() && ptr == end && v > int64_t(std::numeric_limits<T>::max())))
        why = "too large";
    else if (ec != std::errc() || ptr != end)
        why = "not a whole number";
    else if (v < int64_t(min))
        why = "must be at least " + std::to_string(min);
    if (!why.empty()) {
        error = name + " " + text + " (" + why + ")";
        return false;
    }
    value = T(v);
    return true;
}

} // namespace

Search::LimitsType UCI::parse_limits(const Position& pos, std::istream& is, bool& ponderMode,
                                     std::string& error) {
    Search::LimitsType limits;
    std::string token;

    limits.startTime = now(); // before reading anything, so parsing counts as thinking time
    ponderMode = false;
    error.clear();

    // Clocks may run below zero in a GUI that lags, and a negative "movestogo" reads as none:
    // those take any number. A limit of zero or below would mean no limit at all.
    constexpr int64_t AnyClock = std::numeric_limits<int64_t>::min();
    constexpr int AnyCount = std::numeric_limits<int>::min();
    bool ok = true;

    while (ok && is >> token)
        if (token == "searchmoves")
            while (is >> token) limits.searchMoves.push_back(UCI::to_move(pos, token));
        else if (token == "wtime")
            ok = read_limit(is, token, AnyClock, limits.time[WHITE], error);
        else if (token == "btime")
            ok = read_limit(is, token, AnyClock, limits.time[BLACK], error);
        else if (token == "winc")
            ok = read_limit(is, token, AnyClock, limits.inc[WHITE], error);
        else if (token == "binc")
            ok = read_limit(is, token, AnyClock, limits.inc[BLACK], error);
        else if (token == "movestogo")
            ok = read_limit(is, token, AnyCount, limits.movesToGo, error);
        else if (token == "depth")
            ok = read_limit(is, token, 1, limits.depth, error);
        else if (token == "nodes")
            ok = read_limit(is, token, int64_t(1), limits.nodes, error);
        else if (token == "movetime")
            ok = read_limit(is, token, int64_t(1), limits.moveTime, error);
        else if (token == "mate")
            ok = read_limit(is, token, 1, limits.mate, error);
        else if (token == "perft") {
            ok = read_limit(is, token, 1, limits.perft, error);
            // No game goes deeper; a deeper count would only run the recursion out of stack.
            limits.perft = std::min(limits.perft, MaxPly);
        } else if (token == "infinite")
            limits.infinite = 1;
        else if (token == "ponder")
            ponderMode = true;

    return limits;
}

bool UCI::ends_by_itself(const Search::LimitsType& limits, bool ponderMode) {
    return !limits.infinite && !ponderMode &&
           (limits.depth || limits.nodes || limits.moveTime || limits.perft ||
            limits.uses_time_control());
}

bool UCI::go(Engine& engine, Position& pos, std::istream& is, StateListPtr& states) {
    bool ponderMode;
    std::string error;
    Search::LimitsType limits = parse_limits(pos, is, ponderMode, error);
    // A GUI or script learns at once that its command was wrong, instead of waiting on a search
    // that may never end.
    if (!error.empty()) {
        sync_cout << "info string Invalid limit: " << error << sync_endl;
        return false;
    }
    // A GUI that names no legal move still expects one: every move is searched.
    const auto& named = limits.searchMoves;
    if (!named.empty() &&
        std::count(named.begin(), named.end(), MOVE_NONE) == ptrdiff_t(named.size())) {
        sync_cout << "info string No legal move among the searchmoves, searching all moves"
                  << sync_endl;
        limits.searchMoves.clear();
    }
    engine.threads.begin_search(pos, states, limits, search_settings(engine.options), ponderMode);
    return ends_by_itself(limits, ponderMode);
}

bool UCI::refuse_while_searching(ThreadPool& threads, const std::string& what) {
    // A search told to stop ends in moments, so waiting for it is harmless; GUIs send "stop"
    // and the next "go" without waiting for the best move in between. The wait is needed: not
    // every command that follows waits by itself, and the threads still read until they are idle.
    // A perft ignores "stop" and may run for minutes, so it is never waited for.
    if (!threads.busy()) return false;
    if (threads.stop && !threads.countingPerft) {
        threads.main()->wait_until_idle();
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

bool UCI::changes_search_resources(const OptionsMap& options, const std::string& optionName) {
    const auto it = options.find(optionName);
    return it != options.end() && it->second.is_idle_only();
}

} // namespace Halvane
