#include <gtest/gtest.h>

#include "board/position.h"
#include "support/board_tables.h"
#include "tools/match/san.h"
#include "uci/uci.h"

using namespace Halvane;

TEST(MatchSan, WritesEachKindOfMove) {
    TestSupport::init_board_tables();
    struct Case {
        const char* fen;
        const char* move;
        const char* san;
    };
    const Case cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "g1f3", "Nf3"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e2e4", "e4"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "O-O"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "O-O-O"},
        // Two knights reach d2: the files tell them apart.
        {"4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", "b1d2", "Nbd2"},
        // Two rooks on one file: the ranks do.
        {"4k3/R7/8/8/8/8/8/R3K3 w - - 0 1", "a1a4", "R1a4"},
        // Three queens: neither alone is enough.
        {"7k/8/8/8/Q1Q5/8/Q7/4K3 w - - 0 1", "a4b3", "Qa4b3"},
        // A pinned knight does not need telling apart.
        {"4k3/8/8/8/8/8/8/rN2KN2 w - - 0 1", "f1d2", "Nd2"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "exd6"},
        {"8/4P1k1/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", "e8=Q"},
        {"3r2k1/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8n", "exd8=N"},
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", "Ra8#"},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a8", "Ra8+"},
    };
    for (const auto& c : cases) {
        StateInfo st;
        Position pos;
        pos.set(c.fen, false, &st, nullptr);
        std::string text = c.move;
        const Move m = UCI::to_move(pos, text);
        ASSERT_NE(m, MOVE_NONE) << c.fen << " " << c.move;
        const std::string before = pos.fen();
        EXPECT_EQ(Match::san(pos, m), c.san) << c.fen;
        EXPECT_EQ(pos.fen(), before);
    }
}
