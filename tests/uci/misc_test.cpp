/*
 * Checks the text helpers for byte counts, engine identity and build details. Fixed output is
 * compared literally, the build date only by its shape, and the feature tokens against predefined
 * macros.
 */
#include <gtest/gtest.h>

#include <string>

#include "uci/misc.h"

using namespace Halvane;

TEST(Misc, FormatBytes) {
    // The unit is chosen before rounding: 1048575 bytes is still below 1 MB, so it prints as
    // 1024.00KB. GB is the largest unit, so 3 TB stays 3072.00GB.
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
    // The stamp takes 20 characters plus the newline; on a text shorter than 21, size() - 21 would
    // wrap around and substr would throw.
    ASSERT_GE(info.size(), 22u);
    // "...: 2024-Mar-05 14:03:59\n"
    const std::string stamp = info.substr(info.size() - 21);
    EXPECT_EQ(stamp[4], '-');
    EXPECT_EQ(stamp[8], '-');
    // __DATE__ pads a day below 10 with a blank; the stamp must fill that place, as in "05".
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
    // has() wants a blank on both sides, so that part of a longer token does not count; the added
    // one lets the last token match.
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
    // Other targets leave this token unchecked.
    EXPECT_TRUE(has("64bit"));
#endif
#if defined(ORVEK_PORTABLE)
    EXPECT_TRUE(has("portable"));
#else
    EXPECT_TRUE(has("native"));
#endif
}
