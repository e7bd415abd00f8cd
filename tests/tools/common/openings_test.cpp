#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/board_tables.h"
#include "support/scratch_dir.h"
#include "tools/common/engine_process.h"
#include "tools/common/openings.h"

using namespace Halvane;
using namespace Halvane::Match;

TEST(MatchOpenings, ParsesEachForm) {
    TestSupport::init_board_tables();
    struct Case {
        const char* line;
        bool ok;
        const char* fen;
        size_t moves;
    };
    const Case cases[] = {
        {"e2e4 e7e5 g1f3", true, StartFen, 3},
        {"e2e4 e7e5 E1E2", false, "", 0},
        {"e2e4 e2e4", false, "", 0},
        {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", true,
         "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", 0},
        {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - bm Bb5; id \"x\";", false,
         "", 0},
        {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -; bm Bb5; id \"x\";", true,
         "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 1", 0},
        {"8/8/8/8/8/8/8/8 w - - 0 1", false, "", 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", false, "", 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 e2e4", false, "", 0},
    };
    for (const auto& c : cases) {
        Opening opening;
        std::string error;
        EXPECT_EQ(parse_opening(c.line, opening, error), c.ok) << c.line << ": " << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.line;
            continue;
        }
        EXPECT_EQ(opening.fen, c.fen);
        EXPECT_EQ(opening.moves.size(), c.moves);
    }
}

TEST(MatchOpenings, FileNamesTheLineOfABadOpening) {
    TestSupport::init_board_tables();
    const std::string path = TestSupport::scratch_dir() + "/openings.txt";
    std::ofstream(path) << "# two good lines\n\nd2d4 d7d5\r\ne2e4 c7c5\nd2d4 d7d4\n";
    std::vector<Opening> openings;
    std::string error;
    EXPECT_FALSE(load_openings(path, openings, error));
    EXPECT_EQ(error, path + ":5: illegal move d7d4");

    std::ofstream(path) << "# none\n\n";
    EXPECT_FALSE(load_openings(path, openings, error));
    EXPECT_FALSE(load_openings(path + ".missing", openings, error));
}

TEST(MatchOpenings, BuiltInListIsLegalAndDistinct) {
    TestSupport::init_board_tables();
    const auto openings = builtin_openings();
    std::set<std::vector<std::string>> distinct;
    for (const auto& o : openings) {
        EXPECT_GE(o.moves.size(), 4u);
        distinct.insert(o.moves);
    }
    EXPECT_EQ(distinct.size(), openings.size());
    EXPECT_GE(openings.size(), 40u);
}

TEST(MatchOpenings, BookWalksAreDistinctAndFollowTheSeed) {
    TestSupport::init_board_tables();
    const std::string book = ORVEK_SOURCE_DIR "/../shared/data/books/performance.bin";
    if (!std::filesystem::exists(book)) GTEST_SKIP() << "no shared book at " << book;
    std::vector<Opening> a, b, c;
    std::string error;
    ASSERT_TRUE(book_openings(book, 8, 30, 1, a, error)) << error;
    ASSERT_TRUE(book_openings(book, 8, 30, 1, b, error)) << error;
    ASSERT_TRUE(book_openings(book, 8, 30, 2, c, error)) << error;
    ASSERT_EQ(a.size(), 30u);
    std::set<std::vector<std::string>> distinct;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].moves, b[i].moves);
        EXPECT_EQ(a[i].moves.size(), 8u);
        distinct.insert(a[i].moves);
    }
    EXPECT_EQ(distinct.size(), a.size());
    bool differs = false;
    for (size_t i = 0; i < c.size(); ++i) differs |= c[i].moves != a[i].moves;
    EXPECT_TRUE(differs);
    EXPECT_FALSE(book_openings(book + ".missing", 8, 30, 1, a, error));
}

TEST(MatchCommand, SplitsAtBlanksOutsideQuotes) {
    struct Case {
        const char* command;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"./orvek", {"./orvek"}},
        {"  ./orvek   bench  ", {"./orvek", "bench"}},
        {"'/my engines/orvek' \"a b\" c''d", {"/my engines/orvek", "a b", "cd"}},
        {"x ''", {"x", ""}},
        {"a;rm -rf b", {"a;rm", "-rf", "b"}},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(split_command(c.command, error), c.words) << c.command;
        EXPECT_TRUE(error.empty()) << c.command;
    }
    for (const char* bad : {"", "   ", "'open"}) {
        std::string error;
        EXPECT_TRUE(split_command(bad, error).empty());
        EXPECT_FALSE(error.empty()) << bad;
    }
}
