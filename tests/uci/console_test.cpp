/*
 * Runs the engine as a separate process and checks what its console prints and how the process
 * ends. Tests on the Console fixture begin after the start-up text has been read, so the output of
 * a command can be compared whole, and they finish by closing the input and expecting exit status
 * 0. The ConsoleProcess tests handle the process themselves, since they are about arguments,
 * quitting, files or start time. Where the experience file's background loading could add lines at
 * an uncertain moment, its reports are filtered out first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "eval/nnue/evaluate_nnue.h"
#include "experience/file.h"
#include "support/engine_session.h"
#include "support/scratch_dir.h"
#include "uci/help.h"
#include "uci/misc.h"

using Halvane::TestSupport::EngineSession;
using Halvane::TestSupport::Millis;
using Halvane::TestSupport::without_experience_reports;

namespace {

// An engine past its start-up text.
struct Console : testing::Test {
    // Reads up to the engine's first answer and keeps the lines for the start-up test. Without
    // this step the start-up text would be mixed into the output of a test's first command. A
    // failed ASSERT here makes GoogleTest skip the test body, but TearDown still runs.
    void SetUp() override {
        bool ok = false;
        startup = engine.sync(&ok);
        ASSERT_TRUE(ok) << engine.error_text();
    }
    // Makes a clean exit part of each fixture test. The input has to be closed first, as that is
    // what tells the engine to leave; a test body therefore needs no "quit".
    void TearDown() override {
        engine.close_input();
        EXPECT_EQ(engine.wait_exit(), 0) << engine.error_text();
    }
    EngineSession engine;
    std::vector<std::string> startup;
};

// The lines of a text that ends with a line end.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream ss(text);
    // The final line end adds no empty line, but empty lines inside the text are kept: "a\n\nb\n"
    // gives "a", "" and "b". Callers that append "\n" to a text already ending in one get an empty
    // last line.
    for (std::string l; std::getline(ss, l);) lines.push_back(l);
    return lines;
}

// Returns the whole file as one string. A file that cannot be opened gives an empty string, so a
// comparison with the expected text fails rather than the read.
std::string read_file(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

} // namespace

TEST_F(Console, StartupPrintsBannerIdentificationAndSummary) {
    std::vector<std::string> expected = split_lines(Halvane::engine_info(false));
    expected.push_back("");
    // Remembers where the machine summary starts, so that its lines can be found again in the tail
    // once the list has grown.
    const size_t summaryAt = expected.size();
    // Each label with what the machine tells, whatever that is here.
    const std::vector<std::string> labels = {
        "Operating System (OS) : ", "CPU Brand             : ", "NUMA Nodes            : ",
        "Cores                 : ", "Threads               : ", "Hyper-Threading       : ",
        "L1/L2/L3 cache size   : ", "Memory installed (RAM): "};
    // Leaves one empty string for each label. The real lines are blanked after their own check, so
    // that the full comparison at the end still covers the number and order of the lines.
    expected.resize(expected.size() + labels.size());
    expected.push_back("");
    // The experience file, loaded in the background, is reported by the time "readyok" comes.
    expected.push_back("info string Could not open experience file: Orvek.exp");

    // The banner comes first; its text is free, but it names the product.
    ASSERT_GT(startup.size(), expected.size());
    // Counted from the end, because the number of banner lines is not fixed. The size check above
    // is strict, so at least one banner line stays in front of the tail. The cast to long gives a
    // signed offset to subtract.
    std::vector<std::string> tail(startup.end() - long(expected.size()), startup.end());
    for (size_t i = 0; i < labels.size(); ++i) {
        std::string& line = tail[summaryAt + i];
        // Must stop the test on a mismatch: clearing a wrong line would hide it from the
        // comparison that follows.
        ASSERT_EQ(line.rfind(labels[i], 0), 0u) << line;
        // A label with nothing after it fails, whatever the machine.
        EXPECT_GT(line.size(), labels[i].size()) << line;
        line.clear();
    }
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(tail[0].rfind("Orvek AI 2.00  by ", 0), 0u);
    EXPECT_NE(startup[0].find("___"), std::string::npos);
}

TEST_F(Console, UciListsIdentificationAndEveryOption) {
    // The order counts, and so do trailing blanks, as the lines are compared exactly. A changed
    // default or range, or an added option, has to be entered here too.
    const std::vector<std::string> expected = {
        "id name Orvek AI 2.00 ",
        "id author the Orvek developers",
        "",
        "option name Debug Log File type string default ",
        "option name Contempt type spin default 24 min -100 max 100",
        "option name Analysis Contempt type combo default Both var Off var White var Black var "
        "Both",
        "option name Threads type spin default 1 min 1 max 512",
        "option name Hash type spin default 16 min 1 max 33554432",
        "option name Clear Hash type button",
        "option name Ponder type check default false",
        "option name MultiPV type spin default 1 min 1 max 500",
        "option name Skill Level type spin default 20 min 0 max 20",
        "option name Move Overhead type spin default 10 min 0 max 5000",
        "option name Minimum Thinking Time type spin default 0 min 0 max 5000",
        "option name Slow Mover type spin default 100 min 10 max 1000",
        "option name nodestime type spin default 0 min 0 max 10000",
        "option name UCI_Chess960 type check default false",
        "option name UCI_AnalyseMode type check default false",
        "option name UCI_LimitStrength type check default false",
        "option name UCI_Elo type spin default 1350 min 1350 max 2850",
        "option name UCI_ShowWDL type check default false",
        "option name SyzygyPath type string default <empty>",
        "option name SyzygyProbeDepth type spin default 1 min 1 max 100",
        "option name Syzygy50MoveRule type check default true",
        "option name SyzygyProbeLimit type spin default 7 min 0 max 7",
        "option name Book1 type check default false",
        "option name Book1 File type string default <empty>",
        "option name Book1 BestBookMove type check default true",
        "option name Book1 Depth type spin default 100 min 1 max 350",
        "option name Book2 type check default false",
        "option name Book2 File type string default <empty>",
        "option name Book2 BestBookMove type check default true",
        "option name Book2 Depth type spin default 100 min 1 max 350",
        "option name Experience Enabled type check default true",
        "option name Experience File type string default Orvek.exp",
        "option name Experience Readonly type check default false",
        "option name Experience Book type check default false",
        "option name Experience Book Best Move type check default true",
        "option name Experience Book Eval Importance type spin default 5 min 0 max 10",
        "option name Experience Book Max Moves type spin default 16 min 1 max 100",
        "option name Use NNUE type check default true",
        std::string("option name EvalFile type string default ") +
            Halvane::Eval::NNUE::DefaultEvalFile,
        "uciok",
    };
    // "uciok" closes the list, so a line printed after it would also fail.
    EXPECT_EQ(engine.run("uci"), expected);
    // Listing again, after changes, shows the defaults still.
    engine.run("setoption name Hash value 64");
    EXPECT_EQ(engine.run("uci"), expected);
}

TEST_F(Console, CommandsAndTheirOutput) {
    // An unknown command is echoed with its blanks as typed, as "  foo   bar  " shows. Command
    // names depend on case ("UCI" is unknown) but option names do not ("hash" is accepted). An
    // out-of-range value such as 0 threads prints nothing.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {}},
        {"   \t ", {}},
        {"# comment", {}},
        {"#", {}},
        {"#isready", {}},
        {"foo bar", {"Unknown command: foo bar"}},
        {"  foo   bar  ", {"Unknown command:   foo   bar  "}},
        {"defrag x.exp", {"Unknown command: defrag x.exp"}},
        {"merge a.exp b.exp", {"Unknown command: merge a.exp b.exp"}},
        {"UCI", {"Unknown command: UCI"}},
        {"setoption name Hashes value 1", {"No such option: Hashes"}},
        {"setoption name", {"No such option: "}},
        {"setoption", {"No such option: "}},
        {"setoption name Threads value 0", {}},
        {"setoption name hash value 64", {}},
        {"setoption name Clear Hash", {}},
        {"compiler", split_lines(Halvane::compiler_info() + "\n")},
    };
    for (const auto& [command, output] : cases) EXPECT_EQ(engine.run(command), output) << command;

    // Sent directly and not through run, which itself waits for a "readyok" and would take this
    // one as the end of the output. Words after the command are ignored.
    engine.send("isready extra words");
    EXPECT_EQ(engine.read_line(), "readyok");
}

// File maintenance is for the program's command line only.
TEST_F(Console, MaintenanceCommandsAreUnknownAtThePrompt) {
    // The same words run file maintenance when given as program arguments; here the exact echo
    // shows that nothing else happened.
    for (const char* command : {"convert_compact_pgn a b", "defrag x.exp", "merge a.exp b.exp"})
        EXPECT_EQ(engine.run(command),
                  std::vector<std::string>{std::string("Unknown command: ") + command});
}

TEST(ConsoleProcess, EndOfInputQuits) {
    EngineSession engine;
    // Closed at once, without waiting for the start-up text, so the end of input can already be
    // there when the engine first reads.
    engine.close_input();
    EXPECT_EQ(engine.wait_exit(), 0);
}

TEST(ConsoleProcess, QuitEndsTheLoop) {
    EngineSession engine;
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
    // Whatever follows "quit" is never read.
    engine.send("isready");
    // The experience file is loaded in the background, and no "readyok" was awaited before "quit",
    // so its report may or may not have been printed. Filtering it out makes the last lines
    // predictable.
    const auto lines = without_experience_reports(engine.read_all());
    // Guards the index size() - 2 below, which would wrap round on a shorter list.
    ASSERT_GE(lines.size(), 2u);
    // The output must end as the start-up text does, with the memory line and an empty line. An
    // answer to the later "isready" would come after them.
    EXPECT_EQ(lines[lines.size() - 2].rfind("Memory installed (RAM): ", 0), 0u);
    EXPECT_EQ(lines.back(), "");
}

TEST(ConsoleProcess, ArgumentsRunOnceWithoutReadingInput) {
    // Arguments are joined with a blank after each, so the echo of foo and bar ends in a blank.
    // "defrag" without a file name is treated as an unknown command.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"isready"}, "readyok"},
        {{"foo", "bar"}, "Unknown command: foo bar "},
        {{"setoption", "name", "Nope"}, "No such option: Nope"},
        {{"defrag"}, "Unknown command: defrag "},
        {{"# x"}, ""},
    };
    for (const auto& [args, last] : cases) {
        EngineSession engine(args);
        // Input stays open: the engine must not wait for it.
        EXPECT_EQ(engine.wait_exit(), 0) << args[0];
        // The start-up text is printed in this mode too, so the last line alone is compared.
        const auto lines = without_experience_reports(engine.read_all());
        ASSERT_FALSE(lines.empty());
        // "# x" prints nothing after the start-up text, which ends with an empty line.
        EXPECT_EQ(lines.back(), last) << args[0];
    }
}

TEST(ConsoleProcess, HelpAndVersionAnswerAndExit) {
    // The added "\n" stands for the line end printed after the text.
    const std::vector<std::string> usage = split_lines(Halvane::UCI::usage_text() + "\n");
    for (const char* word : {"--help", "-h", "help"}) {
        EngineSession engine({word});
        EXPECT_EQ(engine.wait_exit(), 0) << word;
        // Only the text: no banner, no start-up.
        EXPECT_EQ(engine.read_all(), usage) << word;
    }
    EngineSession engine({"--version"});
    EXPECT_EQ(engine.wait_exit(), 0);
    const std::string info = Halvane::engine_info(false);
    // Only the first line of the engine information is expected. If the text held no line end,
    // find would return npos and substr would give the whole text.
    EXPECT_EQ(engine.read_all(), std::vector<std::string>{info.substr(0, info.find('\n'))});
}

TEST_F(Console, HelpNamesEveryCommandOnALineOfItsOwn) {
    const std::vector<std::string> text = engine.run("help");
    EXPECT_EQ(text, split_lines(Halvane::UCI::usage_text() + "\n"));
    // A command's line is indented by two blanks. The blank at the end of short names matters: "d
    // " matches the line of the command d but not one that starts with a longer word, such as
    // "defrag".
    auto line_starting = [&](const std::string& start) {
        return std::any_of(text.begin(), text.end(),
                           [&](const std::string& l) { return l.rfind("  " + start, 0) == 0; });
    };
    for (const char* command :
         {"position startpos", "go depth", "d ", "eval ", "flip ", "bench ", "compiler ",
          "exp, expex ", "help ", "orvek defrag ", "orvek merge ", "orvek import_pgn ",
          "orvek convert_compact_pgn ", "orvek --version"})
        EXPECT_TRUE(line_starting(command)) << command;
    EXPECT_NE(text.back().find("README.md"), std::string::npos) << text.back();
    for (const std::string& l : text) EXPECT_LE(l.size(), 100u) << l;
}

TEST(ConsoleProcess, DebugLogRecordsTraffic) {
    const Halvane::TestSupport::ScratchFolder folder;
    const std::string& dir = folder.path();
    ASSERT_FALSE(dir.empty());
    const std::string log = dir + "/debug.log";
    {
        EngineSession engine;
        // The command that opens the log is not in it: recording begins with the next line, which
        // is why the expected text starts with "foo".
        engine.send("setoption name Debug Log File value " + log);
        // run follows its command with an "isready" to find the end of the output, which explains
        // that pair of lines in the log.
        engine.run("foo");
        // An empty value cannot close the log, and a second name is ignored.
        engine.send("setoption name Debug Log File value");
        engine.send("setoption name Debug Log File value " + dir + "/other.log");
        engine.send("quit");
        // The log is read after the engine has ended, when everything has been written out.
        EXPECT_EQ(engine.wait_exit(), 0);
    }
    // Input lines are marked ">>" and output lines "<<". Both later attempts to change the log
    // appear as input, without an output line, and the second leaves no other.log behind.
    EXPECT_EQ(read_file(log), ">> foo\n"
                              "<< Unknown command: foo\n"
                              ">> isready\n"
                              "<< readyok\n"
                              ">> setoption name Debug Log File value\n"
                              ">> setoption name Debug Log File value " +
                                  dir + "/other.log\n>> quit\n");
    EXPECT_FALSE(std::ifstream(dir + "/other.log").good());
    // The log has to go first, since rmdir removes only an empty directory.
    std::remove(log.c_str());
    rmdir(dir.c_str());
}

// A file the engine cannot use as an option or bench value is reported in one line and the
// engine goes on with what it had: a FIFO must not block it in the opening, a device must not
// be read for ever, and the experience gathered so far still reaches its file at the end.
TEST(ConsoleProcess, UnusableFilesAndSizesAreReportedAndTheEngineGoesOn) {
    const Halvane::TestSupport::ScratchFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string fifo = folder.file("fifo");
    // Nothing opens the other end of this FIFO, so an ordinary open for reading would wait without
    // end.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string experience = folder.file("learnt.exp");

    // One command and the exact line it must print. An empty report means that the output is not
    // checked, and the command only has to return.
    struct Case {
        std::string command;
        std::string report;
    };
    const Case cases[] = {
        {"setoption name Debug Log File value /nonexistent-orvek-dir/x/log.txt",
         "info string Unable to open debug log file /nonexistent-orvek-dir/x/log.txt"},
        {"setoption name Debug Log File value " + fifo,
         "info string Unable to open debug log file " + fifo},
        {"setoption name Book1 File value " + fifo, "info string Could not read " + fifo},
        {"setoption name Book2 File value /dev/zero", "info string Could not read /dev/zero"},
        {"setoption name Book1 File value " + folder.path(),
         "info string Could not read " + folder.path()},
        {"bench 16 1 2 /nonexistent-orvek-dir/fens depth",
         "info string Unable to open file /nonexistent-orvek-dir/fens"},
        {"bench 16 1 2 " + fifo + " depth", "info string Unable to open file " + fifo},
        {"bench 16 1 2 /dev/zero depth", "info string Unable to open file /dev/zero"},
        // The listed maximum, more than any machine here has: the previous size stays.
        {"setoption name Hash value 33554432",
         "info string Failed to allocate 33554432MB for transposition table, using 16MB"},
        // A network that cannot be read fails like a missing one, at the next search.
        {"setoption name EvalFile value " + fifo, ""},
    };

    EngineSession engine;
    // Keeps the searches off the network. This also lets the search after the loop succeed,
    // although the last case has by then named an unreadable network file.
    engine.run("setoption name Use NNUE value false");
    engine.run("setoption name Experience File value " + experience);
    bool found = false;
    // Two different positions give two searches, whose entries are counted in the experience file
    // at the end.
    for (const char* position : {"position startpos", "position startpos moves e2e4"}) {
        engine.send(position);
        engine.send("go depth 6");
        engine.read_until([](const std::string& l) { return l.rfind("bestmove", 0) == 0; }, &found);
        ASSERT_TRUE(found);
    }
    for (const Case& c : cases) {
        // Experience reports also begin with "info string" and would upset the count of exactly
        // one below.
        const auto lines = without_experience_reports(engine.run(c.command));
        if (c.report.empty()) continue;
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.report), lines.end()) << c.command;
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("info string", 0) == 0; }),
            1)
            << c.command;
    }
    // Shows that the engine can still search after the whole series of failures.
    engine.send("go depth 2");
    engine.read_until([](const std::string& l) { return l.rfind("bestmove", 0) == 0; }, &found);
    EXPECT_TRUE(found);
    engine.send("quit");
    // Has to come before the file is opened, because the experience is written out as the engine
    // ends.
    EXPECT_EQ(engine.wait_exit(), 0) << engine.error_text();

    // The two searches' entries after the file's signature
    std::ifstream file(experience, std::ios::binary | std::ios::ate);
    // The file was opened at its end, so tellg gives its size. For a file that could not be opened
    // it gives -1; the signed casts keep that below the bound, where an unsigned comparison would
    // turn it into a huge number and pass.
    EXPECT_GE(int64_t(file.tellg()), int64_t(Halvane::Experience::SignatureV2Length +
                                             2 * Halvane::Experience::RecordSize));
}

// The speed target of a start lives in the start-up benchmark program; here only a bound that
// a real regression (a start that loads or computes far too much) breaks on any machine.
TEST(ConsoleProcess, StartsToReadyokQuickly) {
    // Best of several starts, so a busy machine (other tests run alongside) does not decide the
    // figure.
    constexpr double LimitMs = 2000.0;
    // Larger than any real measurement, so the first start replaces it.
    double best = 1e9;
    int starts = 0;
    for (; starts < 5; ++starts) {
        // Taken before the session is created, so launching the process is part of the figure. The
        // time is read before the session goes out of scope, so the shutdown is not.
        const auto start = std::chrono::steady_clock::now();
        EngineSession engine;
        engine.send("isready");
        bool found = false;
        engine.read_until_line("readyok", &found);
        ASSERT_TRUE(found);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        // One quick start is enough: times of 2600, 900 and 2300 ms give 900, which is under the
        // limit.
        best = std::min(best, took.count());
    }
    std::printf("start to readyok: %.2f ms (best of %d)\n", best, starts);
    // Puts the figure into GoogleTest's report file, if one is requested, where it can be compared
    // between runs even when the test passes.
    RecordProperty("startup_ms", std::to_string(best));
    EXPECT_LT(best, LimitMs);
}
