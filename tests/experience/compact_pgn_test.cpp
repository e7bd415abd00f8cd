#include "experience/compact_pgn.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/position.h"
#include "support/board_tables.h"
#include "uci/uci.h"

using namespace Halvane::Experience;

namespace {

const char* const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Twenty plies of an ordinary opening that never repeats a position.
const std::vector<std::string> Opening = {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4",
                                          "g8f6", "e1g1", "f8e7", "f1e1", "b7b5", "a4b3", "d7d6",
                                          "c2c3", "e8g8", "h2h3", "c6a5", "b3c2", "c7c5"};

// Knight moves out and back: the start position comes round again every four plies.
const std::vector<std::string> Shuffle = {"g1f3", "g8f6", "f3g1", "f6g8"};

// A game text whose first `plies` plies follow `moves` (cyclically), each ply scored by
// score(ply) as "move:value:depth" with the given depth, or "move" when score is empty.
std::string game(const std::string& result, const std::vector<std::string>& moves, int plies,
                 const std::function<std::string(int)>& score) {
    std::string text = std::string(StartFen) + "," + result;
    for (int i = 0; i < plies; ++i) {
        text += "," + moves[size_t(i) % moves.size()];
        const std::string s = score(i);
        if (!s.empty()) text += ":" + s;
    }
    return text;
}

// Both sides agree that white is clearly better: white says +700, black says -700.
std::string white_better(int ply) { return ply % 2 ? "-700:20" : "700:20"; }
std::string black_better(int ply) { return ply % 2 ? "700:20" : "-700:20"; }
std::string level(int) { return "10:20"; }
std::string balanced(int) { return "400:20"; }

struct Outcome {
    bool accepted;
    CompactPgnCounts counts;
    std::vector<ExpEntry> records;
};

Outcome run(const std::string& text, const CompactPgnSettings& settings = {}) {
    Halvane::TestSupport::init_board_tables();
    Outcome o;
    o.accepted = convert_game(text, settings, o.counts, o.records);
    return o;
}

} // namespace

TEST(CompactPgnLine, GameLinesAreThoseInBraces) {
    const struct {
        const char* line;
        bool game;
        const char* text;
    } cases[] = {
        {"{a,b}", true, "a,b"}, {"{a,b}\r", true, "a,b"}, // written on Windows
        {"{}", true, ""},       {"", false, ""},          {"\r", false, ""},
        {"{a,b", false, ""},    {"a,b}", false, ""},      {" {a,b}", false, ""},
        {"{a,b} ", false, ""},  {"{a,b}\r\r", false, ""}, {"[Event \"x\"]", false, ""},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(game_text(c.line, text), c.game) << c.line;
        if (c.game) {
            EXPECT_EQ(text, c.text) << c.line;
        }
    }
}

TEST(CompactPgnSettings, DefaultsAndBounds) {
    const struct {
        std::vector<const char*> args;
        int maxPly, maxValue, minDepth, maxDepth;
    } cases[] = {
        {{}, 1000, 32000, 4, 246},
        {{"500", "2000", "2"}, 500, 2000, 4, 246},
        {{"x", "y", "z", "w"}, 0, 0, 4, 4},
        {{"12abc", "-5", "5", "4"}, 12, -5, 5, 4},
        {{"1", "1", "30", "20"}, 1, 1, 30, 20},
        {{"99999999999999999999", "-99999999999999999999"}, 2147483647, -2147483647 - 1, 4, 246},
        // Nothing beyond what a file may hold: larger values and depths would not load again.
        {{"1", "40000", "300", "1000"}, 1, 32001, 246, 246},
    };
    for (const auto& c : cases) {
        const CompactPgnSettings s = parse_compact_pgn_settings(int(c.args.size()), c.args.data());
        EXPECT_EQ(s.maxPly, c.maxPly);
        EXPECT_EQ(s.maxValue, c.maxValue);
        EXPECT_EQ(s.minDepth, c.minDepth);
        EXPECT_EQ(s.maxDepth, c.maxDepth);
    }
}

TEST(CompactPgnGame, AcceptedWinRecordsEveryScoredPlyUnderThePositionBeforeIt) {
    const Outcome o = run(game("w", Opening, 20, white_better));
    ASSERT_TRUE(o.accepted);
    EXPECT_EQ(o.counts.games, 1u);
    EXPECT_EQ(o.counts.whiteWins, 1u);
    EXPECT_EQ(o.counts.withScores, 20u);
    ASSERT_EQ(o.records.size(), 20u);

    Halvane::StateInfo st;
    Halvane::Position pos;
    pos.set(StartFen, false, &st, nullptr);
    EXPECT_EQ(o.records[0].key, pos.table_key());
    EXPECT_EQ(Halvane::UCI::move(Halvane::Move(o.records[0].move), false), "e2e4");
    EXPECT_EQ(o.records[0].value, 700);
    EXPECT_EQ(o.records[0].depth, 20);
    EXPECT_EQ(o.records[0].count, 1);
    EXPECT_EQ(o.records[1].value, -700);
    EXPECT_EQ(Halvane::UCI::move(Halvane::Move(o.records[8].move), false), "e1g1");
}

TEST(CompactPgnGame, AcceptanceRules) {
    const auto mateForBlackOnPly = [](int at) {
        return [at](int ply) { return ply == at ? std::string("-10000:20") : white_better(ply); };
    };
    const struct {
        const char* name;
        std::string text;
        bool accepted;
        uint64_t errors, rejected, withScores, withoutScores, ignored;
    } cases[] = {
        {"draw of 15 plies is too short", game("d", Opening, 15, level), false, 0, 1, 15, 0, 0},
        {"draw of 16 level plies", game("d", Opening, 16, level), true, 0, 0, 16, 0, 0},
        {"draw without evidence", game("d", Opening, 16, white_better), false, 0, 1, 16, 0, 0},
        // Both sides claim an edge in turn, which cancels out: only the repetition draws it.
        {"drawn by repetition", game("d", Shuffle, 16, balanced), true, 0, 0, 16, 0, 0},
        {"balanced but not drawn", game("d", Opening, 16, balanced), false, 0, 1, 16, 0, 0},
        {"white win", game("w", Opening, 16, white_better), true, 0, 0, 16, 0, 0},
        {"black win", game("b", Opening, 16, black_better), true, 0, 0, 16, 0, 0},
        {"declared black, white better", game("b", Opening, 20, white_better), false, 0, 1, 20, 0,
         0},
        {"declared white, level", game("w", Opening, 20, level), false, 0, 1, 20, 0, 0},
        // The contradiction is caught on the ply that carries it, not at the end.
        {"declared white, decisive for black", game("w", Opening, 20, mateForBlackOnPly(6)), false,
         0, 1, 7, 0, 0},
        {"decisive values in a repeated position",
         game("w", Shuffle, 20, [](int ply) { return ply % 2 ? "-10000:20" : "10000:20"; }), false,
         0, 1, 9, 0, 0},
        {"unscored plies give no evidence", game("w", Opening, 20, [](int) { return ""; }), false,
         0, 1, 0, 20, 0},
    };
    for (const auto& c : cases) {
        const Outcome o = run(c.text);
        EXPECT_EQ(o.accepted, c.accepted) << c.name;
        EXPECT_EQ(o.records.empty(), !c.accepted) << c.name;
        EXPECT_EQ(o.counts.games, 1u) << c.name;
        EXPECT_EQ(o.counts.errors, c.errors) << c.name;
        EXPECT_EQ(o.counts.rejected, c.rejected) << c.name;
        EXPECT_EQ(o.counts.withScores, c.withScores) << c.name;
        EXPECT_EQ(o.counts.withoutScores, c.withoutScores) << c.name;
        EXPECT_EQ(o.counts.ignored, c.ignored) << c.name;
    }
}

TEST(CompactPgnGame, PlyFieldForms) {
    // Each text replaces the third ply (g1f3) of an accepted white win.
    const struct {
        const char* ply;
        bool accepted;
        uint64_t errors, withScores, withoutScores, ignored;
    } cases[] = {
        {"g1f3:700:20", true, 0, 20, 0, 0},
        {"g1f3+:700:20", true, 0, 20, 0, 0},
        {"g1f3#+:700:20", true, 0, 20, 0, 0},
        {"g1f3", true, 0, 19, 1, 0},
        {"g1f3:700", true, 0, 19, 1, 0},  // a value without a depth has no score
        {"g1f3:700:", true, 0, 19, 1, 0}, // an empty depth is a missing one
        {"g1f3::20", true, 0, 19, 1, 0},  // so is an empty value
        {"g1f3:32002:20", true, 0, 19, 1, 0},
        {"g1f3:700:-6", true, 0, 19, 1, 0},
        {"g1f3:700:3", true, 0, 19, 0, 1}, // below min depth: counted, not recorded
        {"g1f3:700:247", true, 0, 19, 0, 1},
        {"g1f3:32001:20", true, 0, 19, 0, 1},
        {"g1f3:+700:20", true, 0, 20, 0, 0},
        {"g1f3:700:20:1", false, 1, 2, 0, 0},
        {"g1f3:7x0:20", false, 1, 2, 0, 0},
        {"g1f3:700:2 0", false, 1, 2, 0, 0},
        {"g1f3:99999999999:20", false, 1, 2, 0, 0},
        {"g1f3:-2147483648:20", false, 1, 2, 0, 0},
        {"g1f3:2147483647:20", true, 0, 19, 0, 1},
        {"g1f3:-:20", false, 1, 2, 0, 0},
        {"", false, 1, 2, 0, 0},
        {"+#", false, 1, 2, 0, 0},
        {"g1g3:700:20", false, 1, 2, 0, 0}, // not legal
        {"G1F3:700:20", false, 1, 2, 0, 0},
        {"g1f3 :700:20", false, 1, 2, 0, 0},
    };
    for (const auto& c : cases) {
        std::string text = game("w", Opening, 20, white_better);
        const std::string original = "g1f3:700:20";
        text.replace(text.find(original), original.size(), c.ply);
        const Outcome o = run(text);
        EXPECT_EQ(o.accepted, c.accepted) << c.ply;
        EXPECT_EQ(o.counts.errors, c.errors) << c.ply;
        EXPECT_EQ(o.counts.withScores, c.withScores) << c.ply;
        EXPECT_EQ(o.counts.withoutScores, c.withoutScores) << c.ply;
        EXPECT_EQ(o.counts.ignored, c.ignored) << c.ply;
    }
}

TEST(CompactPgnGame, IgnoredPliesStillFeedTheEvidence) {
    // Every scored ply is below the minimum depth: nothing is recorded, yet the game is judged
    // a white win on its evaluations.
    const Outcome o = run(game("w", Opening, 20, [](int ply) {
        return ply % 2 ? std::string("-700:3") : std::string("700:3");
    }));
    EXPECT_TRUE(o.accepted);
    EXPECT_TRUE(o.records.empty());
    EXPECT_EQ(o.counts.ignored, 20u);
    EXPECT_EQ(o.counts.whiteWins, 1u);
}

TEST(CompactPgnGame, LimitsDecideWhatIsRecorded) {
    CompactPgnSettings settings;
    settings.maxValue = 600;
    settings.minDepth = 10;
    settings.maxDepth = 30;
    const Outcome o = run(game("d", Opening, 20,
                               [](int ply) {
                                   const int depth[] = {9, 10, 30, 31};
                                   const int value = ply < 4 ? 0 : ply < 8 ? 600 : 601;
                                   return std::to_string(ply % 2 ? -value : value) + ":" +
                                          std::to_string(depth[ply % 4]);
                               }),
                          settings);
    // Values of 601 and more are ignored whatever their depth; depths 9 and 31 always.
    EXPECT_EQ(o.counts.withScores, 4u);
    EXPECT_EQ(o.counts.ignored, 16u);
}

TEST(CompactPgnGame, MalformedGames) {
    const struct {
        const char* name;
        std::string text;
        uint64_t errors;
    } cases[] = {
        {"no plies", std::string(StartFen) + ",w", 1},
        {"nothing", "", 1},
        {"bad FEN", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1,w,e2e4", 1},
        {"two white kings", "4k3/8/8/8/8/8/8/K3K3 w - - 0 1,w,a1a2", 1},
        {"side to move gives check", "4k3/4Q3/8/8/8/8/8/4K3 w - - 0 1,w,e7e6", 1},
        {"garbage FEN", "}{,,,::,w,e2e4", 1},
        // An unknown result ends the game without counting anything but the game.
        {"unknown result", std::string(StartFen) + ",x,e2e4:20:20", 0},
        {"empty result", std::string(StartFen) + ",,e2e4:20:20", 0},
    };
    for (const auto& c : cases) {
        const Outcome o = run(c.text);
        EXPECT_FALSE(o.accepted) << c.name;
        EXPECT_EQ(o.counts.games, 1u) << c.name;
        EXPECT_EQ(o.counts.errors, c.errors) << c.name;
        EXPECT_EQ(o.counts.rejected, 0u) << c.name;
        EXPECT_EQ(o.counts.withScores + o.counts.withoutScores, 0u) << c.name;
    }
}

TEST(CompactPgnGame, DeadPositionContradictsADeclaredWinner) {
    // The first ply declares white the winner and makes a capture; a dead position after it
    // rejects the game at once, so the broken second ply is never read.
    const struct {
        const char* fen;
        const char* move;
        bool dead;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/4Kr2 w - - 0 1", "e1f1", true},      // kings only
        {"4k3/8/8/8/8/8/8/4KrN1 w - - 0 1", "e1f1", true},     // and a knight
        {"4k3/8/8/8/8/8/8/4KrB1 w - - 0 1", "e1f1", true},     // and a bishop
        {"4k3/8/8/8/8/8/8/4KrR1 w - - 0 1", "e1f1", false},    // a rook can mate
        {"4k3/7r/8/1b6/8/3B4/8/4K3 w - - 0 1", "d3h7", true},  // bishops on light squares
        {"4k3/7r/8/2b5/8/3B4/8/4K3 w - - 0 1", "d3h7", false}, // on squares of both colours
        {"4k3/7r/8/1n6/8/3B4/8/4K3 w - - 0 1", "d3h7", false}, // bishop against knight
    };
    for (const auto& c : cases) {
        const Outcome o = run(std::string(c.fen) + ",w," + c.move + ":10000:20,zzzz");
        EXPECT_FALSE(o.accepted) << c.fen;
        EXPECT_EQ(o.counts.rejected, c.dead ? 1u : 0u) << c.fen;
        EXPECT_EQ(o.counts.errors, c.dead ? 0u : 1u) << c.fen;
    }
}
