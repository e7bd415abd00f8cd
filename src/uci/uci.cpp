#include "uci/uci.h"

#include <deque>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "board/position.h"
#include "eval/nnue/evaluate_nnue.h"
#include "eval/trace.h"
#include "experience/experience.h"
#include "experience/maintenance.h"
#include "search/search.h"
#include "search/thread.h"
#include "tablebases/print.h"
#include "uci/benchmark.h"
#include "uci/engine.h"
#include "uci/go.h"
#include "uci/help.h"
#include "uci/misc.h"
#include "util/sync_out.h"

namespace Halvane::UCI {

namespace {

// No command needs more; the longest real game written out as a move list stays far below it.
constexpr size_t MaxLineLength = 256 * 1024;

const char* const StartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr Key StartPositionKey = 0xB4D30CD15A43432DULL;

using StateList = std::deque<StateInfo>;

// "position startpos|fen <fen> [moves ...]". The new position is built aside, so a refused FEN
// leaves the root position and its records as they were.
void position(Engine& engine, Position& pos, std::istream& is, StateListPtr& states) {
    std::string token, fen;
    is >> token;

    if (token == "startpos") {
        fen = StartFEN;
        is >> token; // "moves"
    } else if (token == "fen")
        while (is >> token && token != "moves") fen += token + " ";
    else
        return;

    StateListPtr newStates = std::make_unique<StateList>(1);
    Position newPos;
    std::string error;
    if (!newPos.set(fen, engine.options["UCI_Chess960"], &newStates->back(), engine.threads.main(),
                    error)) {
        sync_cout << "info string Invalid FEN: " << error << sync_endl;
        return;
    }

    const Key baseKey = newPos.table_key();
    for (Move m; is >> token && (m = to_move(newPos, token)) != MOVE_NONE;) {
        newStates->emplace_back();
        newPos.do_move(m, newStates->back());
    }

    // The start position before any move: a new game, whose results are learnt again.
    if (baseKey == StartPositionKey && newPos.game_ply() == 0)
        engine.experience.learningPaused = false;

    pos = newPos;
    states = std::move(newStates);
}

// "eval": the trace of a fresh copy of the root position, in the mode the option gives now.
// The trace evaluates with caches and contempt of its own, never those of a search thread.
void eval(const Engine& engine, const Position& pos) {
    StateInfo st;
    Position copy;
    std::string error;
    if (!copy.set(pos.fen(), engine.options.at("UCI_Chess960"), &st, nullptr, error)) {
        sync_cout << "info string Invalid FEN: " << error << sync_endl;
        return;
    }
    Eval::NNUE::verify();
    sync_cout << "\n" << Eval::trace(copy) << sync_endl;
}

// The board print with what the engine's tablebases say of the position.
std::string board(const Engine& engine, const Position& pos) {
    std::ostringstream os;
    os << pos;
    Tablebases::print_tablebase_lines(os, engine.tablebases, pos);
    return os.str();
}

enum class ReadResult { Line, TooLong, End };

// Reads one line through std::cin's current buffer (the debug log may have replaced it). A line
// beyond MaxLineLength is consumed to its end and reported, never stored.
ReadResult read_line(std::string& line) {
    std::streambuf* in = std::cin.rdbuf();
    line.clear();
    bool tooLong = false, any = false;

    for (int c = in->sbumpc(); c != std::char_traits<char>::eof(); c = in->sbumpc()) {
        any = true;
        if (c == '\n') return tooLong ? ReadResult::TooLong : ReadResult::Line;
        if (line.size() < MaxLineLength)
            line += char(c);
        else
            tooLong = true;
    }
    if (!any) return ReadResult::End;
    return tooLong ? ReadResult::TooLong : ReadResult::Line;
}

} // namespace

bool execute(Engine& engine, Position& pos, StateListPtr& states, const std::string& cmd) {
    std::istringstream is(cmd);
    std::string token;
    is >> std::skipws >> token;

    if (token == "quit")
        return false;
    else if (token == "stop")
        engine.threads.stop = true;
    // The search goes on as a normal one, on its clock.
    else if (token == "ponderhit")
        engine.threads.main()->pondering = false;
    else if (token == "uci")
        sync_cout << "id name " << engine_info(true) << "\n"
                  << engine.options << "\nuciok" << sync_endl;
    else if (token == "setoption") {
        if (!changes_search_resources(engine.options, option_name(cmd)) ||
            !refuse_while_searching(engine.threads, cmd))
            setoption(engine.options, is);
        // "Threads" replaces thread 0, which owns the root position.
        pos.set_eval_context(engine.threads.main());
    } else if (token == "go") {
        if (!refuse_while_searching(engine.threads, cmd))
            engine.searchEndsByItself = go(engine, pos, is, states);
    } else if (token == "position")
        position(engine, pos, is, states);
    else if (token == "ucinewgame") {
        if (!refuse_while_searching(engine.threads, cmd)) engine.new_game();
    } else if (token == "isready") {
        // Ready means the experience file is in memory too, and its report has been printed.
        engine.experience.wait_for_load();
        sync_cout << "readyok" << sync_endl;
    } else if (token == "bench") {
        if (!refuse_while_searching(engine.threads, cmd)) bench(engine, pos, is, states);
    } else if (token == "flip")
        pos.flip();
    else if (token == "eval")
        eval(engine, pos);
    else if (token == "d")
        sync_cout << board(engine, pos) << sync_endl;
    else if (token == "exp" || token == "expex") {
        // It takes no arguments: say so rather than list something the user did not ask for.
        std::string extra;
        if (is >> extra)
            sync_cout << "info string Error : Incorrect " << token
                      << " command\ninfo string Syntax: " << token << sync_endl;
        else {
            engine.experience.wait_for_load();
            Experience::show_exp(engine.experience.store(),
                                 engine.experience.settings().evalImportance, pos,
                                 board(engine, pos), token == "expex");
        }
    } else if (token == "compiler")
        sync_cout << compiler_info() << sync_endl;
    else if (token == "help")
        sync_cout << usage_text() << sync_endl;
    else if (!token.empty() && token[0] != '#')
        sync_cout << "Unknown command: " << cmd << sync_endl;

    return true;
}

void loop(Engine& engine, int argc, char* argv[]) {
    Position pos;
    StateListPtr states = std::make_unique<StateList>(1);
    pos.set(StartFEN, false, &states->back(), engine.threads.main());

    // File maintenance takes its arguments as the program got them, so names keep their blanks.
    // Typed at the prompt, or without a file name, these words are unknown commands.
    if (argc >= 3) {
        const std::string command = argv[1];
        const auto args = const_cast<const char* const*>(argv + 2);
        using Maintenance = void (*)(int, const char* const[]);
        const std::pair<const char*, Maintenance> maintenance[] = {
            {"defrag", Experience::defrag},
            {"merge", Experience::merge},
            {"convert_compact_pgn", Experience::convert_compact_pgn},
            {"import_pgn", Experience::import_pgn}};
        for (const auto& [name, run] : maintenance)
            if (command == name) {
                // The engine's own file may still be loading; the command reads files itself.
                engine.experience.wait_for_load();
                return run(argc - 2, args);
            }
    }

    std::string cmd;
    // Without arguments (argc can even be 0 when started by a bare exec) commands come from input.
    const bool interactive = argc <= 1;

    for (int i = 1; i < argc; ++i) cmd += std::string(argv[i]) + " ";

    do {
        if (interactive) {
            const ReadResult r = read_line(cmd);
            if (r == ReadResult::End) cmd = "quit";
            if (r == ReadResult::TooLong) {
                sync_cout << "info string Input line too long, ignored" << sync_endl;
                continue;
            }
        }
        if (!execute(engine, pos, states, cmd)) break;
    } while (interactive);

    // A one-shot "go depth 5" is answered after its search, not with the first legal move; only
    // a search that would never end by itself is stopped. Nothing may be torn down under a
    // running search. Interactively, "quit" and end of input also cut a perft short.
    if (!interactive && engine.searchEndsByItself) engine.threads.main()->wait_until_idle();
    engine.threads.stop = true;
    engine.threads.abortPerft = true;
    engine.threads.main()->wait_until_idle();
}

} // namespace Halvane::UCI
