#ifndef HALVANE_BOOK_BOOKS_H
#define HALVANE_BOOK_BOOKS_H

// The two opening books as the rest of the engine meets them: loaded from their file options,
// consulted by the main search thread before it searches.

#include "board/types.h"

namespace Halvane {

class Position;

// Loads book 1 and book 2 from "Book1 File" and "Book2 File".
void init_books();

// Book 1, then book 2, each when switched on and while the game is shorter than its depth
// option; MOVE_NONE when neither answers.
Move probe_books(Position& rootPos);

} // namespace Halvane

#endif // HALVANE_BOOK_BOOKS_H
