#include "book/books.h"

#include "board/position.h"
#include "book/polybook.h"

namespace Halvane {

Move probe_books(Position& rootPos, const BooksSettings& books) {
    // Depth counts full moves of the game.
    const int moveNumber = rootPos.game_ply() / 2;
    for (size_t book = 0; book < books.size(); ++book)
        if (books[book].enabled && moveNumber < books[book].depth)
            if (const Move m = polybook[book].probe(rootPos, books[book].bestMove)) return m;
    return MOVE_NONE;
}

} // namespace Halvane
