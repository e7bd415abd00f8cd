/*
 * Plays games between scripted engines by calling play_game and run_match directly, and checks how
 * they end, the PGN text and the score of the pairs. scripted() and quick() supply the engines and
 * a short clock; the engines still run as separate fake_engine programs. The tests that play call
 * init_board_tables() before their first game. The texts of time controls are checked on their
 * own, without an engine.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/board_tables.h"
#include "support/scratch_dir.h"
#include "support/test_programs.h"
#include "tools/match/game.h"
#include "tools/match/match.h"
#include "tools/match/pgn.h"

using namespace Halvane;
using namespace Halvane::Match;
using Halvane::Common::GameResult;
using Halvane::Common::Opening;
using Halvane::Common::parse_opening;

namespace {

// An engine that plays the script (see programs/fake_engine.cpp).
EngineConfig scripted(const std::string& name, const std::string& script) {
    // The script follows the program's path in the command, and each word of it becomes one
    // argument, used up by one "go". An empty script answers "0000" at once.
    return {name, TestSupport::test_program("fake_engine") + " " + script, {}};
}

TimeControl quick() {
    TimeControl tc;
    // Half a second for the whole game, so the engine that hangs loses on time soon and does not
    // hold up the tests.
    tc.baseMs = 500;
    tc.incMs = 0;
    return tc;
}

struct GameCase {
    const char* name;
    const char* whiteScript;
    const char* blackScript;
    GameResult result;
    const char* reason;
    const char* termination;
    // Only moves that were played count. After e2e4 and a refused 0000 the game has one ply.
    size_t plies;
};

// In the repetition, the start position stands on the board before the first move, after ply 4 and
// after ply 8, which makes three. The mate is Black's second move, ply 4. A move the rules forbid
// loses at once, whether it is impossible, belongs to the other side or is no move at all.
const GameCase Cases[] = {
    {"mate", "f2f3 g2g4", "e7e5 d8h4", GameResult::BlackWins, "Black mates", "normal", 4},
    {"repetition", "g1f3 f3g1 g1f3 f3g1", "g8f6 f6g8 g8f6 f6g8", GameResult::Draw,
     "Draw by threefold repetition", "normal", 8},
    {"illegal move", "e2e5", "", GameResult::BlackWins, "White makes an illegal move: e2e5",
     "rules infraction", 0},
    {"no move", "e2e4", "0000", GameResult::WhiteWins, "Black makes an illegal move: 0000",
     "rules infraction", 1},
    {"move of the other side", "e2e4", "d2d4", GameResult::WhiteWins,
     "Black makes an illegal move: d2d4", "rules infraction", 1},
    {"garbage", "e2e4", "hello", GameResult::WhiteWins, "Black makes an illegal move: hello",
     "rules infraction", 1},
    {"dies", "e2e4", "exit", GameResult::WhiteWins, "Black engine died", "abandoned", 1},
    {"hangs", "hang", "", GameResult::BlackWins, "White loses on time", "time forfeit", 0},
    // The first answer leaves at most 350 ms on the clock, which the second overruns, though
    // either alone fits: the clock carries over, and a slow machine only makes both later.
    {"clock runs out", "late:150:e2e4 late:400:g1f3", "e7e5", GameResult::BlackWins,
     "White loses on time", "time forfeit", 2},
};

} // namespace

TEST(MatchGame, ScriptedGamesEndAsTheRulesSay) {
    TestSupport::init_board_tables();
    for (const auto& c : Cases) {
        const GameRecord game = play_game(scripted("W", c.whiteScript),
                                          scripted("B", c.blackScript), Opening(), quick());
        EXPECT_EQ(game.result, c.result) << c.name;
        EXPECT_EQ(game.reason, c.reason) << c.name;
        EXPECT_EQ(game.termination, c.termination) << c.name;
        EXPECT_EQ(game.moves.size(), c.plies) << c.name;
    }
}

TEST(MatchGame, EngineThatCannotStartLoses) {
    TestSupport::init_board_tables();
    const EngineConfig missing{"M", TestSupport::scratch_dir() + "/no-such-engine", {}};
    GameRecord game = play_game(scripted("W", "e2e4"), missing, Opening(), quick());
    EXPECT_EQ(game.result, GameResult::WhiteWins);
    EXPECT_EQ(game.termination, "abandoned");
    // The same engine with White: it loses before a move is made, and Black's script is not
    // needed.
    game = play_game(missing, scripted("B", "e7e5"), Opening(), quick());
    EXPECT_EQ(game.result, GameResult::BlackWins);
}

TEST(MatchGame, EnginesPlayOnFromTheOpening) {
    TestSupport::init_board_tables();
    Opening opening;
    std::string error;
    // Black to move after the opening's moves; Black mates at once.
    ASSERT_TRUE(parse_opening("rnbqkbnr/pppp1ppp/8/4p3/8/5P2/PPPPP1PP/RNBQKBNR w KQkq - 0 2",
                              opening, error))
        << error;
    // Moves of the opening are played by the runner and marked as book; no engine is asked for
    // them.
    opening.moves = {"g2g4"};
    // White's script is empty, so a "go" sent to White would be answered with 0000 and lose as an
    // illegal move. White is never asked: g2g4 comes from the opening and Black's reply is mate.
    const GameRecord game = play_game(scripted("W", ""), scripted("B", "d8h4"), opening, quick());
    EXPECT_EQ(game.result, GameResult::BlackWins);
    // A fatal check, because the lines below index both moves.
    ASSERT_EQ(game.moves.size(), 2u);
    EXPECT_TRUE(game.moves[0].book);
    EXPECT_FALSE(game.moves[1].book);
    EXPECT_EQ(game.moves[1].san, "Qh4#");

    std::ostringstream pgn;
    PgnHeader header;
    header.timeControl = time_control_text(quick());
    write_pgn(pgn, game, header);
    const std::string text = pgn.str();
    // The move number 2 comes from the FEN. The fake engine reports depth 1 and 12 centipawns,
    // written as +0.12/1; the text searched for stops there, before anything that varies from run
    // to run. The clock of 500 ms is written as 0.5 seconds.
    for (const char* expected :
         {"[FEN \"rnbqkbnr/pppp1ppp/8/4p3/8/5P2/PPPPP1PP/RNBQKBNR w KQkq - 0 2\"]", "[SetUp \"1\"]",
          "[Result \"0-1\"]", "[TimeControl \"0.5\"]", "[Termination \"normal\"]",
          "2. g4 {book} Qh4# {+0.12/1 ", "{Black mates} 0-1"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

TEST(MatchGame, TimeControlTexts) {
    struct Case {
        const char* text;
        bool ok;
        int64_t base, inc;
    };
    // Seconds in the text become milliseconds: "0.5+0.01" is 500 and 10. Zero, negative and
    // missing base times are refused, as is an increment left empty after the plus and a number
    // too large to hold.
    const Case cases[] = {
        {"10+0.1", true, 10000, 100}, {"60", true, 60000, 0}, {"0.5+0.01", true, 500, 10},
        {"+1", false, 0, 0},          {"10+", false, 0, 0},   {"0+1", false, 0, 0},
        {"ten", false, 0, 0},         {"-5+1", false, 0, 0},  {"1e300", false, 0, 0},
    };
    for (const auto& c : cases) {
        TimeControl tc;
        EXPECT_EQ(parse_time_control(c.text, tc), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(tc.baseMs, c.base) << c.text;
            EXPECT_EQ(tc.incMs, c.inc) << c.text;
            // The text has to come back exactly, so accepted cases must be written in the shortest
            // form: "60", not "60+0".
            EXPECT_EQ(time_control_text(tc), c.text);
        }
    }
}

TEST(MatchRun, ScoresPairsAndWritesEveryGame) {
    TestSupport::init_board_tables();
    struct Case {
        const char* name;
        const char* firstScript;
        const char* secondScript;
        int wins, losses;
        size_t pairPoints; // of the first engine in each pair of games
        const char* scoreLine;
    };
    // pairPoints is an index in half points, as in the pentanomial: two losses are slot 0, and a
    // win and a loss make 1 point, which is slot 2. The expected scores need each script to start
    // from its first word in every game.
    const Case cases[] = {
        // The first engine dies at its first turn: it loses every game, with either colour.
        {"dies", "exit", "e2e4", 0, 4, 0, "Score of First vs Second: 0 - 4 - 0"},
        // Each engine's script only works with one colour: White is mated in the first game of
        // a pair, White plays a Black move in the second.
        {"split", "f2f3 g2g4", "e7e5 d8h4", 2, 2, 2, "Score of First vs Second: 2 - 2 - 0"},
    };
    for (const auto& c : cases) {
        MatchConfig config;
        config.engines[0] = scripted("First", c.firstScript);
        config.engines[1] = scripted("Second", c.secondScript);
        config.tc = quick();
        // Four games are two pairs, hence the count of 2 looked for in a single slot below. Both
        // pairs use the one opening.
        config.games = 4;
        config.concurrency = 2;
        config.openings = {Opening()};
        config.pgnPath = TestSupport::scratch_dir() + "/" + c.name + ".pgn";
        std::ostringstream progress;
        const MatchScore score = run_match(config, progress);

        EXPECT_EQ(score.wins, c.wins) << c.name;
        EXPECT_EQ(score.draws, 0) << c.name;
        EXPECT_EQ(score.losses, c.losses) << c.name;
        EXPECT_EQ(score.pairs[c.pairPoints], 2) << c.name;
        EXPECT_NE(progress.str().find(c.scoreLine), std::string::npos) << progress.str();

        std::ifstream pgn(config.pgnPath);
        std::stringstream text;
        text << pgn.rdbuf();
        int games = 0;
        // Each game has one Event tag, so counting the tags counts the games. The step past each
        // hit keeps the search from finding the same tag again.
        for (size_t at = 0; (at = text.str().find("[Event ", at)) != std::string::npos; ++at)
            ++games;
        EXPECT_EQ(games, 4) << c.name;
        // Both names have to appear as White, as the engines swap colours within a pair.
        EXPECT_NE(text.str().find("[White \"First\"]"), std::string::npos) << c.name;
        EXPECT_NE(text.str().find("[White \"Second\"]"), std::string::npos) << c.name;
    }
}
