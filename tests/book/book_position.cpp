/*
 * Keeps a game that tests can play forward, and translates between moves and UCI text. Text
 * becomes a move by writing out each legal move with uci_move and comparing, so both directions
 * share one notation and an illegal move is simply not found.
 */
#include "book/book_position.h"

#include <gtest/gtest.h>
#include <sstream>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "support/board_tables.h"

using namespace Halvane;

namespace BookTest {

void init_board() { Halvane::TestSupport::init_board_tables(); }

Game::Game(const std::string& fen) {
    init_board();
    states.emplace_back();
    position.set(fen, false, &states.back(), nullptr);
}

void Game::play(Move m) {
    // The position keeps pointing at earlier states. A deque leaves its elements in place when it
    // grows at the end; a vector could move them.
    states.emplace_back();
    position.do_move(m, states.back());
}

Game& Game::play(const std::string& moves) {
    std::istringstream in(moves);
    std::string token;
    while (in >> token) {
        const Move m = find_move(position, token);
        EXPECT_NE(m, MOVE_NONE) << token << " is not legal in " << position.fen();
        if (m == MOVE_NONE) break;
        play(m);
    }
    return *this;
}

std::string uci_move(Move m) {
    Square from = from_sq(m), to = to_sq(m);
    // Castling is stored as king takes rook; standard notation names the king's destination.
    if (type_of(m) == CASTLING) to = make_square(to > from ? FILE_G : FILE_C, rank_of(from));
    std::string text = {char('a' + file_of(from)), char('1' + rank_of(from)),
                        char('a' + file_of(to)), char('1' + rank_of(to))};
    // The piece type is the index, so the leading space fills slot 0 and a knight, 2, gives "n".
    if (type_of(m) == PROMOTION) text += " pnbrqk"[promotion_type(m)];
    return text;
}

Move find_move(const Position& pos, const std::string& uci) {
    for (const ExtMove& m : MoveList<LEGAL>(pos))
        if (uci_move(m.move) == uci) return m.move;
    return MOVE_NONE;
}

} // namespace BookTest
