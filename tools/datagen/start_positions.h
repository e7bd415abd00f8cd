#ifndef HALVANE_TOOLS_DATAGEN_START_POSITIONS_H
#define HALVANE_TOOLS_DATAGEN_START_POSITIONS_H

// Random start positions for self-play: a base position, a weighted walk through a book,
// then uniformly random legal moves.

#include <memory>
#include <string>
#include <vector>

#include "board/prng.h"
#include "tools/datagen/datagen_config.h"

namespace Halvane {
class PolyBook;
}

namespace Halvane::Datagen {

class StartPositions {
public:
    StartPositions();
    ~StartPositions();

    // Loads the book and the FEN file the configuration names; false with a reason if one
    // cannot be read, holds a position that is not sound, or the book has no move for any of
    // the positions.
    bool init(const DatagenConfig& config, std::string& error);

    // A FEN reached by the walk and the random moves, drawn with rng, in which the game can
    // go on (some legal move, no end by the rules); false when many tries found none.
    bool pick(PRNG& rng, std::string& fen) const;

private:
    bool read_bases(const std::string& fens, std::string& error);
    bool book_moves_from_a_base() const;

    std::vector<std::string> bases_;
    std::unique_ptr<PolyBook> book_;
    int bookPlies_ = 0, randomMin_ = 0, randomMax_ = 0;
};

} // namespace Halvane::Datagen

#endif // HALVANE_TOOLS_DATAGEN_START_POSITIONS_H
