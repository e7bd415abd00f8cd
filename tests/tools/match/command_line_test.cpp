#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/engine_session.h"
#include "support/flag_fuzz.h"
#include "support/scratch_dir.h"
#include "support/test_programs.h"

using Halvane::TestSupport::EngineSession;

namespace {

struct Finished {
    std::optional<int> status;
    std::string output, errors;
};

Finished run_match(const std::vector<std::string>& args) {
    EngineSession session(args, ORVEK_TOOL_PATH);
    session.close_input();
    Finished run;
    for (const auto& line : session.read_all(std::chrono::seconds(30))) run.output += line + "\n";
    run.status = session.wait_exit(std::chrono::seconds(30));
    run.errors = session.error_text();
    return run;
}

} // namespace

TEST(MatchCommandLine, PlaysAMatchOfScriptedEngines) {
    const std::string fake = Halvane::TestSupport::test_program("fake_engine");
    // The start position, so that the scripts' first moves fit.
    const std::string openings = Halvane::TestSupport::scratch_dir() + "/start.epd";
    std::ofstream(openings) << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n";
    const Finished run =
        run_match({"--engine1", fake + " e2e4", "--engine2", fake + " exit", "--games", "2", "--tc",
                   "1", "--concurrency", "2", "--openings", openings});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find("Match Fake #1 vs Fake #2: 2 games at 1, 1 openings"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Final: Fake #1 vs Fake #2: W 2 D 0 L 0"), std::string::npos)
        << run.output;
}

TEST(MatchCommandLine, SequentialTestStopsOnTheRightSide) {
    const std::string fake = Halvane::TestSupport::test_program("fake_engine");
    const std::string dir = Halvane::TestSupport::scratch_dir();
    // The second engine dies on its first move; bare kings are a draw before anyone moves.
    std::ofstream(dir + "/start.epd") << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n";
    std::ofstream(dir + "/kings.epd") << "8/8/4k3/8/8/4K3/8/8 w - -\n";
    struct Case {
        const char* openings;
        const char* pairs; // when the test decides, whatever games of a later pair have ended
        const char* decision;
    };
    const Case cases[] = {
        {"/start.epd", "pentanomial 0 0 0 0 12;",
         "+inf, LLR 2.96 (-2.94, 2.94) [0, 100]: H1 accepted"},
        {"/kings.epd", "pentanomial 0 0 9 0 0;",
         "+/- 0.0, LLR -2.96 (-2.94, 2.94) [0, 100]: H0 accepted"},
    };
    for (const Case& c : cases) {
        const Finished run =
            run_match({"--engine1", fake + " e2e4", "--engine2", fake + " exit", "--tc", "1",
                       "--concurrency", "3", "--openings", dir + c.openings, "--sprt", "elo0=0",
                       "elo1=100", "alpha=0.05", "beta=0.05"});
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_NE(run.output.find(c.pairs), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(std::string(c.decision) + "\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("Sequential test: "), std::string::npos) << run.output;
        // The ratio is shown as the match goes.
        EXPECT_NE(run.output.find("] 1, LLR 0.00 (-2.94, 2.94) [0, 100]\n"), std::string::npos)
            << run.output;
    }
}

TEST(MatchCommandLine, RefusesBadArgumentsWithAReason) {
    const std::string fake = Halvane::TestSupport::test_program("fake_engine");
    const std::string missing = Halvane::TestSupport::scratch_dir() + "/missing";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--engine1", fake}, "both --engine1 and --engine2"},
        {{"--engine1", fake, "--engine2"}, "missing value after --engine2"},
        {{"--engine1", fake, "--engine2", fake, "--tc", "fast"}, "bad time control"},
        {{"--engine1", fake, "--engine2", fake, "--games", "0"}, "--games takes a whole number"},
        {{"--engine1", fake, "--engine2", fake, "--games", "1e20"}, "--games takes"},
        {{"--engine1", fake, "--engine2", fake, "--concurrency", "3000000000"}, "--concurrency"},
        {{"--engine1", fake, "--engine2", fake, "--timemargin", "-1"}, "--timemargin takes"},
        {{"--engine1", fake, "--engine2", fake, "--elo-every", "nan"}, "--elo-every takes"},
        {{"--engine1", fake, "--engine2", fake, "--book-plies", "0x10"}, "--book-plies takes"},
        {{"--engine1", fake, "--engine2", fake, "--seed", "1e20"}, "--seed takes"},
        {{"--engine1", fake, "--engine2", fake, "--tc", "1e20"}, "bad time control"},
        {{"--engine1", fake, "--engine2", fake, "--tc", "nan+1"}, "bad time control"},
        {{"--engine1", fake, "--engine2", fake, "--tc", "10+inf"}, "bad time control"},
        {{"--engine1", fake, "--engine2", fake, "--option1", "Hash"}, "NAME=VALUE"},
        {{"--engine1", fake, "--engine2", fake, "--frobnicate", "1"}, "unknown argument"},
        {{"--engine1", fake, "--engine2", fake, "--openings", missing}, "cannot open"},
        {{"--engine1", fake, "--engine2", fake, "--book", missing}, "cannot read the book"},
        {{"--engine1", fake, "--engine2", fake, "--pgn", missing + "/x/out.pgn"}, "cannot write"},
        {{"--engine1", missing, "--engine2", fake}, "engine 1: cannot start"},
        {{"--engine1", fake, "--engine2", "'" + fake}, "unmatched quote"},
        {{"--engine1", fake, "--engine2", fake, "--sprt"}, "missing value after --sprt"},
        {{"--engine1", fake, "--engine2", fake, "--sprt", "elo1=5"}, "needs elo0=E0 and elo1"},
        {{"--engine1", fake, "--engine2", fake, "--sprt", "elo0=5", "elo1=0"}, "elo0 below elo1"},
        {{"--engine1", fake, "--engine2", fake, "--sprt", "elo0=0", "elo1=5", "alpha=1"},
         "alpha and beta"},
        {{"--engine1", fake, "--engine2", fake, "--sprt", "elo0=0", "gamma=1"}, "--sprt takes"},
    };
    for (const auto& c : cases) {
        const Finished run = run_match(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    }
    const Finished help = run_match({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--engine1 CMD"), std::string::npos);
}

TEST(MatchCommandLine, ANumberRefusedBeginsNoRecord) {
    const std::string fake = Halvane::TestSupport::test_program("fake_engine");
    const std::string pgn = Halvane::TestSupport::scratch_dir() + "/refused.pgn";
    const Finished run =
        run_match({"--pgn", pgn, "--engine1", fake, "--engine2", fake, "--games", "3000000000"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.errors.find("--games takes a whole number from 1 to 100000000, not '3000000000'"),
              std::string::npos)
        << run.errors;
    EXPECT_FALSE(std::filesystem::exists(pgn));
}

TEST(MatchCommandLine, RandomNumericFlagsAreTakenOrRefusedByName) {
    Halvane::TestSupport::FlagFuzzTarget target{
        ORVEK_TOOL_PATH,
        {"--engine1", Halvane::TestSupport::test_program("fake_engine")},
        "both --engine1 and --engine2 are needed",
        {{"--timemargin", "50"},
         {"--games", "400"},
         {"--concurrency", "12"},
         {"--elo-every", "10"},
         {"--book-plies", "8"},
         {"--seed", "3"}}};
    Halvane::TestSupport::fuzz_numeric_flags(target, 6, 20261227);
}
