#include "book/books.h"

#include <string>

#include "board/position.h"
#include "book/polybook.h"
#include "uci/options.h"

namespace Halvane {

namespace {

std::string book_option(int book, const char* suffix) {
    return "Book" + std::to_string(book + 1) + suffix;
}

} // namespace

void init_books() {
    for (int book = 0; book < 2; ++book) polybook[book].init(Options[book_option(book, " File")]);
}

Move probe_books(Position& rootPos) {
    // Depth counts full moves of the game.
    const int moveNumber = rootPos.game_ply() / 2;
    for (int book = 0; book < 2; ++book)
        if (bool(Options[book_option(book, "")]) &&
            moveNumber < int(Options[book_option(book, " Depth")]))
            if (const Move m = polybook[book].probe(
                    rootPos, bool(Options[book_option(book, " BestBookMove")])))
                return m;
    return MOVE_NONE;
}

} // namespace Halvane
