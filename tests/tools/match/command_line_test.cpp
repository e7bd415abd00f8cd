/*
 * Runs the match tool as a program of its own and checks its exit status, its output and the files
 * it leaves. run_match() passes a list of arguments and returns the finished run; the engines are
 * fake_engine with a script in the command, so the results of the games are known beforehand.
 * Openings and results files go to the scratch directory. The shard test depends on its order of
 * runs, since later ones read, or are refused because of, files written by earlier ones.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/engine_session.h"
#include "support/flag_fuzz.h"
#include "support/scratch_dir.h"
#include "support/test_programs.h"

namespace {

using Finished = Halvane::TestSupport::FinishedRun;

Finished run_match(const std::vector<std::string>& args) {
    return Halvane::TestSupport::run_to_end(args, ORVEK_TOOL_PATH);
}

} // namespace

TEST(MatchCommandLine, PlaysAMatchOfScriptedEngines) {
    const std::string fake = Halvane::TestSupport::test_program("fake_engine");
    // The start position, so that the scripts' first moves fit.
    const std::string openings = Halvane::TestSupport::scratch_dir() + "/start.epd";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the tool opens it.
    std::ofstream(openings) << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n";
    // Engine 1 wins both games. As White it plays e2e4 and engine 2 exits when asked to reply; in
    // the second game engine 2 is White and exits on its first turn, so engine 1 never has to move
    // there.
    const Finished run =
        run_match({"--engine1", fake + " e2e4", "--engine2", fake + " exit", "--games", "2", "--tc",
                   "1", "--concurrency", "2", "--openings", openings});
    ASSERT_EQ(run.status, 0) << run.errors;
    // Both programs answer "uci" with the name Fake, and the tool adds #1 and #2 to tell them
    // apart.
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
    // With alpha and beta at 0.05 the bounds are ln(0.05/0.95) and ln(0.95/0.05), about -2.94 and
    // 2.94. Twelve pairs won 2-0 take the ratio to 2.96, past the upper bound, and nine drawn
    // pairs take it to -2.96, past the lower one. Slot 4 of the pentanomial counts the pairs won
    // 2-0 and slot 2 the even ones.
    const Case cases[] = {
        {"/start.epd", "pentanomial 0 0 0 0 12;",
         "+inf, LLR 2.96 (-2.94, 2.94) [0, 100]: H1 accepted"},
        {"/kings.epd", "pentanomial 0 0 9 0 0;",
         "+/- 0.0, LLR -2.96 (-2.94, 2.94) [0, 100]: H0 accepted"},
    };
    for (const Case& c : cases) {
        // Neither --games nor --pairs is given, so the expected text needs the sequential test to
        // decide the run. With three games at once, games of a later pair may end before the run
        // does, which is why the pair counts are looked for and not a number of games.
        const Finished run =
            run_match({"--engine1", fake + " e2e4", "--engine2", fake + " exit", "--tc", "1",
                       "--concurrency", "3", "--openings", dir + c.openings, "--sprt", "elo0=0",
                       "elo1=100", "alpha=0.05", "beta=0.05"});
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_NE(run.output.find(c.pairs), std::string::npos) << run.output;
        // The line break is part of the search, so the decision has to be the last thing on its
        // line.
        EXPECT_NE(run.output.find(std::string(c.decision) + "\n"), std::string::npos) << run.output;
        // The progress line looked for below is the one after a single game: no pair is complete
        // yet, so the ratio is still 0.00.
        EXPECT_NE(run.output.find("Sequential test: "), std::string::npos) << run.output;
        // The ratio is shown as the match goes.
        EXPECT_NE(run.output.find("] 1, LLR 0.00 (-2.94, 2.94) [0, 100]\n"), std::string::npos)
            << run.output;
    }
}

TEST(MatchCommandLine, ShardsCombinedAreOneRun) {
    const std::string fake = Halvane::TestSupport::test_program("fake_engine");
    const std::string dir = Halvane::TestSupport::scratch_dir();
    // Pairs on the start position are won by engine 1, pairs on bare kings drawn.
    std::ofstream(dir + "/mixed.epd") << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"
                                         "8/8/4k3/8/8/4K3/8/8 w - -\n"
                                         "8/8/4k3/8/8/4K3/8/8 w - -\n"
                                         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"
                                         "8/8/4k3/8/8/4K3/8/8 w - -\n";
    // Each run shares the engines, the time control, the openings and the sequential test, and
    // differs only in what extra adds. Shards with other commands, time control or openings would
    // be refused when combined. The extra arguments come after the values of --sprt and begin with
    // a flag of their own.
    auto match = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = {
            "--engine1", fake + " e2e4", "--engine2",        fake + " exit",  "--tc",
            "1",         "--openings",   dir + "/mixed.epd", "--concurrency", "2",
            "--sprt",    "elo0=0",       "elo1=100"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_match(args);
    };
    // Takes the last "Final: " in the output up to the end of its line, without the line break.
    // Without such a line the result is empty, so two outputs that both lack it would compare
    // equal.
    auto final_line = [](const std::string& output) {
        const auto at = output.rfind("Final: ");
        return at == std::string::npos ? "" : output.substr(at, output.find('\n', at) - at);
    };
    const Finished whole = match({"--pairs", "5", "--results", dir + "/whole.json"});
    ASSERT_EQ(whole.status, 0) << whole.errors;
    // Each of the five openings is played by one pair: the three on bare kings are even and go to
    // slot 2, the two on the start position are won 2-0 and go to slot 4. All five being there
    // also shows that the sequential test did not cut the run short.
    EXPECT_NE(whole.output.find("pentanomial 0 0 3 0 2;"), std::string::npos) << whole.output;
    // Shards in any order; the middle one with its game numbers of the whole match.
    const Finished last =
        match({"--first-pair", "3", "--pairs", "2", "--results", dir + "/c.json"});
    const Finished middle =
        match({"--first-pair", "1", "--pairs", "2", "--results", dir + "/b.json"});
    const Finished first =
        match({"--first-pair", "0", "--pairs", "1", "--results", dir + "/a.json"});
    // A fatal check, because the runs below read the three files that these runs write.
    for (const Finished* run : {&last, &middle, &first}) ASSERT_EQ(run->status, 0) << run->errors;
    // Pair p, counted from 0, holds games 2p+1 and 2p+2 of the whole match. Pairs 1 and 2 are
    // therefore games 3 to 6, and game 7 belongs to the last shard.
    EXPECT_NE(middle.output.find("Finished game 3 "), std::string::npos) << middle.output;
    EXPECT_NE(middle.output.find("Finished game 6 "), std::string::npos) << middle.output;
    EXPECT_EQ(middle.output.find("Finished game 7 "), std::string::npos) << middle.output;

    // The files are given as pairs 3-4, 0 and 1-2, so the tool has to order them by the ranges
    // stored in them. The results file written here is compared with that of the whole run as
    // text; a field that changes from run to run, such as a time of day, would break that.
    const Finished combined =
        run_match({"--combine", dir + "/c.json", dir + "/a.json", dir + "/b.json", "--sprt",
                   "elo0=0", "elo1=100", "--results", dir + "/combined.json"});
    ASSERT_EQ(combined.status, 0) << combined.errors;
    EXPECT_NE(combined.output.find("Combined 3 shards: Fake #1 vs Fake #2, 5 pairs at 1"),
              std::string::npos)
        << combined.output;
    EXPECT_NE(combined.output.find("pentanomial 0 0 3 0 2;"), std::string::npos) << combined.output;
    EXPECT_EQ(final_line(combined.output), final_line(whole.output));
    // Keeps the comparison above from passing on two empty lines, and shows that the ratio is part
    // of what was compared.
    EXPECT_NE(final_line(whole.output).find("LLR"), std::string::npos);
    // The file of the shards added up is the file of the one run.
    EXPECT_EQ(Halvane::TestSupport::file_text(dir + "/combined.json"),
              Halvane::TestSupport::file_text(dir + "/whole.json"));

    // The whole run covers pairs 0 to 4 and so plays a.json's pair 0 again. A shard of one pair is
    // named "pair 0" and not as a range.
    const Finished overlapping = run_match({"--combine", dir + "/a.json", dir + "/whole.json"});
    EXPECT_EQ(overlapping.status, 2);
    EXPECT_NE(
        overlapping.errors.find("a.json (pair 0) and " + dir + "/whole.json (pairs 0-4) overlap"),
        std::string::npos)
        << overlapping.errors;
    // Without b.json, pair 0 is followed by pair 3.
    const Finished gap = run_match({"--combine", dir + "/a.json", dir + "/c.json"});
    EXPECT_NE(
        gap.errors.find("pairs 1-2 are missing between " + dir + "/a.json and " + dir + "/c.json"),
        std::string::npos)
        << gap.errors;
    // Five openings allow pairs 0 to 4, and this asks for 4 and 5. The range does not start again
    // at the top of the list, although the sequential runs in the test above play many pairs on a
    // single opening.
    const Finished past = match({"--first-pair", "4", "--pairs", "2"});
    EXPECT_EQ(past.status, 2);
    EXPECT_NE(past.errors.find("pairs 4-5 go past the end of the 5 openings"), std::string::npos)
        << past.errors;
    // a.json is still there from the first shard. An existing results file is refused, so finished
    // games are not overwritten by a repeated command.
    const Finished taken = match({"--pairs", "1", "--results", dir + "/a.json"});
    EXPECT_EQ(taken.status, 2);
    EXPECT_NE(taken.errors.find("a.json exists"), std::string::npos) << taken.errors;
}

TEST(MatchCommandLine, RefusesBadArgumentsWithAReason) {
    const std::string fake = Halvane::TestSupport::test_program("fake_engine");
    // Nothing creates this path. It serves as an openings file, a book, an engine and a shard that
    // cannot be opened, and as a parent directory in which no file can be written.
    const std::string missing = Halvane::TestSupport::scratch_dir() + "/missing";
    struct Case {
        std::vector<std::string> args;
        // A part of the expected error, enough to tell which check refused the arguments.
        const char* message;
    };
    // The numbers try different ways past a parser: 3000000000 does not fit a 32-bit int, 1e20 is
    // too large even for 64 bits, "nan" and "inf" are words that the C library reads as numbers,
    // and 0x10 is hexadecimal. The quote put before the last engine's path is never closed. In the
    // case with --first-pair 49 no openings are named, so the limit of 50 is the tool's own
    // default: pairs 0 to 49 exist and pair 50 does not.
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
        {{"--engine1", fake, "--engine2", fake, "--pairs", "1", "--games", "2"},
         "--pairs and --games exclude each other"},
        {{"--engine1", fake, "--engine2", fake, "--first-pair", "1"}, "--first-pair needs --pairs"},
        {{"--engine1", fake, "--engine2", fake, "--first-pair", "49", "--pairs", "2"},
         "pairs 49-50 go past the end of the 50 openings"},
        {{"--engine1", fake, "--engine2", fake, "--results", missing + "/x/r.json"},
         "cannot write"},
        {{"--combine"}, "--combine needs the results files"},
        {{"--combine", missing, "--games", "2"}, "--combine takes files, --sprt and --results"},
        {{"--combine", missing}, "cannot open it"},
    };
    for (const auto& c : cases) {
        const Finished run = run_match(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    }
    // Help that was asked for is no error: the status is 0 and the text goes to the output, not to
    // the errors.
    const Finished help = run_match({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--engine1 CMD"), std::string::npos);
}

TEST(MatchCommandLine, ANumberRefusedBeginsNoRecord) {
    const std::string fake = Halvane::TestSupport::test_program("fake_engine");
    const std::string pgn = Halvane::TestSupport::scratch_dir() + "/refused.pgn";
    // --pgn stands before the bad --games on purpose of the check: a tool that opened the game
    // record while still reading its arguments would leave a file behind, and the last line of
    // this test would find it.
    const Finished run =
        run_match({"--pgn", pgn, "--engine1", fake, "--engine2", fake, "--games", "3000000000"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.errors.find("--games takes a whole number from 1 to 100000000, not '3000000000'"),
              std::string::npos)
        << run.errors;
    EXPECT_FALSE(std::filesystem::exists(pgn));
}

TEST(MatchCommandLine, RandomNumericFlagsAreTakenOrRefusedByName) {
    // Only engine 1 is given. Arguments whose numbers are all taken then end at the message about
    // the missing engine, so no run gets as far as playing a game. Each flag is listed with a
    // value that the tool takes; a new numeric flag has to be added here to be tried.
    Halvane::TestSupport::FlagFuzzTarget target{
        ORVEK_TOOL_PATH,
        {"--engine1", Halvane::TestSupport::test_program("fake_engine")},
        "both --engine1 and --engine2 are needed",
        {{"--timemargin", "50"},
         {"--games", "400"},
         {"--first-pair", "100"},
         {"--pairs", "50"},
         {"--concurrency", "12"},
         {"--elo-every", "10"},
         {"--book-plies", "8"},
         {"--seed", "3"}}};
    Halvane::TestSupport::fuzz_numeric_flags(target, 6, 20261227);
}
