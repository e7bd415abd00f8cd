/*
 * Pins the one-line text form of a game: the start FEN, then moves each followed by a score, then
 * the result, with semicolons between the three fields. Parsing fills a GameRecord or puts a
 * reason in error, and game_line turns a record back into the same text. Moves are judged by their
 * spelling and not by the position, so the tests set up no board tables.
 */
#include "tools/common/game_record.h"

#include <gtest/gtest.h>

namespace Halvane::Common {
namespace {

const std::string StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

TEST(GameRecord, ReadsAGame) {
    GameRecord game;
    std::string error;
    // The trailing \r must not spoil the result field, so lines from a CRLF file can be read.
    // a7a8q could not be played here, as a7 holds a black pawn, yet it is accepted for its form.
    ASSERT_TRUE(parse_game_line(StartFen + ";e2e4 31 e7e5 -20 g1f3 -31991 e5e4 31999 a7a8q 0;-1\r",
                                game, error))
        << error;
    EXPECT_EQ(game.startFen, StartFen);
    EXPECT_EQ(game.moves, (std::vector<std::string>{"e2e4", "e7e5", "g1f3", "e5e4", "a7a8q"}));
    EXPECT_EQ(game.scores, (std::vector<int>{31, -20, -31991, 31999, 0}));
    EXPECT_EQ(game.result, -1);
}

TEST(GameRecord, WritesWhatItReads) {
    GameRecord game;
    std::string error;
    const std::string line = StartFen + ";e2e4 31 e7e5 -20;0";
    ASSERT_TRUE(parse_game_line(line, game, error)) << error;
    EXPECT_EQ(game_line(game), line);

    // A game may end before its first move (the start was already decided).
    ASSERT_TRUE(parse_game_line(StartFen + ";;1", game, error)) << error;
    EXPECT_TRUE(game.moves.empty());
    EXPECT_EQ(game_line(game), StartFen + ";;1");
}

TEST(GameRecord, RefusesMalformedLinesWithAReason) {
    // reason is a fragment that must occur in the message, not the whole of it. Plies count from
    // 1: in "e2e4 31 i7e5 2" the second move is the bad one, so the message says ply 2.
    const struct {
        std::string line;
        std::string reason;
    } cases[] = {
        {"", "three fields"},
        {StartFen, "three fields"},
        {StartFen + ";e2e4 31", "three fields"},
        {StartFen + ";e2e4 31;1;", "more than three"},
        {"8/8/8 w - - 0;e2e4 31;1", "six fields"},
        {StartFen + " extra;e2e4 31;1", "six fields"},
        {StartFen + ";e2e4;1", "no score"},
        {StartFen + ";e2e4 31 e7e5;1", "no score"},
        {StartFen + ";e2e9 31;1", "bad move 'e2e9' at ply 1"},
        {StartFen + ";e2e4 31 i7e5 2;1", "bad move 'i7e5' at ply 2"},
        {StartFen + ";e7e8k 31;1", "bad move"},
        {StartFen + ";e2e4x 31;1", "bad move"},
        {StartFen + ";31 e2e4;1", "bad move"},
        {StartFen + ";e2e4 3l;1", "bad score '3l'"},
        {StartFen + ";e2e4 +-3;1", "bad score"},
        {StartFen + ";e2e4 32001;1", "bad score"},
        {StartFen + ";e2e4 -32001;1", "bad score"},
        {StartFen + ";e2e4 99999999999999999999;1", "bad score"},
        {StartFen + ";e2e4 31;2", "result"},
        {StartFen + ";e2e4 31;", "result"},
        {StartFen + ";e2e4 31;1 0", "result"},
        {StartFen + ";e2e4 31;draw", "result"},
    };
    for (const auto& c : cases) {
        GameRecord game;
        std::string error;
        EXPECT_FALSE(parse_game_line(c.line, game, error)) << c.line;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.line << ": " << error;
    }
}

} // namespace
} // namespace Halvane::Common
