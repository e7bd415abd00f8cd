/*
 * Walks the books in index order and returns the first move found; with depth 10, plies 0 to 19
 * qualify, since ply 20 gives move 10.
 */
#include "book/books.h"

#include "board/position.h"

namespace Halvane {

Move probe_books(OpeningBooks& books, Position& rootPos, const BooksSettings& settings) {
    // Depth counts full moves of the game.
    const int moveNumber = rootPos.game_ply() / 2;
    for (size_t book = 0; book < settings.size(); ++book)
        if (settings[book].enabled && moveNumber < settings[book].depth)
            if (const Move m = books[book].probe(rootPos, settings[book].bestMove)) return m;
    return MOVE_NONE;
}

} // namespace Halvane
