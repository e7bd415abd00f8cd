// orvek-match: plays two UCI engines against each other and measures the Elo difference.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/psqt.h"
#include "tools/common/flags.h"
#include "tools/match/combine.h"
#include "tools/match/match.h"
#include "tools/match/report.h"

using namespace Halvane;
using namespace Halvane::Match;

namespace {

// Several defaults stated here are set elsewhere as plain values, such as the 8 plies of the book
// walks and the 20000 games of a sequential test; a change must reach both places.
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
  --first-pair K --pairs N       instead of --games: play pairs K to K+N-1 of the openings
                                 (from 0), a shard of a larger match; the openings must
                                 reach that far

Output:
  --pgn FILE                     appends every game, with its moves, scores, times, clocks
                                 and termination, to the file
  --elo-every N                  games between Elo lines (default 10)
  --results FILE                 the result as JSON: engines, options, time control,
                                 openings, seed, pairs played, W/D/L and the pentanomial
                                 pair counts; rewritten after every game and marked
                                 finished at the end (an existing file is refused)

Shards:
  orvek-match --combine FILE... [--sprt ...] [--results FILE]
                                 adds up the results files of shards of one match and
                                 prints the report of one run; refuses shards that overlap,
                                 leave pairs out or did not finish, and files of other
                                 engines, options, time controls, openings or seeds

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

// The split is at the first equals sign, so a value may contain more of them or be empty: "A=b=c"
// gives the name A and the value "b=c". An empty name is refused.
bool parse_option(const std::string& text, std::pair<std::string, std::string>& option) {
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    option = {text.substr(0, eq), text.substr(eq + 1)};
    return true;
}

// Ends the program with status 2, so callers need no path after it. In main each call comes before
// run_match; a failure after the games returns 1 instead.
[[noreturn]] void fail(const std::string& message) {
    std::cerr << "orvek-match: " << message << "\n(see orvek-match --help)\n";
    std::exit(2);
}

// Small enough that a game count, and twice a pair count of up to half of it, fits an int.
constexpr int MaxGames = 100000000;

// Wrapping the bounds in common_type_t keeps them out of type deduction: T comes from value alone,
// and plain literals such as 0 or 1024 convert to it.
template <typename T>
void read_number(const std::string& flag, const std::string& text, std::common_type_t<T> low,
                 std::common_type_t<T> high, T& value) {
    std::string error;
    if (!Common::read_flag(flag, text, low, high, value, error)) fail(error);
}

// Reads the settings that follow --sprt at args[i], up to the next flag; i is left on the last.
SprtBounds read_sprt(const std::vector<std::string>& args, size_t& i) {
    SprtBounds bounds;
    std::string error;
    // These record that both hypotheses were really named, since the bounds alone do not show it.
    // Alpha and beta may be left out and then keep their defaults.
    bool elo0 = false, elo1 = false;
    // The loop looks one argument ahead so that i stops on the last setting and the caller's own
    // step lands on the next flag. For "--sprt elo0=0 elo1=5 --pgn" it goes from 0 to 2. rfind
    // with position 0 tests only the start of the argument.
    for (; i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0; ++i) {
        if (!read_sprt_setting(args[i + 1], bounds, error)) fail(error);
        elo0 |= args[i + 1].rfind("elo0=", 0) == 0;
        elo1 |= args[i + 1].rfind("elo1=", 0) == 0;
    }
    if (!elo0 || !elo1) fail("--sprt needs elo0=E0 and elo1=E1");
    // The bounds are checked as a set once all settings are in, because they may be given in any
    // order.
    if (!check_sprt_bounds(bounds, error)) fail(error);
    return bounds;
}

// A results file is created before the first game: a name that is taken or cannot be written
// stops the match before it starts.
void create_results(const std::string& path, const MatchResults& header) {
    // With an error code, exists does not throw. If the path cannot be examined the answer is
    // false, and the write below then reports the trouble.
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) fail(path + " exists: remove it or name another file");
    std::string error;
    if (!write_results(path, header, error)) fail(error);
}

// orvek-match --combine FILE... [--sprt ...] [--results FILE]
int combine_main(const std::vector<std::string>& args) {
    // The arguments are read in full before a file is opened, so a mistake in the command line
    // shows first. All shards are then loaded, combined and reported, and the total is written
    // last if a path was given.
    std::vector<Shard> shards;
    std::optional<SprtBounds> sprt;
    std::string resultsPath;
    for (size_t i = 0; i < args.size(); ++i) {
        // Takes every argument up to the next flag as a file. Only the names are stored here; the
        // results are filled in later.
        if (args[i] == "--combine") {
            for (; i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0; ++i)
                shards.push_back({args[i + 1], {}});
        } else if (args[i] == "--sprt" && i + 1 < args.size())
            sprt = read_sprt(args, i);
        else if (args[i] == "--results" && i + 1 < args.size())
            resultsPath = args[++i];
        else if (args[i] == "--sprt" || args[i] == "--results")
            fail("missing value after " + args[i]);
        else
            fail("--combine takes files, --sprt and --results, not " + args[i]);
    }
    if (shards.empty()) fail("--combine needs the results files of the shards");
    std::string error;
    // One unreadable file stops the whole run: a total without it would have a hole.
    for (Shard& shard : shards)
        if (!read_results(shard.name, shard.results, error)) fail(error);
    MatchResults total;
    std::vector<std::string> notes;
    if (!combine_shards(shards, total, error, notes)) fail(error);
    for (const auto& note : notes) std::cout << "Note: " << note << '\n';

    // The total's header is that of the first file given, so its engine names are the ones shown,
    // even if other shards use different ones.
    const std::string& name1 = total.engines[0].name;
    const std::string& name2 = total.engines[1].name;
    std::cout << "Combined " << shards.size() << (shards.size() == 1 ? " shard: " : " shards: ")
              << name1 << " vs " << name2 << ", " << total.pairs << " pairs at " << total.tc << ", "
              << total.openingsSource << '\n'
              << elo_line(total.score) << '\n'
              << final_line(name1, name2, total.score, sprt) << std::endl;
    // The report is already printed at this point, so a name that is taken loses only the file,
    // not the answer. The written total counts as finished and carries the pairs from 0 on.
    if (!resultsPath.empty()) {
        total.finished = true;
        create_results(resultsPath, total);
    }
    return 0;
}

// Starts the engine once before the match: a wrong command or option fails here, with its
// reason, instead of losing every game; and its "id name" names it when no name was given.
void probe_engine(EngineConfig& config, int number) {
    // The configuration is started exactly as given, options included, so that what fails in a
    // game's start-up shows up here first.
    UciEngine engine;
    std::string error;
    if (!engine.start(config, error)) fail("engine " + std::to_string(number) + ": " + error);
    // A name from the command line wins, then the engine's own; the command is the last resort, so
    // the name is not left empty when a command was given.
    if (config.name.empty())
        config.name = engine.id_name().empty() ? config.command : engine.id_name();
}

} // namespace

int main(int argc, char* argv[]) {
    // The minimum skips the program name when there is one and keeps the range valid when argc is
    // 0.
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    // The flag may stand anywhere and hands all arguments to the other mode, which accepts only
    // its own few flags.
    if (std::find(args.begin(), args.end(), "--combine") != args.end()) return combine_main(args);

    MatchConfig config;
    std::string openingsFile, bookFile;
    int bookPlies = 8;
    // Tells names given by the user from names the engines supply. It is needed after the probe,
    // when both kinds sit in the same field.
    bool named[2] = {false, false};
    bool gamesGiven = false;
    int64_t pairs = 0; // a shard's pairs; 0 without --pairs
    bool firstPairGiven = false;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help is the one flag without a value, so it must be tested before the check for a
        // missing one.
        if (arg == "--help" || arg == "-h") {
            std::cout << Usage;
            return 0;
        }
        // Past this point each flag needs at least one more argument, so the reads of the next one
        // stay in range.
        if (i + 1 >= args.size()) fail("missing value after " + arg);
        if (arg == "--sprt") {
            // read_sprt moves i over its settings itself; taking a value as the other flags do
            // would swallow the flag that follows.
            config.sprt = read_sprt(args, i);
            continue;
        }
        // The next argument is taken whatever it looks like, so a value may begin with dashes.
        const std::string& value = args[++i];
        std::pair<std::string, std::string> option;
        // The last character of the flag gives the index: '1' leads to engine 0, '2' to engine 1.
        if (arg == "--engine1" || arg == "--engine2")
            config.engines[arg.back() - '1'].command = value;
        else if (arg == "--name1" || arg == "--name2") {
            config.engines[arg.back() - '1'].name = value;
            named[arg.back() - '1'] = true;
        } else if (arg == "--option1" || arg == "--option2" || arg == "--option") {
            if (!parse_option(value, option)) fail("an option is NAME=VALUE, not " + value);
            // "--option2" matches only e = 1. Plain "--option" ends in a letter that matches
            // neither index, hence its own test. Options are kept in the order of the command
            // line.
            for (int e = 0; e < 2; ++e)
                if (arg == "--option" || arg.back() - '1' == e)
                    config.engines[e].options.push_back(option);
        } else if (arg == "--tc") {
            if (!parse_time_control(value, config.tc)) fail("bad time control " + value);
        } else if (arg == "--timemargin")
            read_number(arg, value, 0, 86400000, config.tc.marginMs);
        else if (arg == "--games") {
            read_number(arg, value, 1, MaxGames, config.games);
            gamesGiven = true;
        } else if (arg == "--first-pair") {
            read_number(arg, value, 0, MaxGames, config.firstPair);
            firstPairGiven = true;
        } else if (arg == "--pairs")
            read_number(arg, value, 1, MaxGames / 2, pairs);
        else if (arg == "--concurrency")
            read_number(arg, value, 1, 1024, config.concurrency);
        else if (arg == "--elo-every")
            read_number(arg, value, 1, MaxGames, config.eloEvery);
        else if (arg == "--openings")
            openingsFile = value;
        else if (arg == "--book")
            bookFile = value;
        else if (arg == "--book-plies")
            read_number(arg, value, 1, 100, bookPlies);
        else if (arg == "--seed")
            read_number(arg, value, 0, uint64_t(1) << 62, config.seed);
        else if (arg == "--pgn")
            config.pgnPath = value;
        else if (arg == "--results")
            config.resultsPath = value;
        else
            fail("unknown argument " + arg);
    }
    // Rules that involve several flags wait until all have been read, since flags may come in any
    // order.
    if (config.engines[0].command.empty() || config.engines[1].command.empty())
        fail("both --engine1 and --engine2 are needed");
    if (pairs && gamesGiven) fail("--pairs and --games exclude each other");
    if (firstPairGiven && !pairs) fail("--first-pair needs --pairs");
    // A pair is two games. Pairs are limited to half of MaxGames, so the product stays within it
    // and the cast loses nothing.
    if (pairs) config.games = int(2 * pairs);
    // The larger default applies only when neither games nor pairs were given; an explicit count
    // is kept as the most games of the test.
    if (config.sprt && !gamesGiven && !pairs) config.games = 20000;
    if (!openingsFile.empty() && !bookFile.empty())
        fail("--openings and --book exclude each other");

    // Hours of games must not end without their record: a PGN that cannot be written stops
    // the match before it starts.
    if (!config.pgnPath.empty() && !std::ofstream(config.pgnPath, std::ios::app))
        fail("cannot write " + config.pgnPath);

    // The tables of the board code are filled before openings are loaded and before the games set
    // up their positions.
    PSQT::init();
    Bitboards::init();
    Position::init();

    std::string error;
    // Counts the openings needed from pair 0, not just this shard's own. An odd game count rounds
    // up: 5 games need 3 pairs. A shard of 20 pairs from pair 100 has 40 games, so 100 + 41 / 2
    // gives 120.
    const int64_t pairsWanted = config.firstPair + (config.games + 1) / 2;
    if (!openingsFile.empty()) {
        if (!Common::load_openings(openingsFile, config.openings, error)) fail(error);
        config.openingsSource = "file " + openingsFile;
    } else if (!bookFile.empty()) {
        // Enough distinct lines that no opening repeats within the match, if the book has them.
        if (!Common::book_openings(bookFile, bookPlies, int(pairsWanted), config.seed,
                                   config.openings, error))
            fail(error);
        // The length and the seed shape the walks as much as the book does, so the text names all
        // three.
        config.openingsSource = "book " + bookFile + ", " + std::to_string(bookPlies) +
                                " plies, seed " + std::to_string(config.seed);
        // In an ordinary match a short book only means repeats, and a note is enough. With --pairs
        // it is refused further down.
        if (int64_t(config.openings.size()) < pairsWanted && !pairs)
            std::cout << "Note: the book gave " << config.openings.size()
                      << " distinct openings; they repeat" << std::endl;
    } else {
        config.openings = Common::builtin_openings();
        config.openingsSource = "built-in";
    }
    // A shard's pairs are numbered by its openings: beyond them it would repeat some that
    // another shard plays.
    if (pairs && pairsWanted > int64_t(config.openings.size()))
        fail("pairs " + std::to_string(config.firstPair) + "-" + std::to_string(pairsWanted - 1) +
             " go past the end of the " + std::to_string(config.openings.size()) + " openings");

    // The probes fill in missing names, so they must come before the names are compared, printed
    // or put into the results header.
    probe_engine(config.engines[0], 1);
    probe_engine(config.engines[1], 2);
    // Two equal names would make the score lines unreadable, as when an engine plays itself with
    // other options. The suffixes are added only when neither name was given, so a chosen name is
    // never altered.
    if (!named[0] && !named[1] && config.engines[0].name == config.engines[1].name) {
        config.engines[0].name += " #1";
        config.engines[1].name += " #2";
    }
    // This comes after the probes, so that a wrong command leaves no results file behind to block
    // the next try.
    if (!config.resultsPath.empty()) create_results(config.resultsPath, results_header(config));

    std::cout << "Match " << config.engines[0].name << " vs " << config.engines[1].name << ": "
              << config.games << " games at " << time_control_text(config.tc) << ", "
              << config.openings.size() << " openings, " << config.concurrency << " at once";
    // The range is printed with its last pair included: 20 pairs from 100 read "100-119".
    if (pairs) std::cout << ", pairs " << config.firstPair << "-" << pairsWanted - 1;
    std::cout << std::endl;
    const MatchScore score = run_match(config, std::cout);
    std::cout << final_line(config.engines[0].name, config.engines[1].name, score, config.sprt)
              << std::endl;
    if (!config.resultsPath.empty()) {
        // The header is built afresh from the configuration and given the final score. The
        // finished mark matters to combine_shards, which refuses a shard without it.
        MatchResults results = results_header(config);
        results.score = score;
        results.finished = true;
        if (config.sprt) {
            // The decision is worked out again from the final pair counts. Its text is stored only
            // if a bound was reached, and combine_shards later turns it into a note.
            const SprtStatus status = sprt_status(score.pairs, *config.sprt);
            if (status.decision != SprtDecision::None)
                results.stopped = sprt_text(status, *config.sprt);
        }
        // The file exists since before the match, so it is written directly; create_results would
        // refuse it. The final line is already on the screen, and a failed write still ends with
        // status 1.
        if (!write_results(config.resultsPath, results, error)) {
            std::cerr << "orvek-match: " << error << std::endl;
            return 1;
        }
    }
    return 0;
}
