// Asking a book for a move in real positions.

#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>

#include "board/movegen.h"
#include "book/book_files.h"
#include "book/book_position.h"
#include "book/pg_move.h"
#include "book/polybook.h"
#include "book/polyglot_key.h"

using namespace Halvane;
using namespace BookTest;

namespace {

struct BookMove {
    const char* uci; // written as the book does: castling as king takes rook
    uint16_t weight;
    // The book's code: 1 knight, 2 bishop, 3 rook, 4 queen, and 0 for no promotion.
    int promotion = 0;
};

// Reads only the four square characters: "e2e4" gives 4 + 8 * 1 = 12 and 4 + 8 * 3 = 28. The
// promotion comes from the argument, never from a letter in the text.
uint16_t pg_code(const std::string& uci, int promotion) {
    auto square = [&](int i) { return (uci[i] - 'a') + 8 * (uci[i + 1] - '1'); };
    return pg_move(square(0), square(2), promotion);
}

// A book holding exactly the given moves for the position of the game.
struct PositionBook {
    ScratchFolder dir;
    PolyBook book;

    PositionBook(Position& pos, const std::vector<BookMove>& moves) {
        const Key key = Polyglot::polyglot_key(pos);
        // The neighbours at key - 1 and key + 1 keep the file sorted around the real entries. A
        // lookup that strays outside the key's run would return a2a3 or a2a4, which no test
        // expects.
        std::vector<PolyBook::Entry> entries = {{key - 1, pg_code("a2a3", 0), 1, 0}};
        for (const BookMove& m : moves)
            entries.push_back({key, pg_code(m.uci, m.promotion), m.weight, 0});
        entries.push_back({key + 1, pg_code("a2a4", 0), 1, 0});
        write_book(dir.file("book.bin"), entries);
        load_book(book, dir.file("book.bin"));
    }
};

// Also checks that probing leaves the position as it was, by comparing the FEN and the key before
// and after, since the position is passed by non-const reference.
std::string probe_text(PolyBook& book, Position& pos, bool pickBest) {
    const std::string fen = pos.fen();
    const Key key = pos.key();
    const Move m = book.probe(pos, pickBest);
    EXPECT_EQ(pos.fen(), fen);
    EXPECT_EQ(pos.key(), key);
    return m == MOVE_NONE ? "none" : uci_move(m);
}

TEST(PolyBookProbe, ConvertsEveryMoveKind) {
    struct Case {
        const char* fen;
        BookMove entry;
        const char* expected;
        MoveType type;
    } cases[] = {
        {StartFen, {"g1f3", 1}, "g1f3", NORMAL},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {"e1h1", 1}, "e1g1", CASTLING},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {"e1a1", 1}, "e1c1", CASTLING},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", {"e8h8", 1}, "e8g8", CASTLING},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", {"e8a8", 1}, "e8c8", CASTLING},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
         {"e5f6", 1},
         "e5f6",
         EN_PASSANT},
        {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", {"b7a8", 1, 1}, "b7a8n", PROMOTION},
        {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", {"b7a8", 1, 2}, "b7a8b", PROMOTION},
        {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", {"b7b8", 1, 3}, "b7b8r", PROMOTION},
        {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", {"b7b8", 1, 4}, "b7b8q", PROMOTION},
        // Entries that name no legal move give no book move.
        {StartFen, {"e2e5", 1}, "none", NORMAL},
        {StartFen, {"e1g1", 1}, "none", NORMAL},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {"e1g1", 1}, "none", NORMAL},
        {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", {"b7b8", 1}, "none", NORMAL},
        {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", {"b7b8", 1, 5}, "none", NORMAL},
        {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", {"b7b8", 1, 6}, "none", NORMAL},
        {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", {"b7b8", 1, 7}, "none", NORMAL},
        {"rn2k3/1P6/8/8/8/8/8/4K3 w - - 0 1", {"b7b8", 1, 4}, "none", NORMAL},
        {StartFen, {"g1f3", 1, 4}, "none", NORMAL},
    };
    for (const Case& c : cases) {
        Game game(c.fen);
        PositionBook b(game.pos(), {c.entry});
        const Move m = b.book.probe(game.pos(), true);
        EXPECT_EQ(m == MOVE_NONE ? "none" : uci_move(m), c.expected) << c.fen << " " << c.entry.uci;
        // The type is compared only when a move was found; in the rows expecting "none" it has no
        // effect.
        if (m != MOVE_NONE) {
            EXPECT_EQ(type_of(m), c.type) << c.fen << " " << c.entry.uci;
        }
    }
}

// The weights sum to 40, so of 400 random draws about 100 should be e2e4 and 300 c2c4. The bounds
// of 50 and 200 leave room for chance, while d2d4 with weight 0 must not come up at all.
TEST(PolyBookProbe, PicksTheBestOrAWeightedRandomMove) {
    Game game;
    PositionBook b(game.pos(), {{"e2e4", 10}, {"d2d4", 0}, {"c2c4", 30}});
    b.book.seed_random(77);
    std::map<std::string, int> played;
    for (int i = 0; i < 400; ++i) {
        ASSERT_EQ(probe_text(b.book, game.pos(), true), "c2c4");
        ++played[probe_text(b.book, game.pos(), false)];
    }
    // count does not insert a missing key, as the subscript operator would.
    EXPECT_EQ(played.count("d2d4"), 0u);
    EXPECT_GT(played["e2e4"], 50);
    EXPECT_GT(played["c2c4"], 200);
}

// Knights out and back: after f6g8 black would repeat the position for the second time.
TEST(PolyBookProbe, AvoidsARepetitionWithOneAlternative) {
    // The start position has occurred at the beginning and after four plies. These seven plies
    // leave black to move, and f6g8 would bring it up a third time.
    const char* moves = "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1";
    struct Case {
        std::vector<BookMove> entries;
        const char* expected;
    } cases[] = {
        {{{"f6g8", 1}}, "f6g8"}, // the only entry is played even into a draw
        {{{"f6g8", 9}, {"e7e5", 1}}, "e7e5"},
        {{{"e7e5", 1}, {"f6g8", 9}}, "e7e5"},
        {{{"f6g8", 9}, {"e7e5", 1}, {"d7d5", 1}}, "e7e5"},
        {{{"e7e5", 1}, {"d7d5", 1}, {"f6g8", 9}}, "e7e5"},
        {{{"f6g8", 9}, {"e7e4", 1}}, "none"}, // the alternative is not legal
    };
    for (const Case& c : cases) {
        Game game;
        game.play(moves);
        PositionBook b(game.pos(), c.entries);
        EXPECT_EQ(probe_text(b.book, game.pos(), true), c.expected) << c.entries.size();
    }
}

// With the fifty-move counter at 99 every quiet piece move draws, unless it mates.
TEST(PolyBookProbe, AvoidsAFiftyMoveDrawWithOneAlternative) {
    // The rows also fix which alternative is tried: the first entry in file order that is not the
    // best one, whatever its weight. In the first row that is e1d1, which draws too, so the result
    // is none although e2e4 would do. In the second it is e2e4 with weight 1, ahead of e1d1 with
    // weight 5. At 98 the best move only brings the counter to 99 and is kept. In the last row
    // h1h8 mates, so the full counter does not make it a draw.
    struct Case {
        const char* fen;
        std::vector<BookMove> entries;
        const char* expected;
    } cases[] = {
        {"4k3/8/8/8/8/8/4P3/4K2R w - - 99 80", {{"h1h2", 9}, {"e1d1", 5}, {"e2e4", 1}}, "none"},
        {"4k3/8/8/8/8/8/4P3/4K2R w - - 99 80", {{"e2e4", 1}, {"h1h2", 9}, {"e1d1", 5}}, "e2e4"},
        {"4k3/8/8/8/8/8/4P3/4K2R w - - 98 80", {{"h1h2", 9}, {"e2e4", 1}}, "h1h2"},
        {"k7/8/1K6/8/8/8/8/7R w - - 99 80", {{"h1h8", 1}, {"h1h2", 9}}, "h1h8"},
    };
    for (const Case& c : cases) {
        Game game(c.fen);
        PositionBook b(game.pos(), c.entries);
        EXPECT_EQ(probe_text(b.book, game.pos(), true), c.expected) << c.fen;
    }
}

TEST(PolyBookProbe, ADisabledOrForeignBookGivesNothing) {
    Game game;
    PolyBook unloaded;
    EXPECT_EQ(probe_text(unloaded, game.pos(), true), "none");

    // The book is made for the position after e2e4, whose key differs from that of the start
    // position.
    Game other;
    other.play("e2e4");
    PositionBook b(other.pos(), {{"e7e5", 1}});
    EXPECT_EQ(probe_text(b.book, game.pos(), true), "none");
    // This shows that the book does answer its own position, so the "none" before it came from the
    // key and the one after it from unloading.
    EXPECT_EQ(probe_text(b.book, other.pos(), true), "e7e5");
    b.book.init("<empty>");
    EXPECT_EQ(probe_text(b.book, other.pos(), true), "none");
}

// Random games through the published book: every entry of every position reached names a legal
// move, and the best move is always one of the key's entries.
TEST(PolyBookProbe, RealBookEntriesAreLegalAlongRandomGames) {
    const std::string path = data_file("books/performance.bin");
    if (path.empty()) GTEST_SKIP() << "books/performance.bin not found in the test data folder";
    PolyBook book;
    load_book(book, path);
    ASSERT_TRUE(book.is_enabled());

    // A fixed seed keeps the choice of moves repeatable from run to run.
    std::mt19937 random(7);
    int positions = 0, longest = 0;
    for (int g = 0; g < 200; ++g) {
        Game game;
        int ply = 0;
        for (; ply < 60; ++ply) {
            const int n = book.find_first_key(Polyglot::polyglot_key(game.pos()));
            // A missing key gives -1, which ends the game at the book's edge.
            if (n <= 0) break;
            ++positions;
            const MoveList<LEGAL> legal(game.pos());
            std::set<Move> named;
            // Read right after find_first_key, because the index belongs to the latest lookup and
            // the probe below may do another.
            const int first = book.first_index();
            for (int i = first; i < first + n; ++i) {
                const Move m =
                    Polyglot::match_pg_move(book.entry(i).move, legal.begin(), legal.end());
                ASSERT_NE(m, MOVE_NONE) << game.pos().fen() << " entry " << i;
                named.insert(m);
            }
            const Move best = book.probe(game.pos(), true);
            // No move is a valid answer here: the best entry and its one alternative may both lead
            // to a draw.
            if (best != MOVE_NONE) {
                EXPECT_TRUE(named.count(best)) << game.pos().fen();
            }
            auto it = named.begin();
            // The set cannot be empty, since n is at least 1 and each entry has added a legal
            // move, so the remainder is defined. Duplicate entries count once, and weights play no
            // part in the choice.
            std::advance(it, random() % named.size());
            game.play(*it);
        }
        longest = std::max(longest, ply);
    }
    // Without these totals the test would pass even if the games left the book at once and hardly
    // an entry was checked.
    EXPECT_GT(positions, 1000);
    EXPECT_GT(longest, 10);
}

} // namespace
