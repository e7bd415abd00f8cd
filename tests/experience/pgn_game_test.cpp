/*
 * Checks how PGN games become experience records by writing text to a file, reading it back game
 * by game and passing the games to the importer. The results are compared with the compact-form
 * converter, with fixed verdicts and messages, and with moves from a Chess960 start. Two helpers
 * carry the tests: import returns one result per game read, and import_one expects exactly one.
 */
#include "experience/pgn_game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/notation.h"
#include "experience/exp_support.h"
#include "experience/game_fixtures.h"
#include "experience/import_files.h"
#include "experience/pgn_reader.h"
#include "support/board_tables.h"

using namespace Halvane::Experience;

namespace {

using ExpTest::pgn_moves;
using ExpTest::UciOpening;
using ExpTest::white_better;

// What came of one game. A problem does not rule out kept: a game with a bad move late in the text
// can be kept for the moves before it.
struct Imported {
    bool kept;
    std::string problem;
    std::vector<ExpEntry> records;
    CompactPgnCounts counts;
};

// Goes through a real file, so reader and importer are tested together. One importer serves the
// whole file, while counts and records start fresh for each game, which lets a test look at a
// single game's figures.
std::vector<Imported> import(const std::string& text, const CompactPgnSettings& settings = {}) {
    Halvane::TestSupport::init_board_tables();
    const std::string path = ExpTest::fresh_dir() + "/games.pgn";
    ExpTest::write_bytes(path, text);
    GameFile file;
    // EXPECT, not ASSERT: the latter returns without a value and does not compile in a function
    // that has a result.
    EXPECT_TRUE(file.open(path));
    PgnReader reader(file);
    PgnGameImporter importer(settings);
    std::vector<Imported> out;
    for (PgnGame g; reader.next(g);) {
        Imported i;
        i.kept = importer.import(g, i.counts, i.records, i.problem);
        out.push_back(i);
    }
    return out;
}

Imported import_one(const std::string& text, const CompactPgnSettings& settings = {}) {
    const std::vector<Imported> all = import(text, settings);
    EXPECT_EQ(all.size(), 1u) << text;
    // With no game read, the caller gets a result that is not kept and has no records, so its own
    // checks fail instead of indexing an empty list.
    return all.empty() ? Imported{} : all[0];
}

} // namespace

// The same game with the same evaluations, once as PGN and once in compact form, gives the same
// records and the same verdict.
TEST(PgnGame, ConvertsAsTheCompactBuilderDoes) {
    // The forms repeat every 6 plies. As 6 is even, each form stays with one side: 0, 2 and 4 are
    // White's moves, 1, 3 and 5 Black's. The list in compact has to match entry by entry; forms 3
    // and 4, no comment and one without an evaluation, become a move with no score.
    const auto comments = [](int ply) -> std::string {
        const char* const forms[] = {"+3.37/20 0.5s", "-3.37/21", "+M3/12", "", "book", "+3.37/3"};
        return forms[ply % 6];
    };
    const auto compact = [](int ply) -> std::string {
        // 3.37 x 208 = 700.96; mate in 3 moves is 31995.
        const char* const forms[] = {":701:20", ":-701:21", ":31995:12", "", "", ":701:3"};
        return forms[ply % 6];
    };
    for (const char* result : {"1-0", "0-1", "1/2-1/2"}) {
        const Imported pgn = import_one("[Result \"" + std::string(result) + "\"]\n" +
                                        pgn_moves(20, comments) + result);

        std::string line = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1,";
        // The first character alone cannot tell 1-0 from 1/2-1/2, so the second one is checked
        // too.
        line += result[0] == '1' && result[1] == '-' ? "w" : result[0] == '0' ? "b" : "d";
        for (int i = 0; i < 20; ++i) line += std::string(",") + UciOpening[i] + compact(i);
        CompactPgnCounts counts;
        std::vector<ExpEntry> records;
        const bool kept = convert_game(line, CompactPgnSettings{}, counts, records);

        EXPECT_EQ(pgn.kept, kept) << result;
        EXPECT_EQ(pgn.problem, "");
        EXPECT_EQ(pgn.counts.withScores, counts.withScores) << result;
        EXPECT_EQ(pgn.counts.ignored, counts.ignored) << result;
        EXPECT_EQ(pgn.counts.withoutScores, counts.withoutScores) << result;
        // Stops before the loop on a mismatch, since the loop indexes both lists by the size of
        // one.
        ASSERT_EQ(pgn.records.size(), records.size()) << result;
        for (size_t i = 0; i < records.size(); ++i)
            EXPECT_TRUE(ExpTest::same_record(pgn.records[i], records[i])) << result << " " << i;
    }
}

TEST(PgnGame, DatabaseEvaluationsAreWhitesAndTakeTheMinDepth) {
    CompactPgnSettings settings;
    settings.minDepth = 12;
    const Imported i = import_one(
        "[Result \"1-0\"]\n" +
            pgn_moves(20, [](int) { return std::string("[%eval 3.37] [%clk 0:00:30]"); }) + "1-0",
        settings);
    ASSERT_TRUE(i.kept);
    ASSERT_EQ(i.records.size(), 20u);
    // The comment says 3.37 at every move, seen from White. White's first move therefore keeps
    // +701, and Black's reply gets the sign turned, as records hold the value for the side that
    // moved.
    EXPECT_EQ(i.records[0].value, 701);
    EXPECT_EQ(i.records[1].value, -701);
    // The comment form has no depth, so the 12 comes from the settings.
    EXPECT_EQ(i.records[1].depth, 12);
}

TEST(PgnGame, VerdictsAndFaults) {
    // Twenty plies are ten full moves, so the texts that go on after won continue with move 11.
    const std::string won = pgn_moves(20, white_better);
    const struct {
        std::string text;
        bool kept;
        size_t records;
        const char* problem;
    } cases[] = {
        {"[Result \"1-0\"]\n" + won + "1-0", true, 20, ""},
        {won + "1-0", true, 20, ""},                // the result from the move text alone
        {"[Result \"1-0\"]\n" + won, true, 20, ""}, // or from the tag alone
        {"[Result \"0-1\"]\n" + won + "0-1", false, 0, ""},
        {"[Result \"*\"]\n" + won + "*", false, 0, ""},
        {won, false, 0, ""},
        {"[Result \"1-0\"]\n" + won + "0-1", false, 0,
         "the Result tag says 1-0 but the moves end in 0-1"},
        {"[Result \"white\"]\n" + won, false, 0, "the Result tag \"white\" is not a result"},
        {"[Variant \"Crazyhouse\"]\n" + won + "1-0", false, 0,
         "the variant \"Crazyhouse\" is not chess"},
        {"[Variant \"Standard\"]\n" + won + "1-0", true, 20, ""},
        {"[SetUp \"1\"]\n" + won + "1-0", false, 0,
         "the SetUp tag asks for a FEN tag that is not there"},
        {"[FEN \"8/8/8/8/8/8/8/8 w - - 0 1\"]\n" + won + "1-0", false, 0,
         "the FEN tag \"8/8/8/8/8/8/8/8 w - - 0 1\" is not a position to play"},
        {"[Event]\n" + won + "1-0", false, 0, "the tag [Event] has no value"},
        // A fault after enough evidence: the moves before it are kept.
        {won + "11. Qxz9 {+3.37/20} 1-0", true, 20, "the move 11. \"Qxz9\" is not a move"},
        {won + "11. Qh5 {+3.37/20} 1-0", true, 20, "the move 11. \"Qh5\" matches no legal move"},
        {won + "11. d4 {+3.37/20} Qc7 {-3.37/20} 12. Nd2 1-0", true, 22,
         "the move 12. \"Nd2\" matches more than one legal move"},
        {won + "11. d4 {+3.37/20} ) 1-0", true, 21, "an unexpected ')'"},
        // Too early for a verdict.
        {pgn_moves(10, white_better) + "6. Qxz9 1-0", false, 0,
         "the move 6. \"Qxz9\" is not a move"},
        // A rejected game is still read for faults.
        {"[Result \"0-1\"]\n" + won + "11. \x01\x7f 0-1", false, 0,
         "the move 11. \"\\x01\\x7F\" is not a move"},
    };
    for (const auto& c : cases) {
        const Imported i = import_one(c.text);
        EXPECT_EQ(i.kept, c.kept) << c.text;
        EXPECT_EQ(i.records.size(), c.records) << c.text;
        // Compared as a prefix, so a longer message passes too. An empty expectation would match
        // any message; the error count on the next line is what rules out a problem there.
        EXPECT_EQ(i.problem.substr(0, std::string(c.problem).size()), c.problem) << c.text;
        // Errors and rejections are counted apart: a kept game with a bad move has 1 error and 0
        // rejected, a plain loss for the better side 0 and 1.
        EXPECT_EQ(i.counts.errors, *c.problem ? 1u : 0u) << c.text;
        EXPECT_EQ(i.counts.games, 1u);
        EXPECT_EQ(i.counts.rejected, c.kept ? 0u : 1u) << c.text;
    }
}

TEST(PgnGame, StartsFromTheFenAndKnowsChess960) {
    // Black to move at move 30; in Chess960 both castlings are king takes rook.
    const std::string fen = "1r4kr/pppppppp/8/8/8/8/PPPPPPPP/RK5R b HAhb - 4 30";
    std::string text = "[Variant \"chess 960\"]\n[FEN \"" + fen +
                       "\"]\n[SetUp \"1\"]\n30... O-O {-3.37/20} 31. O-O-O {+3.37/20} ";
    // Both kings have castled; now they step to and fro, 9 x 4 = 36 plies, to give the verdict
    // enough evaluations with White ahead.
    for (int i = 0; i < 9; ++i)
        text += "Kh8 {-3.37/20} Kb1 {+3.37/20} Kg8 {-3.37/20} Kc1 {+3.37/20} ";
    const Imported i = import_one(text + "1-0");
    EXPECT_EQ(i.problem, "");
    ASSERT_FALSE(i.records.empty());
    // Black's king castles from g8 and ends on g8, so start and end square could not describe the
    // move; the rook's square h8 does. The first record is Black's, as the FEN has Black to move.
    EXPECT_EQ(Halvane::UCI::move(Halvane::Move(i.records[0].move), true), "g8h8");
    EXPECT_EQ(Halvane::UCI::move(Halvane::Move(i.records[1].move), true), "b1a1");
}

// The limit cuts the records, not the evidence: ten plies were too few for a verdict above, so a
// game kept with 6 recorded was judged by later plies too. The other 20 - 6 = 14 count as ignored.
TEST(PgnGame, MaxPlyLimitsWhatIsRecorded) {
    CompactPgnSettings settings;
    settings.maxPly = 6;
    const Imported i = import_one(pgn_moves(20, white_better) + "1-0", settings);
    EXPECT_TRUE(i.kept);
    EXPECT_EQ(i.records.size(), 6u);
    EXPECT_EQ(i.counts.ignored, 14u);
}
