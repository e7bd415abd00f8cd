#ifndef HALVANE_TESTS_BOOK_BOOK_POSITION_H
#define HALVANE_TESTS_BOOK_BOOK_POSITION_H

// A position with its game history, for the book tests.

#include <deque>
#include <string>

#include "board/position.h"

namespace BookTest {

constexpr const char* StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

class Game {
public:
    explicit Game(const std::string& fen = StartFen);

    // Plays moves given in UCI notation ("e2e4 e7e5 e1g1"); fails the test on an illegal one.
    Game& play(const std::string& moves);
    void play(Halvane::Move m);

    Halvane::Position& pos() { return position; }

private:
    std::deque<Halvane::StateInfo> states;
    Halvane::Position position;
};

// The legal move written as in UCI, or MOVE_NONE.
Halvane::Move find_move(const Halvane::Position& pos, const std::string& uci);
std::string uci_move(Halvane::Move m);

void init_board();

} // namespace BookTest

#endif // HALVANE_TESTS_BOOK_BOOK_POSITION_H
