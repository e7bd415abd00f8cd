// Book keys of positions whose keys are published with the book format.

#include <gtest/gtest.h>

#include "book/book_position.h"
#include "book/polyglot_key.h"

using namespace Halvane;
using BookTest::Game;

TEST(PolyglotKey, MatchesThePublishedKeys) {
    struct Case {
        const char* moves;
        Key key;
    } cases[] = {
        {"", 0x463B96181691FC9CULL},
        {"e2e4", 0x823C9B50FD114196ULL},
        {"e2e4 d7d5", 0x0756B94461C50FB0ULL},
        {"e2e4 d7d5 e4e5", 0x662FAFB965DB29D4ULL},
        {"e2e4 d7d5 e4e5 f7f5", 0x22A48B5A8E47FF78ULL},
        {"e2e4 d7d5 e4e5 f7f5 e1e2", 0x652A607CA3F242C1ULL},
        {"e2e4 d7d5 e4e5 f7f5 e1e2 e8f7", 0x00FDD303C946BDD9ULL},
        {"a2a4 b7b5 h2h4 b5b4 c2c4", 0x3C8123EA7B067637ULL},
        {"a2a4 b7b5 h2h4 b5b4 c2c4 b4c3 a1a3", 0x5C3F9B829B279560ULL},
    };
    for (const Case& c : cases) {
        Game game;
        game.play(c.moves);
        EXPECT_EQ(Polyglot::polyglot_key(game.pos()), c.key) << c.moves;
    }
}

// The same position reached by a different move order has the same key, and a FEN of it too.
TEST(PolyglotKey, DependsOnlyOnThePosition) {
    Game a, b;
    a.play("g1f3 g8f6 b1c3 b8c6");
    b.play("b1c3 b8c6 g1f3 g8f6");
    EXPECT_EQ(Polyglot::polyglot_key(a.pos()), Polyglot::polyglot_key(b.pos()));

    Game fromFen(a.pos().fen());
    EXPECT_EQ(Polyglot::polyglot_key(fromFen.pos()), Polyglot::polyglot_key(a.pos()));

    // A double step no pawn can take leaves no en-passant part in the key.
    Game c, d("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    c.play("e2e4");
    EXPECT_EQ(Polyglot::polyglot_key(c.pos()), Polyglot::polyglot_key(d.pos()));
}
