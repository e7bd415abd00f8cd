#include <gtest/gtest.h>

#include <string>

#include "board/position.h"
#include "support/board_tables.h"
#include "uci/misc.h"
#include "uci/utility.h"

using namespace Halvane;

TEST(Misc, FormatBytes) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00KB"},
        {1536000, "1.46MB"},
        {1024 * 1024 - 1, "1024.00KB"},
        {1024 * 1024, "1.00MB"},
        {1024ull * 1024 * 1024, "1.00GB"},
        {3ull * 1024 * 1024 * 1024 * 1024, "3072.00GB"},
        {UINT64_MAX, "17179869184.00GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(format_bytes(bytes, 2), text) << bytes;
    EXPECT_EQ(format_bytes(1536, 1), "1.5KB");
}

TEST(Misc, EngineInfo) {
    EXPECT_EQ(engine_info(true).rfind("Orvek AI 2.00 \nid author ", 0), 0u);

    const std::string info = engine_info(false);
    EXPECT_EQ(info.rfind("Orvek AI 2.00  by ", 0), 0u);
    EXPECT_NE(info.find("\n" + compiler_info() + "\nBuild date/time    : "), std::string::npos);
    ASSERT_GE(info.size(), 22u);
    // "...: 2024-Mar-05 14:03:59\n"
    const std::string stamp = info.substr(info.size() - 21);
    EXPECT_EQ(stamp[4], '-');
    EXPECT_EQ(stamp[8], '-');
    EXPECT_NE(stamp[9], ' ');
    EXPECT_EQ(stamp[11], ' ');
    EXPECT_EQ(stamp[14], ':');
    EXPECT_EQ(stamp.back(), '\n');
}

TEST(Misc, CompilerInfoTellsTheRealBuild) {
    const std::string info = compiler_info();
    EXPECT_EQ(info.rfind("\nCompiled by ", 0), 0u);
    EXPECT_EQ(info.back(), '\n');
    const std::string label = "\nCompilation settings include: ";
    const auto settings = info.find(label);
    ASSERT_NE(settings, std::string::npos);
    // Each token brings its own leading blank, after the label's.
    EXPECT_EQ(info.compare(settings + label.size(), 1, " "), 0);
    const auto version = info.find("\n__VERSION__ macro expands to: ");
    ASSERT_NE(version, std::string::npos);
    const std::string features = info.substr(settings, version - settings) + " ";

    // The tests are built with the engine's flags, so the same macros decide.
    auto has = [&](const char* token) {
        return features.find(std::string(" ") + token + " ") != std::string::npos;
    };
#if defined(__POPCNT__)
    EXPECT_TRUE(has("POPCNT"));
#else
    EXPECT_FALSE(has("POPCNT"));
#endif
#if defined(__BMI2__)
    EXPECT_TRUE(has("BMI2"));
#else
    EXPECT_FALSE(has("BMI2"));
#endif
#if defined(__AVX2__)
    EXPECT_TRUE(has("AVX2"));
#else
    EXPECT_FALSE(has("AVX2"));
#endif
#if defined(__x86_64__) || defined(__aarch64__)
    EXPECT_TRUE(has("64bit"));
#endif
#if defined(ORVEK_PORTABLE)
    EXPECT_TRUE(has("portable"));
#else
    EXPECT_TRUE(has("native"));
#endif
}

TEST(Utility, IsGameDecided) {
    Halvane::TestSupport::init_board_tables();
    // 32 pieces; the game ply comes from the full-move number.
    auto at_ply = [](int ply, Position& pos, StateInfo& st) {
        const std::string fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR " +
                                std::string(ply % 2 ? "b" : "w") + " KQkq - 0 " +
                                std::to_string(1 + ply / 2);
        pos.set(fen, false, &st, nullptr);
        EXPECT_EQ(pos.game_ply(), ply);
    };
    const struct {
        int ply;
        int v;
        bool decided;
    } cases[] = {
        {0, 0, false},          {0, 520, false},         {0, 521, true},
        {0, -521, true},        {0, -520, false},        {121, 100, false},
        {121, 51, true},        {121, 52, false},        {121, -400, true},
        {120, 51, false},       {120, -400, false},      {201, 0, true},
        {200, 100, false},      {201, VALUE_NONE, true}, {121, VALUE_NONE, false},
        {0, VALUE_NONE, false},
    };
    for (const auto& c : cases) {
        Position pos;
        StateInfo st;
        at_ply(c.ply, pos, st);
        EXPECT_EQ(Utility::is_game_decided(pos, Value(c.v)), c.decided)
            << "ply " << c.ply << " v " << c.v;
    }

    // Few pieces decide, whatever the score says, once the other tests fail.
    Position pos;
    StateInfo st;
    pos.set("4k3/ppp5/8/8/8/8/PPP5/4K3 w - - 0 1", false, &st, nullptr); // 8 pieces
    EXPECT_TRUE(Utility::is_game_decided(pos, Value(0)));
    EXPECT_TRUE(Utility::is_game_decided(pos, VALUE_NONE));
    pos.set("4k3/pppp4/8/8/8/8/PPP5/4K3 w - - 0 1", false, &st, nullptr); // 9 pieces
    EXPECT_FALSE(Utility::is_game_decided(pos, Value(0)));
    EXPECT_FALSE(Utility::is_game_decided(pos, VALUE_NONE));
}
