#include "tools/datagen/datagen_config.h"

#include <cerrno>
#include <cstdlib>

namespace Halvane::Datagen {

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

bool read_int(const std::string& text, long long low, long long high, long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && !*end && errno == 0 && value >= low && value <= high;
}

bool read_range(const std::string& text, int& low, int& high) {
    const auto dash = text.find('-');
    long long a = 0, b = 0;
    if (!read_int(text.substr(0, dash), 0, 100, a)) return false;
    b = a;
    if (dash != std::string::npos && !read_int(text.substr(dash + 1), 0, 100, b)) return false;
    if (b < a) return false;
    low = int(a), high = int(b);
    return true;
}

} // namespace

bool parse_datagen_args(int argc, const char* const argv[], DatagenConfig& c, bool& help,
                        std::string& error) {
    help = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            return true;
        }
        if (arg == "--force") {
            c.force = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = "missing value after " + arg;
            return false;
        }
        const std::string value = argv[++i];
        long long n = 0;
        bool ok = true;
        if (arg == "--out")
            c.out = value;
        else if (arg == "--games")
            ok = read_int(value, 1, 1LL << 40, n) && ((c.games = n), true);
        else if (arg == "--time") {
            char* end = nullptr;
            c.seconds = std::strtod(value.c_str(), &end);
            ok = !value.empty() && !*end && c.seconds > 0 && c.seconds < 1e9;
        } else if (arg == "--depth")
            ok = read_int(value, 1, 100, n) && ((c.depth = int(n)), true);
        else if (arg == "--nodes")
            ok = read_int(value, 1, 1LL << 40, n) && ((c.nodes = n), true);
        else if (arg == "--seed")
            ok = read_int(value, 0, (1LL << 62), n) && ((c.seed = uint64_t(n)), true);
        else if (arg == "--threads")
            ok = read_int(value, 1, 1024, n) && ((c.threads = int(n)), true);
        else if (arg == "--hash")
            ok = read_int(value, 1, 1 << 16, n) && ((c.hash = int(n)), true);
        else if (arg == "--syzygy")
            c.syzygy = value;
        else if (arg == "--network")
            c.network = value;
        else if (arg == "--book")
            c.book = value;
        else if (arg == "--book-plies")
            ok = read_int(value, 0, 100, n) && ((c.bookPlies = int(n)), true);
        else if (arg == "--fens")
            c.fens = value;
        else if (arg == "--random-plies")
            ok = read_range(value, c.randomMin, c.randomMax);
        else if (arg == "--max-start-score")
            ok = read_int(value, 0, 32000, n) && ((c.maxStartScore = int(n)), true);
        else if (arg == "--progress")
            ok = read_int(value, 1, 86400, n) && ((c.progressSeconds = int(n)), true);
        else {
            error = "unknown argument " + arg;
            return false;
        }
        if (!ok) {
            error = "bad value for " + arg + ": " + value;
            return false;
        }
    }
    if (c.out.empty()) {
        error = "--out FILE is needed";
        return false;
    }
    if (!c.games && !c.seconds) {
        error = "--games N or --time SECONDS is needed";
        return false;
    }
    if (c.randomMin < 0) {
        c.randomMin = c.book.empty() ? 8 : 2;
        c.randomMax = 8;
    }
    return true;
}

} // namespace Halvane::Datagen
