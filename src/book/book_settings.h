#ifndef HALVANE_BOOK_BOOK_SETTINGS_H
#define HALVANE_BOOK_BOOK_SETTINGS_H

// How the two opening books are consulted: handed to the main thread with every search. Their
// files are loaded by the console when the file options change.

#include <array>

namespace Halvane {

struct BookSettings {
    bool enabled = false;
    bool bestMove = true; // the most weighted move instead of a weighted random one
    int depth = 100;      // full moves of the game during which the book is asked
};

using BooksSettings = std::array<BookSettings, 2>;

} // namespace Halvane

#endif // HALVANE_BOOK_BOOK_SETTINGS_H
