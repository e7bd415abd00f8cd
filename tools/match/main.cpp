// orvek-match: plays two UCI engines against each other and measures the Elo difference.

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/psqt.h"
#include "tools/common/flags.h"
#include "tools/match/match.h"
#include "tools/match/report.h"

using namespace Halvane;
using namespace Halvane::Match;

namespace {

const char* const Usage = R"(Usage: orvek-match --engine1 CMD --engine2 CMD [options]

Plays pairs of games between two UCI engines, one pair per opening with colours swapped,
keeps the clocks, adjudicates by the rules of chess and prints the Elo difference of the
first engine over the second with its 95 % error.

Engines:
  --engine1 CMD, --engine2 CMD   the command that starts each engine: program and arguments,
                                 quotes keep blanks in an argument (no shell is involved)
  --name1 NAME, --name2 NAME     names for the score lines and the PGN (default: the
                                 engine's "id name")
  --option1 "NAME=VALUE"         a UCI option for engine 1, sent with setoption; repeatable
  --option2 "NAME=VALUE"         the same for engine 2
  --option "NAME=VALUE"          the same for both engines

Games:
  --tc BASE[+INC]                seconds per game and increment per move (default 10+0.1)
  --timemargin MS                milliseconds an engine may overrun its clock (default 0)
  --games N                      number of games (default 2)
  --concurrency N                games played at once (default 1)
  --openings FILE                one opening a line: a FEN or EPD, or UCI moves from the
                                 start position; '#' starts a comment line
  --book FILE                    openings from random walks through a Polyglot book instead
  --book-plies N                 length of those walks (default 8)
  --seed N                       seed of the book walks (default 1)
  Without --openings or --book a built-in list of 50 common openings is used.

Output:
  --pgn FILE                     appends every game, with its moves, scores, times, clocks
                                 and termination, to the file
  --elo-every N                  games between Elo lines (default 10)

Sequential test:
  --sprt elo0=E0 elo1=E1 alpha=A beta=B
                                 stops the match as soon as the log-likelihood ratio of
                                 H1 (engine 1 is E1 Elo stronger) over H0 (E0 Elo) leaves
                                 [log(B/(1-A)), log((1-B)/A)], on the pair results
                                 (pentanomial); Elo here is logistic: a score s per game is
                                 -400 log10(1/s - 1) Elo. alpha and beta default to 0.05.
                                 The LLR and its bounds follow every score line; games still
                                 running at the decision are abandoned and not counted.
                                 --games is then the most games (default 20000).
  --help                         this text

A time forfeit, an illegal move, an engine that dies or fails to start loses the game.
Example:
  orvek-match --engine1 ./orvek --engine2 ./orvek --option2 "Use NNUE=false" \
              --option1 "EvalFile=net.nnue" --tc 10+0.1 --games 400 --concurrency 12 \
              --pgn out.pgn
)";

bool parse_option(const std::string& text, std::pair<std::string, std::string>& option) {
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    option = {text.substr(0, eq), text.substr(eq + 1)};
    return true;
}

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "orvek-match: " << message << "\n(see orvek-match --help)\n";
    std::exit(2);
}

template <typename T>
void read_number(const std::string& flag, const std::string& text, std::common_type_t<T> low,
                 std::common_type_t<T> high, T& value) {
    std::string error;
    if (!Tools::read_flag(flag, text, low, high, value, error)) fail(error);
}

// Starts the engine once before the match: a wrong command or option fails here, with its
// reason, instead of losing every game; and its "id name" names it when no name was given.
void probe_engine(EngineConfig& config, int number) {
    UciEngine engine;
    std::string error;
    if (!engine.start(config, error)) fail("engine " + std::to_string(number) + ": " + error);
    if (config.name.empty())
        config.name = engine.id_name().empty() ? config.command : engine.id_name();
}

} // namespace

int main(int argc, char* argv[]) {
    MatchConfig config;
    std::string openingsFile, bookFile;
    int bookPlies = 8;
    uint64_t seed = 1;
    bool named[2] = {false, false};
    bool gamesGiven = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << Usage;
            return 0;
        }
        if (i + 1 >= argc) fail("missing value after " + arg);
        if (arg == "--sprt") {
            SprtBounds bounds;
            std::string error;
            bool elo0 = false, elo1 = false;
            // Its settings are the arguments that follow, up to the next flag.
            for (; i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0; ++i) {
                const std::string setting = argv[i + 1];
                if (!read_sprt_setting(setting, bounds, error)) fail(error);
                elo0 |= setting.rfind("elo0=", 0) == 0;
                elo1 |= setting.rfind("elo1=", 0) == 0;
            }
            if (!elo0 || !elo1) fail("--sprt needs elo0=E0 and elo1=E1");
            if (!check_sprt_bounds(bounds, error)) fail(error);
            config.sprt = bounds;
            continue;
        }
        const std::string value = argv[++i];
        std::pair<std::string, std::string> option;
        if (arg == "--engine1" || arg == "--engine2")
            config.engines[arg.back() - '1'].command = value;
        else if (arg == "--name1" || arg == "--name2") {
            config.engines[arg.back() - '1'].name = value;
            named[arg.back() - '1'] = true;
        } else if (arg == "--option1" || arg == "--option2" || arg == "--option") {
            if (!parse_option(value, option)) fail("an option is NAME=VALUE, not " + value);
            for (int e = 0; e < 2; ++e)
                if (arg == "--option" || arg.back() - '1' == e)
                    config.engines[e].options.push_back(option);
        } else if (arg == "--tc") {
            if (!parse_time_control(value, config.tc)) fail("bad time control " + value);
        } else if (arg == "--timemargin")
            read_number(arg, value, 0, 86400000, config.tc.marginMs);
        else if (arg == "--games") {
            read_number(arg, value, 1, 100000000, config.games);
            gamesGiven = true;
        } else if (arg == "--concurrency")
            read_number(arg, value, 1, 1024, config.concurrency);
        else if (arg == "--elo-every")
            read_number(arg, value, 1, 100000000, config.eloEvery);
        else if (arg == "--openings")
            openingsFile = value;
        else if (arg == "--book")
            bookFile = value;
        else if (arg == "--book-plies")
            read_number(arg, value, 1, 100, bookPlies);
        else if (arg == "--seed")
            read_number(arg, value, 0, uint64_t(1) << 62, seed);
        else if (arg == "--pgn")
            config.pgnPath = value;
        else
            fail("unknown argument " + arg);
    }
    if (config.engines[0].command.empty() || config.engines[1].command.empty())
        fail("both --engine1 and --engine2 are needed");
    if (config.sprt && !gamesGiven) config.games = 20000;
    if (!openingsFile.empty() && !bookFile.empty())
        fail("--openings and --book exclude each other");

    // Hours of games must not end without their record: a PGN that cannot be written stops
    // the match before it starts.
    if (!config.pgnPath.empty() && !std::ofstream(config.pgnPath, std::ios::app))
        fail("cannot write " + config.pgnPath);

    PSQT::init();
    Bitboards::init();
    Position::init();

    std::string error;
    if (!openingsFile.empty()) {
        if (!load_openings(openingsFile, config.openings, error)) fail(error);
    } else if (!bookFile.empty()) {
        // Enough distinct lines that no opening repeats within the match, if the book has them.
        const int wanted = (config.games + 1) / 2;
        if (!book_openings(bookFile, bookPlies, wanted, seed, config.openings, error)) fail(error);
        if (int(config.openings.size()) < wanted)
            std::cout << "Note: the book gave " << config.openings.size()
                      << " distinct openings; they repeat" << std::endl;
    } else
        config.openings = builtin_openings();

    probe_engine(config.engines[0], 1);
    probe_engine(config.engines[1], 2);
    if (!named[0] && !named[1] && config.engines[0].name == config.engines[1].name) {
        config.engines[0].name += " #1";
        config.engines[1].name += " #2";
    }

    std::cout << "Match " << config.engines[0].name << " vs " << config.engines[1].name << ": "
              << config.games << " games at " << time_control_text(config.tc) << ", "
              << config.openings.size() << " openings, " << config.concurrency << " at once"
              << std::endl;
    const MatchScore score = run_match(config, std::cout);
    std::cout << final_line(config.engines[0].name, config.engines[1].name, score, config.sprt)
              << std::endl;
    return 0;
}
