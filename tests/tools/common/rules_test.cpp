/*
 * Plays short games from given positions and checks how the rules judge the final one: the result
 * together with its exact reason text. Each table row names a start, the moves in UCI notation and
 * the expected outcome; outcome_after plays the row and asks for the verdict once, after the last
 * move. Rows mostly come in pairs on both sides of a limit, so a rule applied too early fails as
 * surely as one applied too late.
 */
#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "board/position.h"
#include "support/board_tables.h"
#include "tools/common/rules.h"
#include "uci/uci.h"

using namespace Halvane;
using namespace Halvane::Common;

namespace {

const char* const Start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

struct RulesCase {
    const char* name;
    const char* fen;
    const char* moves;
    GameResult result;
    const char* reason;
};

// The outcome after playing the moves from the FEN, with every state record kept as a game
// keeps them.
Outcome outcome_after(const std::string& fen, const std::string& moves) {
    // A deque keeps its elements in place as it grows at the end. The position is handed the
    // addresses of these records, and a vector would move them when it reallocates.
    std::deque<StateInfo> states(1);
    Position pos;
    std::string error;
    EXPECT_TRUE(pos.set(fen, false, &states.back(), nullptr, error)) << error;
    std::istringstream in(moves);
    for (std::string text; in >> text;) {
        const Move m = UCI::to_move(pos, text);
        EXPECT_NE(m, MOVE_NONE) << text;
        states.emplace_back();
        pos.do_move(m, states.back());
    }
    return rules_outcome(pos);
}

// The clock rows start at 99 or 98, so one quiet move gives 100 (draw) or 99 (play on), and mate
// on the hundredth ply outranks the draw. For repetition the start counts as the first occurrence:
// it returns after 4 plies (second) and after 8 (third). In the pawn-move row, the position after
// e7e6 occurs only twice, so the game goes on.
const RulesCase Cases[] = {
    {"fools mate", Start, "f2f3 e7e5 g2g4 d8h4", GameResult::BlackWins, "Black mates"},
    {"back rank mate", "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", GameResult::WhiteWins,
     "White mates"},
    {"stalemate", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "", GameResult::Draw, "Draw by stalemate"},
    {"bare kings", "8/8/4k3/8/8/3K4/8/8 w - - 0 1", "", GameResult::Draw,
     "Draw by insufficient material"},
    {"king and knight", "8/8/4k3/8/8/3K4/5N2/8 b - - 0 1", "", GameResult::Draw,
     "Draw by insufficient material"},
    {"capture leaves a lone bishop", "8/8/4k3/8/8/3K4/5B2/6r1 w - - 0 1", "f2g1", GameResult::Draw,
     "Draw by insufficient material"},
    {"bishops on one colour", "8/8/3bk3/8/8/3K4/5B2/8 w - - 0 1", "", GameResult::Draw,
     "Draw by insufficient material"},
    {"bishops on both colours play on", "8/8/2b1k3/8/8/3K4/5B2/8 w - - 0 1", "", GameResult::None,
     ""},
    {"two knights play on", "8/8/4k3/8/8/3K4/4NN2/8 w - - 0 1", "", GameResult::None, ""},
    {"a pawn plays on", "8/8/4k3/8/8/3K4/4P3/8 w - - 0 1", "", GameResult::None, ""},
    {"fifty moves", "8/8/4k3/8/8/3K4/R7/8 w - - 99 80", "a2a1", GameResult::Draw,
     "Draw by fifty moves rule"},
    {"ninety-nine plies play on", "8/8/4k3/8/8/3K4/R7/8 w - - 98 80", "a2a1", GameResult::None, ""},
    {"mate on the hundredth ply wins", "7k/8/6K1/8/8/8/8/R7 w - - 99 80", "a1a8",
     GameResult::WhiteWins, "White mates"},
    {"threefold repetition", Start, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", GameResult::Draw,
     "Draw by threefold repetition"},
    {"twofold plays on", Start, "g1f3 g8f6 f3g1 f6g8", GameResult::None, ""},
    {"repetition broken by a pawn move", Start, "g1f3 g8f6 f3g1 f6g8 e2e3 e7e6 g1f3 g8f6 f3g1 f6g8",
     GameResult::None, ""},
    {"repetition at other times", Start, "g1f3 g8f6 f3g1 f6g8 b1c3 b8c6 c3b1 c6b8",
     GameResult::Draw, "Draw by threefold repetition"},
};

} // namespace

TEST(MatchRules, OutcomeOfEachCase) {
    TestSupport::init_board_tables();
    for (const auto& c : Cases) {
        const Outcome o = outcome_after(c.fen, c.moves);
        // An unfinished game has the result None and an empty reason, so both checks hold for the
        // rows that play on too.
        EXPECT_EQ(o.result, c.result) << c.name;
        EXPECT_EQ(o.reason, c.reason) << c.name;
    }
}
