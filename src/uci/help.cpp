/*
 * Builds the usage text as a single string and leaves the printing to the caller. The text is
 * fixed except for its end, which says where to find the full documentation, and that is looked up
 * afresh on each call.
 */
#include "uci/help.h"

#include "util/paths.h"

namespace Halvane::UCI {

namespace {

// Where the build found the README; the program may run far from it, or after it moved.
std::string readme_place() {
#if defined(ORVEK_README)
    // The path is fixed when the program is built, so it is tested at run time before being shown.
    // A build without the macro skips the test and uses the description below.
    if (Utility::file_exists(ORVEK_README)) return ORVEK_README;
#endif
    return "README.md at the top of the Orvek source folder";
}

} // namespace

std::string usage_text() {
    // Adjacent literals join into one string, so a line ends only where "\n" stands, not where the
    // source line breaks. A new entry needs its own "\n", while the last line goes without.
    return "Orvek AI: a chess engine for the UCI protocol. A chess GUI starts it and talks to "
           "it;\nyou can also type its commands, one per line.\n"
           "\n"
           "Usage:\n"
           "  orvek                        read commands from standard input until quit\n"
           "  orvek <command> [<args>]     run one command and exit: orvek bench, orvek go "
           "depth 10\n"
           "  orvek --help | -h | help     show this text\n"
           "  orvek --version              show the engine's name and version\n"
           "\n"
           "A search:\n"
           "  position startpos [moves e2e4 e7e5 ...]   or   position fen <FEN> [moves ...]\n"
           "  go depth 12 | go movetime 5000 | go wtime 60000 btime 60000 | go infinite, "
           "then stop\n"
           "  setoption name <name> value <value>   (uci lists every option)\n"
           "\n"
           "Console commands besides UCI:\n"
           "  d                  show the board, its FEN and key\n"
           "  eval               show how the position is evaluated, term by term\n"
           "  flip               mirror the position, colours swapped\n"
           "  bench [<args>]     search a set of positions: nodes and speed\n"
           "  compiler           show how this program was built\n"
           "  exp, expex         list what the experience file knows about the position\n"
           "  help               show this text\n"
           "\n"
           "Experience file maintenance, from the command line only:\n"
           "  orvek defrag <file>                                  rewrite with each position and "
           "move once\n"
           "  orvek merge <target> <file> [<file>...]              merge files into the target\n"
           "  orvek import_pgn <games.pgn> <file> [<limits>]       learn from the games of a PGN "
           "file\n"
           "  orvek convert_compact_pgn <games> <file> [<limits>]  learn from games in compact "
           "PGN\n"
           "\n"
           "Everything else, with every option: " +
           readme_place();
}

} // namespace Halvane::UCI
