/*
 * Covers the ways a match gets its openings (single lines, text files, Polyglot books and the
 * built-in list) and the splitting of an engine command into words. The loaders share one
 * contract: true with the result filled in, or false with a message in error, whose exact text is
 * often compared. Tests that reach positions call init_board_tables first. Files are written to a
 * scratch folder by temporary streams, which close at the end of their statement, so the loader
 * sees the complete content.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "book/polybook.h"
#include "support/board_tables.h"
#include "support/scratch_dir.h"
#include "tools/common/engine_process.h"
#include "tools/common/openings.h"

using namespace Halvane;
using namespace Halvane::Common;

TEST(MatchOpenings, ParsesEachForm) {
    TestSupport::init_board_tables();
    struct Case {
        const char* line;
        bool ok;
        const char* fen;
        size_t moves;
    };
    // A line is either moves from the usual start or a FEN, never both, as the last row shows.
    // E1E2 would be a legal king move after e2e4 e7e5, so it is the capital letters that get it
    // refused. A FEN may stop after four fields if a semicolon follows; the counters then become 0
    // 1. Without that semicolon, "bm Bb5" stands where the counters belong and the line fails.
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
        // A refused line leaves nothing worth comparing, but it must come with a message.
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

    // Reopening truncates the file. With no opening left in it, loading has to fail rather than
    // return an empty list.
    std::ofstream(path) << "# none\n\n";
    EXPECT_FALSE(load_openings(path, openings, error));
    EXPECT_FALSE(load_openings(path + ".missing", openings, error));
}

// A garbage file is named in printable words, and a file that is no regular file is refused
// before it could block the opening (a FIFO) or be read for ever (a device).
TEST(MatchOpenings, OddFilesAreRefusedInPrintableWords) {
    TestSupport::init_board_tables();
    const TestSupport::ScratchFolder folder;
    const std::string garbage = folder.file("garbage.txt");
    // The bytes outside printable ASCII come back as \x escapes, so the message cannot send
    // control codes to a terminal. The backslash itself turns into \x5c, which keeps it distinct
    // from the start of an escape.
    std::ofstream(garbage) << "e2e4 \x01\xff\x1b[2Jzz\\\n";
    std::vector<Opening> openings;
    std::string error;
    EXPECT_FALSE(load_openings(garbage, openings, error));
    EXPECT_EQ(error, garbage + ":1: illegal move \\x01\\xff\\x1b[2Jzz\\x5c");

    // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
    // instead of failing it.
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& odd : {fifo, folder.path(), std::string("/dev/zero")}) {
        EXPECT_FALSE(load_openings(odd, openings, error));
        EXPECT_EQ(error, "cannot open " + odd);
    }
}

// Polyglot entries: key, move, weight, learn, all big-endian.
std::string book_entry(uint64_t key, uint16_t move) {
    std::string bytes;
    for (int i = 7; i >= 0; --i) bytes += char(key >> (8 * i));
    bytes += char(move >> 8), bytes += char(move), bytes += char(0), bytes += char(1);
    return bytes + std::string(4, '\0');
}

TEST(MatchOpenings, ABookMustHoldEntriesSortedByKey) {
    TestSupport::init_board_tables();
    const TestSupport::ScratchFolder folder;
    const std::string path = folder.file("book.bin");
    struct Case {
        std::string bytes;
        std::string error; // empty: loads
    };
    // Read as 16-byte entries, the text row has the first key "the seco" and the second " of
    // this"; a blank sorts before t, so the order check catches it. "short" is 5 bytes, less than
    // one entry, and fails as unreadable instead.
    const Case cases[] = {
        {book_entry(1, 0) + book_entry(2, 0), ""},
        {book_entry(2, 0) + book_entry(1, 0),
         path + " is no Polyglot book: its entries are not sorted by key"},
        {"the second entry of this text sorts before the first",
         path + " is no Polyglot book: its entries are not sorted by key"},
        {"short", "cannot read the book " + path},
    };
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary) << c.bytes;
        PolyBook book;
        std::string error;
        // Whatever loading prints is captured and dropped. The capture ends before the checks, so
        // that their own failure messages still reach the output.
        testing::internal::CaptureStdout();
        const bool loaded = load_book(book, path, error);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(loaded, c.error.empty()) << c.bytes;
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST(MatchOpenings, BuiltInListIsLegalAndDistinct) {
    TestSupport::init_board_tables();
    const auto openings = builtin_openings();
    // The set drops repeated move lists, so equal sizes at the end mean that no opening occurs
    // twice.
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
    // The shared book lives outside the source tree, so its absence skips the test instead of
    // failing it.
    if (!std::filesystem::exists(book)) GTEST_SKIP() << "no shared book at " << book;
    std::vector<Opening> a, b, c;
    std::string error;
    // a and b use the same arguments and must agree walk by walk; c changes only the seed from 1
    // to 2 and must differ from a in at least one walk.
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
    // Quotes group text without ending a word, so c''d is the one word cd, while a lone '' is an
    // empty word that is kept. A semicolon has no meaning of its own: "a;rm" stays a single word,
    // as it would not in a shell.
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
    // An empty result always comes with an error here: there is no program to run, or a quote is
    // never closed.
    for (const char* bad : {"", "   ", "'open"}) {
        std::string error;
        EXPECT_TRUE(split_command(bad, error).empty());
        EXPECT_FALSE(error.empty()) << bad;
    }
}
