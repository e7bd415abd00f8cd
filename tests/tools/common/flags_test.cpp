/*
 * Checks the number readers behind command-line flags from three sides: tables of texts with the
 * expected verdict, the wording of refusals, and random texts compared with strtod. The readers
 * return true and store the number on success; on refusal they return false and leave the caller's
 * variable alone. That second half is a rule here as much as the verdict is, since a flag's
 * default has to survive a bad argument.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "board/prng.h"
#include "tools/common/flags.h"

using namespace Halvane;

TEST(Flags, IntegersAreReadWholeAndInRange) {
    struct Case {
        const char* text;
        int64_t low, high;
        bool ok;
        int64_t value;
    };
    const int64_t Max = INT64_MAX, Min = INT64_MIN;
    // 2^63 - 1 has to come back digit for digit, which rules out a detour through double: the
    // nearest double is 2^63, one past the range. Spelling is free as long as the value is whole,
    // so 1e3 gives 1000 and 2.0 gives 2, while 2.5 is refused.
    const Case cases[] = {
        {"20", 1, 100, true, 20},
        {"1", 1, 100, true, 1},
        {"100", 1, 100, true, 100},
        {"0", 1, 100, false, 0},
        {"101", 1, 100, false, 0},
        {"-5", -10, 10, true, -5},
        {"+7", 0, 10, true, 7},
        {"007", 0, 10, true, 7},
        {"1e3", 0, 100000, true, 1000},
        {"2.0", 0, 10, true, 2},
        {"2.5", 0, 10, false, 0},
        {"1e20", 0, Max, false, 0},
        {"3000000000", 0, INT32_MAX, false, 0},
        {"9223372036854775807", 0, Max, true, Max},
        {"9223372036854775808", 0, Max, false, 0},
        {"-9223372036854775808", Min, 0, true, Min},
        {"99999999999999999999", 0, Max, false, 0},
        {"", 0, 10, false, 0},
        {" 5", 0, 10, false, 0},
        {"5 ", 0, 10, false, 0},
        {"-", -10, 10, false, 0},
        {"0x10", 0, 100, false, 0},
        {"5abc", 0, 10, false, 0},
        {"inf", 0, Max, false, 0},
        {"nan", 0, Max, false, 0},
        {"--5", -10, 10, false, 0},
    };
    for (const Case& c : cases) {
        // No accepted row expects -1, so a write made despite a refusal shows up in the second
        // check.
        int64_t value = -1;
        EXPECT_EQ(Common::read_integer(c.text, c.low, c.high, value), c.ok) << "'" << c.text << "'";
        EXPECT_EQ(value, c.ok ? c.value : -1) << "'" << c.text << "'";
    }
}

TEST(Flags, RealsAreFiniteAndInRange) {
    struct Case {
        const char* text;
        double low, high;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"0.5", 0, 1, true, 0.5},    {"1e-3", 0, 1, true, 1e-3},    {".25", 0, 1, true, 0.25},
        {"1", 0, 1, true, 1},        {"-0.5", -1, 1, true, -0.5},   {"1.0001", 0, 1, false, 0},
        {"1e20", 0, 1e9, false, 0},  {"1e400", 0, 1e300, false, 0}, {"1e-400", 0, 1, false, 0},
        {"inf", 0, 1e300, false, 0}, {"nan", 0, 1, false, 0},       {"0x1p3", 0, 100, false, 0},
        {"", 0, 1, false, 0},        {" 0.5", 0, 1, false, 0},      {"0.5s", 0, 1, false, 0},
        {"e5", 0, 1e9, false, 0},    {"1e", 0, 10, false, 0},
    };
    for (const Case& c : cases) {
        // -7 lies below every range in the table, so it can only remain if nothing was stored.
        double value = -7;
        EXPECT_EQ(Common::read_real(c.text, c.low, c.high, value), c.ok) << "'" << c.text << "'";
        EXPECT_EQ(value, c.ok ? c.value : -7) << "'" << c.text << "'";
    }
}

TEST(Flags, AFlagsRefusalNamesTheFlagTheRangeAndTheValue) {
    int epochs = 20;
    std::string error;
    EXPECT_FALSE(Common::read_flag("--epochs", "3000000000", 1, 1000000, epochs, error));
    EXPECT_EQ(epochs, 20);
    EXPECT_EQ(error, "--epochs takes a whole number from 1 to 1000000, not '3000000000'");

    // The wording follows the type of the target: an int asks for "a whole number", a float for "a
    // number".
    float rate = 0.5f;
    EXPECT_FALSE(Common::read_flag("--lr", "1e20", 0, 1, rate, error));
    EXPECT_EQ(rate, 0.5f);
    EXPECT_EQ(error, "--lr takes a number from 0 to 1, not '1e20'");

    size_t size = 0;
    // The cast comes before the shift because a plain int 1 cannot be shifted by 40.
    EXPECT_TRUE(Common::read_flag("--epoch-size", "1e6", 0, size_t(1) << 40, size, error));
    EXPECT_EQ(size, 1000000u);
    uint64_t seed = 0;
    EXPECT_TRUE(
        Common::read_flag("--seed", "4611686018427387904", 0, uint64_t(1) << 62, seed, error));
    EXPECT_EQ(seed, uint64_t(1) << 62);
}

// Whatever the text, an accepted integer is in range and is the number the text spells.
TEST(Flags, RandomTextsAreEitherExactNumbersInRangeOrRefused) {
    // A fixed seed makes a failing text come up again on the next run.
    PRNG rng(20261225);
    const std::string alphabet = "0123456789-+.eE x";
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        const int length = int(rng.rand<uint64_t>() % 24);
        for (int i = 0; i < length; ++i) text += alphabet[rng.rand<uint64_t>() % alphabet.size()];
        // low falls in -999999..0 and high in 0..999999999999, so the range always holds at least
        // 0.
        const int64_t low = -int64_t(rng.rand<uint64_t>() % 1000000);
        const int64_t high = int64_t(rng.rand<uint64_t>() % 1000000000000);
        int64_t value = 0;
        if (Common::read_integer(text, low, high, value)) {
            EXPECT_GE(value, low) << text;
            EXPECT_LE(value, high) << text;
            // high stays below 2^53, so the conversion to double is exact and equality is a fair
            // test.
            EXPECT_EQ(double(value), std::strtod(text.c_str(), nullptr)) << text;
        }
        double real = 0;
        if (Common::read_real(text, -1e6, 1e6, real)) {
            EXPECT_TRUE(std::isfinite(real)) << text;
            EXPECT_LE(std::fabs(real), 1e6) << text;
        }
    }
}
