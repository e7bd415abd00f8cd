/*
 * Builds random command lines from a tool's numeric flags, runs each to its end and checks the
 * exit status and error text. fuzz_numeric_flags() draws every choice from one seeded generator,
 * so a seed repeats the same sequence of runs. run_to_end() supplies status and errors, and the
 * checks are strict only where the expected outcome is certain.
 */
#include "support/flag_fuzz.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "board/prng.h"
#include "support/engine_session.h"

namespace Halvane::TestSupport {

namespace {

// Out of range or not a number for every numeric flag.
const char* const NeverValid[] = {"1e20",  "-1e20", "99999999999999999999",
                                  "nan",   "inf",   "-inf",
                                  "",      "0x10",  " 5",
                                  "5 ",    "5abc",  "--5",
                                  "1e400", "1,5",   "\x01\xff",
                                  "1e20:1"};

// Applies one to three edits: insert a character, erase one, append up to 20 nines, or put a minus
// in front. From "5" these can give "5e", "", "5999" or "-5". The result may still be a valid
// number, so callers cannot assume it is refused.
std::string mutated(const std::string& good, PRNG& rng) {
    static const std::string alphabet = "0123456789-+.eE:x ";
    std::string text = good;
    const int edits = 1 + int(rng.rand<uint64_t>() % 3);
    for (int i = 0; i < edits; ++i) {
        const char c = alphabet[rng.rand<uint64_t>() % alphabet.size()];
        // The position may equal the size, which insert() accepts as appending; erase() needs an
        // existing character, hence the second remainder below.
        const size_t at = text.empty() ? 0 : rng.rand<uint64_t>() % (text.size() + 1);
        switch (rng.rand<uint64_t>() % 4) {
        case 0: text.insert(at, 1, c); break;
        case 1:
            if (!text.empty()) text.erase(at % text.size(), 1);
            break;
        case 2: text += std::string(1 + rng.rand<uint64_t>() % 20, '9'); break;
        default: text = "-" + text;
        }
    }
    return text;
}

uint64_t seed_from_environment(uint64_t fallback) {
    const char* value = std::getenv("ORVEK_FUZZ_SEED");
    return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

std::string command_text(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) text += " '" + arg + "'";
    return text;
}

} // namespace

void fuzz_numeric_flags(const FlagFuzzTarget& target, int rounds, uint64_t seed) {
    // Setting the low bit keeps the seed from being zero; it also means that seeds 6 and 7 give
    // the same run.
    PRNG rng(seed_from_environment(seed) | 1);
    const size_t neverValid = sizeof NeverValid / sizeof NeverValid[0];
    // Each round gives every flag the last place once, with a good, a never valid or a
    // mutated value in turn; up to two flags before it take values the tool may or may not
    // take.
    for (int round = 0; round < rounds; ++round)
        for (const NumericFlag& flag : target.flags) {
            std::vector<std::string> args = target.baseArgs;
            std::vector<std::string> named;
            bool othersGood = true;
            // Zero to two flags go first, drawn at random, so one may repeat or be the flag under
            // test. othersGood stays true only if all of them got their good value.
            for (int before = int(rng.rand<uint64_t>() % 3); before > 0; --before) {
                const NumericFlag& other = target.flags[rng.rand<uint64_t>() % target.flags.size()];
                const bool good = rng.rand<uint64_t>() % 2;
                othersGood &= good;
                args.insert(args.end(), {other.name, good ? other.good : mutated(other.good, rng)});
                named.push_back(other.name);
            }
            // Rounds 0, 1 and 2 try the good, never valid and mutated value in that order, so
            // fewer than three rounds leave a kind untried.
            const int kind = round % 3;
            const std::string value = kind == 0   ? flag.good
                                      : kind == 1 ? NeverValid[rng.rand<uint64_t>() % neverValid]
                                                  : mutated(flag.good, rng);
            args.insert(args.end(), {flag.name, value});
            named.push_back(flag.name);

            const FinishedRun run = run_to_end(args, target.program);
            const std::string& errors = run.errors;
            const std::string replay = "\nrun:" + command_text(args) + "\n" + errors;
            // Status 2 is expected whether a flag was refused or the required argument was missed.
            // A timeout leaves no status and a crash gives 128 or more, so both fail here, and
            // ASSERT then ends all remaining rounds.
            ASSERT_EQ(run.status, 2) << replay;
            bool refusedANamedFlag = false;
            for (const std::string& name : named)
                refusedANamedFlag |= errors.find(name + " takes") != std::string::npos;
            // Holds for every run: the message names a flag that was really passed, or all flags
            // were taken and the missing argument is reported.
            EXPECT_TRUE(refusedANamedFlag ||
                        errors.find(target.missingMessage) != std::string::npos)
                << replay;
            // With all values good, only the missing argument can be at fault. Mutated values get
            // no such check, since either outcome is allowed.
            if (othersGood && kind == 0) {
                EXPECT_NE(errors.find(target.missingMessage), std::string::npos) << replay;
            }
            if (othersGood && kind == 1) {
                EXPECT_NE(errors.find(flag.name + " takes"), std::string::npos) << replay;
            }
        }
}

} // namespace Halvane::TestSupport
