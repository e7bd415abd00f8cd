// The engine plays from the published book through the console, as a GUI would drive it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "book/book_files.h"
#include "book/book_position.h"
#include "book/polybook.h"
#include "support/engine_session.h"

using namespace Halvane;
using namespace BookTest;
using Halvane::TestSupport::EngineSession;

namespace {

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

bool is_bestmove(const std::string& s) { return starts_with(s, "bestmove"); }

// Returns an empty string unless the output ends in a bestmove line; "bestmove e2e4 ponder e7e5"
// gives "e2e4".
std::string bestmove_of(const std::vector<std::string>& lines) {
    if (lines.empty() || !is_bestmove(lines.back())) return "";
    std::istringstream is(lines.back());
    std::string word, move;
    is >> word >> move;
    return move;
}

// Tells a search from a book answer: a search prints at least one depth line with a principal
// variation, and a book move is expected to print none.
bool searched(const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
        if (starts_with(l, "info depth") && l.find(" pv ") != std::string::npos) return true;
    return false;
}

struct BookEngine {
    EngineSession engine;

    // The load message is awaited before Book1 is switched on. A missing message is recorded with
    // EXPECT_TRUE because the ASSERT macros return from the function, which a constructor does not
    // allow.
    explicit BookEngine(const std::string& bookPath) {
        engine.send("uci");
        engine.read_until_line("uciok");
        engine.send("setoption name Use NNUE value false");
        engine.send("setoption name Experience Enabled value false");
        engine.send("setoption name Book1 File value " + bookPath);
        bool found = false;
        engine.read_until_line("info string Book loaded: " + bookPath, &found);
        EXPECT_TRUE(found) << "the book did not load";
        engine.send("setoption name Book1 value true");
    }

    std::vector<std::string> go(const std::string& moves, const std::string& limits) {
        // A non-empty moves string must begin with a space, since none is added after "moves";
        // callers build it by appending " " and the move.
        engine.send("position startpos" + (moves.empty() ? "" : " moves" + moves));
        engine.send("go " + limits);
        bool found = false;
        auto lines = engine.read_until(is_bestmove, &found);
        EXPECT_TRUE(found) << "no bestmove after go " << limits;
        return lines;
    }
};

// Empty when the test data folder does not hold the book; the tests then skip themselves.
std::string book_path() { return data_file("books/performance.bin"); }

// Follows the book's best moves for as long as "Book1 Depth" allows, then searches. On a ten
// minute clock a search would take seconds; a book move comes at once.
TEST(BookGame, PlaysBookMovesInstantlyUpToTheBookDepth) {
    const std::string path = book_path();
    if (path.empty()) GTEST_SKIP() << "books/performance.bin not found in the test data folder";

    // The test's own copy of the book supplies the moves expected from the engine.
    PolyBook book;
    load_book(book, path);
    BookEngine e(path);
    e.engine.send("setoption name Book1 Depth value 4");

    Game game;
    std::string moves;
    for (int ply = 0; ply < 10; ++ply) {
        // The depth counts full moves, not plies: plies 0 to 7 give 0 to 3 and are in the book,
        // while plies 8 and 9 give 4 and must be searched.
        const bool inBook = ply / 2 < 4;
        const Move expected = book.probe(game.pos(), true);
        const auto start = std::chrono::steady_clock::now();
        const auto lines = e.go(moves, inBook ? "wtime 600000 btime 600000" : "depth 3");
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const std::string played = bestmove_of(lines);
        if (inBook) {
            ASSERT_NE(expected, MOVE_NONE) << "the book ends at ply " << ply;
            EXPECT_EQ(played, uci_move(expected)) << "ply " << ply;
            EXPECT_FALSE(searched(lines)) << "ply " << ply;
            // A search on this clock would think for seconds; a book move comes at once, but on
            // a loaded machine "at once" is a loose figure.
            EXPECT_LT(elapsed, std::chrono::seconds(5)) << "ply " << ply;
        } else
            EXPECT_TRUE(searched(lines)) << "the book was used beyond its depth, ply " << ply;

        // The move is played here as well, so that the next probe and the next position command
        // describe the same position. An empty or illegal answer ends the test, as later plies
        // would have no meaning.
        const Move m = find_move(game.pos(), played);
        ASSERT_NE(m, MOVE_NONE) << played;
        game.play(m);
        moves += " " + played;
    }
}

TEST(BookGame, SearchesWhenTheBookMoveIsNotAllowedOrNotWanted) {
    const std::string path = book_path();
    if (path.empty()) GTEST_SKIP() << "books/performance.bin not found in the test data folder";

    PolyBook book;
    load_book(book, path);
    Game game;
    const std::string bookMove = uci_move(book.probe(game.pos(), true));
    // A legal first move that differs from the book's, whichever move the book prefers.
    const std::string other = bookMove == "a2a3" ? "h2h3" : "a2a3";

    BookEngine e(path);
    auto lines = e.go("", "depth 3 searchmoves " + other);
    EXPECT_EQ(bestmove_of(lines), other);
    EXPECT_TRUE(searched(lines));

    // Analysis and mate searches never take a book move.
    e.engine.send("position startpos");
    // An infinite search ends only on stop, so reaching depth 2 shows that the engine is thinking
    // rather than answering from the book.
    e.engine.send("go infinite");
    bool found = false;
    e.engine.read_until([](const std::string& l) { return starts_with(l, "info depth 2"); },
                        &found);
    EXPECT_TRUE(found);
    e.engine.send("stop");
    // Reading up to this bestmove also keeps it from being taken for the answer to the next go.
    lines = e.engine.read_until(is_bestmove);
    EXPECT_FALSE(bestmove_of(lines).empty());

    // No mate in one exists from the start position, so the depth limit is what bounds this
    // search.
    lines = e.go("", "depth 3 mate 1");
    EXPECT_TRUE(searched(lines));

    // The book plays again once asked normally; switched off, it is silent.
    EXPECT_EQ(bestmove_of(e.go("", "depth 3")), bookMove);
    e.engine.send("setoption name Book1 value false");
    EXPECT_TRUE(searched(e.go("", "depth 3")));
}

// The second book answers when the first has nothing; a running search keeps its books.
TEST(BookGame, SecondBookAndChangesDuringASearch) {
    const std::string path = book_path();
    if (path.empty()) GTEST_SKIP() << "books/performance.bin not found in the test data folder";

    ScratchFolder dir;
    // The only entry has key 0x0123, so the first book loads and is enabled but has no move for
    // the start position.
    write_book(dir.file("first.bin"), {{0x0123ULL, pg_move(12, 28), 1, 0}});

    EngineSession engine;
    engine.send("setoption name Use NNUE value false");
    engine.send("setoption name Experience Enabled value false");
    engine.send("setoption name Book1 File value " + dir.file("first.bin"));
    engine.send("setoption name Book1 value true");
    engine.send("setoption name Book2 File value " + path);
    engine.send("setoption name Book2 value true");
    engine.sync();

    // The position is sent once; every go below starts from it.
    engine.send("position startpos");
    engine.send("go wtime 60000 btime 60000");
    auto lines = engine.read_until(is_bestmove);
    EXPECT_FALSE(searched(lines)) << "book 2 should have answered";

    engine.send("go infinite");
    bool found = false;
    engine.read_until([](const std::string& l) { return starts_with(l, "info depth 2"); }, &found);
    // The depth 2 line has shown that the search is running, so this option arrives in the middle
    // of it.
    engine.send("setoption name Book2 File value <empty>");
    lines = engine.sync(); // the search goes on printing meanwhile
    // Depth lines from the running search begin with "info depth" and are not counted; only the
    // refusal should begin with "info string".
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return starts_with(l, "info string "); }),
              1)
        << "the change must be refused with one line";
    engine.send("stop");
    engine.read_until(is_bestmove);

    engine.send("go wtime 60000 btime 60000");
    lines = engine.read_until(is_bestmove);
    EXPECT_FALSE(searched(lines)) << "the refused change must not have closed book 2";

    // The same command with no search running is accepted, which leaves neither book with a move.
    engine.send("setoption name Book2 File value <empty>");
    engine.send("go wtime 60000 btime 60000");
    lines = engine.read_until(is_bestmove);
    EXPECT_TRUE(searched(lines));
}

} // namespace
