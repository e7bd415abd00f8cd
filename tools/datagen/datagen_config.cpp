/*
 * Holds the help text of a self-play generator and turns its command line into a DatagenConfig.
 * parse_datagen_args() goes through the arguments once, passes numeric values to the range-checked
 * readers in Common and stops at the first refusal. After the loop it checks what only the whole
 * set of flags can show: that an output and a length were given, and which random-ply range
 * applies.
 */
#include "tools/datagen/datagen_config.h"

#include "tools/common/flags.h"

namespace Halvane::Datagen {

// The defaults and limits named here are plain text, not derived from the code, so a changed flag
// needs a change here as well. The random-plies defaults, for one, are set at the end of
// parse_datagen_args().
const char* const DatagenUsage =
    R"(Usage: orvek-datagen --out FILE (--games N | --time SECONDS) [options]

Plays self-play games with the engine's own search and writes one game a line:
  <start FEN>;<move> <score> <move> <score> ...;<result>
each score the search's score (UCI centipawns, mates as +-(32000 - moves)) of the position
before the move from its side to move, the result 1, 0 or -1 from White's side.

Output and length:
  --out FILE            the games; a name ending in .xz is compressed through xz
  --force               overwrite FILE if it exists (otherwise the run refuses to start)
  --games N             stop after N games
  --time SECONDS        stop starting games after this time (running ones finish)
  --first-game K        play games K to K+N-1 of the seed's sequence (default K = 0): the
                        files of shards K = 0, N, 2N... put one after another are the
                        file of one run of all their games, byte for byte

Search:
  --depth D             search depth of every move (default 9)
  --nodes N             a node limit per move instead of the depth
  --threads T           worker processes, each one single-threaded search (default 1)
  --hash MB             hash table of each worker (default 16), cleared before every game
  --network FILE        evaluate with this network (default: the classical evaluation)
  --syzygy DIRS         tablebase folders, ':'-separated; positions of 4 or fewer pieces
                        end the game with the tablebase result

Start positions:
  --book FILE           begin with a weighted walk through a Polyglot book
  --book-plies N        length of that walk (default 8)
  --fens FILE           begin from a position of this file (one FEN a line) instead of
                        the start position
  --random-plies A-B    then between A and B uniformly random legal moves (default 2-8
                        after a book, 8-8 otherwise); a single number for both
  --max-start-score CP  play no start the search scores beyond this (default 400)
  --seed S              the same seed gives the same games (default 1)

Other:
  --progress SECONDS    interval of the progress lines on standard error (default 5)
  --help                this text

Games end by mate, stalemate, the fifty-move rule, threefold repetition or insufficient
material; with tablebases at 4 or fewer pieces; when a side's score stays at 2500 or more for
8 plies (that side wins); or as a draw after 400 plies.
)";

namespace {

// Games and nodes: far beyond any run, well inside every counter.
constexpr int64_t MaxCount = int64_t(1) << 40;

// Takes "A-B" or a single "A": "2-8" gives 2 and 8, "5" gives 5 and 5, "8-2" is refused. low and
// high are written only on success.
bool read_range(const std::string& text, int& low, int& high) {
    const auto dash = text.find('-');
    int64_t a = 0, b = 0;
    // The text is cut at the first dash, so "-5" leaves an empty first number, which
    // read_integer() refuses; without a dash substr takes the whole text.
    if (!Common::read_integer(text.substr(0, dash), 0, 100, a)) return false;
    b = a;
    if (dash != std::string::npos && !Common::read_integer(text.substr(dash + 1), 0, 100, b))
        return false;
    if (b < a) return false;
    low = int(a), high = int(b);
    return true;
}

} // namespace

// On false, or when help is set, c may already hold values from earlier arguments. A repeated flag
// overwrites its earlier value.
bool parse_datagen_args(int argc, const char* const argv[], DatagenConfig& c, bool& help,
                        std::string& error) {
    help = false;
    // Starting at 0 means argv must come without the program's name, which would otherwise be read
    // as a flag.
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help returns before the checks for required flags, so it works alone. It is seen only
        // where a flag is expected: in "--out --help" it is the file name.
        if (arg == "--help" || arg == "-h") {
            help = true;
            return true;
        }
        // This flag stands alone, so it has to be handled before the step that takes the next
        // argument as a value.
        if (arg == "--force") {
            c.force = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = "missing value after " + arg;
            return false;
        }
        // Moves i on to the value, and the loop's own increment then passes it.
        const std::string value = argv[++i];
        std::string reason;
        bool ok = true;
        if (arg == "--out")
            c.out = value;
        else if (arg == "--games")
            ok = Common::read_flag(arg, value, 1, MaxCount, c.games, reason);
        else if (arg == "--first-game") {
            ok = Common::read_flag(arg, value, 0, MaxCount, c.firstGame, reason);
            // Records that the flag was given at all, which firstGame cannot show, since 0 is a
            // legal value and also the default.
            c.shard = true;
        } else if (arg == "--time")
            ok = Common::read_flag(arg, value, 0.001, 1e9, c.seconds, reason);
        else if (arg == "--depth")
            ok = Common::read_flag(arg, value, 1, 100, c.depth, reason);
        else if (arg == "--nodes")
            ok = Common::read_flag(arg, value, 1, MaxCount, c.nodes, reason);
        else if (arg == "--seed")
            ok = Common::read_flag(arg, value, 0, uint64_t(1) << 62, c.seed, reason);
        else if (arg == "--threads")
            ok = Common::read_flag(arg, value, 1, 1024, c.threads, reason);
        else if (arg == "--hash")
            ok = Common::read_flag(arg, value, 1, 1 << 16, c.hash, reason);
        else if (arg == "--syzygy")
            c.syzygy = value;
        else if (arg == "--network")
            c.network = value;
        else if (arg == "--book")
            c.book = value;
        else if (arg == "--book-plies")
            ok = Common::read_flag(arg, value, 0, 100, c.bookPlies, reason);
        else if (arg == "--fens")
            c.fens = value;
        else if (arg == "--random-plies") {
            // Two numbers in one value do not fit read_flag(), so the refusal is worded here, in
            // the same style.
            ok = read_range(value, c.randomMin, c.randomMax);
            if (!ok)
                reason = arg + " takes A-B or A, whole numbers with 0 <= A <= B <= 100, not '" +
                         value + "'";
        } else if (arg == "--max-start-score")
            ok = Common::read_flag(arg, value, 0, 32000, c.maxStartScore, reason);
        else if (arg == "--progress")
            ok = Common::read_flag(arg, value, 1, 86400, c.progressSeconds, reason);
        else {
            error = "unknown argument " + arg;
            return false;
        }
        // The numeric branches share this exit. Text flags leave ok true, so their values are
        // taken as they are, without a look at the file or folder.
        if (!ok) {
            error = reason;
            return false;
        }
    }
    // An empty name counts as none, so --out "" ends here too.
    if (c.out.empty()) {
        error = "--out FILE is needed";
        return false;
    }
    // Zero stands for not given. That is unambiguous because the readers above accept no less than
    // 1 game or 0.001 seconds; giving both flags is allowed.
    if (!c.games && !c.seconds) {
        error = "--games N or --time SECONDS is needed";
        return false;
    }
    // A negative minimum means --random-plies was not given, as read_range() accepts nothing below
    // 0. This waits until after the loop because --book may come at any place: with a book the
    // range is 2 to 8, without one 8 to 8.
    if (c.randomMin < 0) {
        c.randomMin = c.book.empty() ? 8 : 2;
        c.randomMax = 8;
    }
    return true;
}

} // namespace Halvane::Datagen
