#ifndef HALVANE_BOOK_BOOKS_H
#define HALVANE_BOOK_BOOKS_H

// The two opening books as the search meets them: consulted by the main search thread before
// it searches.

#include "board/types.h"
#include "book/book_settings.h"
#include "book/polybook.h"

namespace Halvane {

class Position;

// Book 1, then book 2, each when switched on and while the game is shorter than its depth;
// MOVE_NONE when neither answers.
Move probe_books(OpeningBooks& books, Position& rootPos, const BooksSettings& settings);

} // namespace Halvane

#endif // HALVANE_BOOK_BOOKS_H
