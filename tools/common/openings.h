#ifndef HALVANE_TOOLS_COMMON_OPENINGS_H
#define HALVANE_TOOLS_COMMON_OPENINGS_H

// The start positions of a match: a position and the moves played from it before the engines
// take over.

#include <cstdint>
#include <string>
#include <vector>

#include "board/types.h"

namespace Halvane {
class PolyBook;
class Position;
} // namespace Halvane

namespace Halvane::Common {

extern const char* const StartFen;

struct Opening {
    std::string fen = StartFen;
    std::vector<std::string> moves; // UCI notation
};

// One opening a line: a FEN or EPD (its first four fields, then optional move counters;
// anything after a ';' is ignored), or UCI moves from the start position. Empty lines and
// lines starting with '#' are skipped. Every opening is checked against the rules; false with
// the file's line number and reason on the first bad one.
bool load_openings(const std::string& path, std::vector<Opening>& openings, std::string& error);

// The text with every byte that is not printable ASCII (and the backslash) written as \xNN:
// reasons quoting a garbage file must not send raw bytes to the terminal.
std::string printable(const std::string& text);

// Parses one line as load_openings does; false for a line that is not an opening.
bool parse_opening(const std::string& line, Opening& opening, std::string& error);

// A fixed list of common openings, a few moves deep.
std::vector<Opening> builtin_openings();

// Loads a Polyglot book as the engine does and checks it as a tool must trust it: false with
// the reason unless it loads and its entries are sorted by key, as the format requires (a text
// file or random bytes are no book).
bool load_book(PolyBook& book, const std::string& path, std::string& error);

// Up to count distinct openings from weighted random walks of the given length through a
// Polyglot book, the same for the same seed. False if the book cannot be read.
bool book_openings(const std::string& path, int plies, int count, uint64_t seed,
                   std::vector<Opening>& openings, std::string& error);

struct WeightedMove {
    Move move;
    int weight;
};

// The legal moves the book gives the position, with their weights; none of weight zero.
std::vector<WeightedMove> book_moves(PolyBook& book, const Position& pos);

} // namespace Halvane::Common

#endif // HALVANE_TOOLS_COMMON_OPENINGS_H
