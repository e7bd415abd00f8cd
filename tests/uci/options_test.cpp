/*
 * Exercises the UCI option table from typed command to finished search settings: which assignments
 * are taken, how values read back, when handlers run, how the table is listed and which options
 * wait for idle. A test usually gets its table from fresh_table, or builds a small one with <<,
 * sends it text through setoption and then reads the option or the filled Settings. Tables are
 * local to their tests, so no assignment leaks from one test to another. The handler test also
 * relies on two globals that record writes, and one test reads an option from a second thread
 * during assignments.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "eval/nnue/evaluate_nnue.h"
#include "uci/option_settings.h"
#include "uci/options.h"

using namespace Halvane;
using UCI::Option;
using UCI::OptionsMap;

namespace {

// Builds the default table anew on every call, so a caller may change its copy freely and still
// compare it with another untouched one.
OptionsMap fresh_table() {
    OptionsMap o;
    UCI::init(o);
    return o;
}

// Feeds the parser what follows the word "setoption" on a console line. The stream is new for each
// call, so no unread words or error state carry over to the next command.
void setoption(OptionsMap& o, const std::string& args) {
    std::istringstream is(args);
    UCI::setoption(o, is);
}

// One command and the text its option must hold afterwards. A numeric default reads back with six
// decimals, while an accepted value comes back as typed. So "16.000000" for Hash means the command
// was refused, and an accepted 16 would read "16".
struct AssignmentCase {
    const char* command; // arguments of "setoption"
    const char* option;
    const char* expected; // current value afterwards
};

// Each case starts from the default table.
const AssignmentCase AssignmentCases[] = {
    // Names are case-insensitive; the value is stored as given.
    {"name hash value 64", "Hash", "64"},
    {"name HASH value 33554432", "Hash", "33554432"},
    {"name Hash value 33554433", "Hash", "16.000000"},
    {"name Hash value 33554432.5", "Hash", "16.000000"},
    {"name Hash value 0.99", "Hash", "16.000000"},
    {"name Hash value 0", "Hash", "16.000000"},
    {"name Threads value 0", "Threads", "1.000000"},
    {"name Threads value 513", "Threads", "1.000000"},
    {"name Threads value 8.7", "Threads", "8.7"},
    {"name Threads value 512", "Threads", "512"},
    {"name Contempt value -100", "Contempt", "-100"},
    {"name Contempt value -101", "Contempt", "24.000000"},
    {"name Contempt value 1e2", "Contempt", "1e2"},
    // A spin takes one whole finite number and nothing else.
    {"name Hash value abc", "Hash", "16.000000"},
    {"name Hash value 12abc", "Hash", "16.000000"},
    {"name Hash value 12 34", "Hash", "16.000000"},
    {"name Hash value nan", "Hash", "16.000000"},
    {"name Hash value NaN", "Hash", "16.000000"},
    {"name Hash value inf", "Hash", "16.000000"},
    {"name Hash value -inf", "Hash", "16.000000"},
    {"name Hash value infinity", "Hash", "16.000000"},
    {"name Hash value 1e999", "Hash", "16.000000"},
    {"name Hash value 99999999999999999999999999999", "Hash", "16.000000"},
    {"name Hash value -", "Hash", "16.000000"},
    {"name Hash value .", "Hash", "16.000000"},
    {"name Hash value", "Hash", "16.000000"},
    {"name Hash", "Hash", "16.000000"},
    // Checks take exactly "true" or "false".
    {"name UCI_Chess960 value true", "UCI_Chess960", "true"},
    {"name UCI_Chess960 value TRUE", "UCI_Chess960", "false"},
    {"name UCI_Chess960 value 1", "UCI_Chess960", "false"},
    {"name Syzygy50MoveRule value false", "Syzygy50MoveRule", "false"},
    {"name Ponder value", "Ponder", "false"},
    // Combos take one of their words in any case, but never "var".
    {"name Analysis Contempt value off", "Analysis Contempt", "off"},
    {"name analysis contempt value WHITE", "Analysis Contempt", "WHITE"},
    {"name Analysis Contempt value var", "Analysis Contempt", "Both"},
    {"name Analysis Contempt value VAR", "Analysis Contempt", "Both"},
    {"name Analysis Contempt value Vár", "Analysis Contempt", "Both"},
    {"name Analysis Contempt value Off White", "Analysis Contempt", "Both"},
    {"name Analysis Contempt value None", "Analysis Contempt", "Both"},
    // Strings take any non-empty text; words are joined with single blanks.
    {"name SyzygyPath value /tb/a:/tb/b", "SyzygyPath", "/tb/a:/tb/b"},
    {"name Book1 File value  my   book.bin ", "Book1 File", "my book.bin"},
    {"name EvalFile value", "EvalFile", Eval::NNUE::DefaultEvalFile},
    {"name   experience    file   value x.exp", "Experience File", "x.exp"},
};

// One command and a test on the settings it must lead to. The test has to fail on the default
// settings, so the value in the command must differ from the option's default.
struct FillCase {
    const char* command; // arguments of "setoption"
    std::function<bool(const UCI::Settings&)> holds;
};

} // namespace

TEST(Options, TableHasEveryOptionWithItsType) {
    const OptionsMap o = fresh_table();
    // The exact count catches an option added or dropped by accident; a deliberate change to the
    // table must change this number too.
    EXPECT_EQ(o.size(), 39u);
    const std::pair<const char*, const char*> types[] = {
        {"Debug Log File", "string"}, {"Analysis Contempt", "combo"},
        {"Clear Hash", "button"},     {"Hash", "spin"},
        {"Ponder", "check"},          {"EvalFile", "string"}};
    for (const auto& [name, type] : types) {
        // Stops the test if the name is missing, because at() below would throw. The table is
        // const, so operator[], which inserts missing names, is not available here.
        ASSERT_EQ(o.count(name), 1u) << name;
        EXPECT_EQ(o.at(name).type(), type) << name;
    }
}

TEST(Options, AssignmentRules) {
    for (const auto& c : AssignmentCases) {
        // A new table for each case, since a refused value is recognised by the default still
        // being there.
        OptionsMap o = fresh_table();
        setoption(o, c.command);
        EXPECT_EQ(std::string(o[c.option]), c.expected) << "setoption " << c.command;
    }
}

// The same option can be read as a number or as text. A check reads as 0 or 1, and the unset
// string option here reads as 0.
TEST(Options, NumericAndTextReadings) {
    OptionsMap o = fresh_table();
    EXPECT_EQ(double(o["Hash"]), 16.0);
    EXPECT_EQ(double(o["Contempt"]), 24.0);
    EXPECT_EQ(double(o["Ponder"]), 0.0);
    EXPECT_EQ(double(o["Syzygy50MoveRule"]), 1.0);
    EXPECT_EQ(double(o["SyzygyPath"]), 0.0);

    setoption(o, "name Threads value 8.7");
    // The fraction is kept in the option and lost only in the conversion to int, which cuts toward
    // zero: 8.7 becomes 8 and -7.9 becomes -7, where rounding down would give -8.
    EXPECT_EQ(int(double(o["Threads"])), 8);
    setoption(o, "name Contempt value -7.9");
    EXPECT_EQ(int(double(o["Contempt"])), -7);

    setoption(o, "name Analysis Contempt value off");
    // The stored text is "off", as typed. Comparison ignores case but needs the whole word, so
    // "Of" does not match.
    EXPECT_TRUE(o["Analysis Contempt"] == "Off");
    EXPECT_TRUE(o["Analysis Contempt"] == "OFF");
    EXPECT_FALSE(o["Analysis Contempt"] == "Of");
    EXPECT_TRUE(o["Analysis Contempt"] != "Both");
}

// Search threads read options while the console sets them ("MultiPV", "Contempt" during a
// search): a reader sees the old or the new value, never a string being replaced. The values are
// long enough to live on the heap; a thread sanitizer build reports any unguarded access.
TEST(Options, ValuesCanBeReadWhileTheyAreSet) {
    OptionsMap o = fresh_table();
    // The two values have 62 and 72 characters. Their different lengths and first digits make a
    // mixture of old and new text show up as a bad read.
    const std::string values[] = {"3." + std::string(60, '0'), "4." + std::string(70, '0')};
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};

    std::thread reader([&] {
        while (!done) {
            // An assignment may land between these two reads, so v can be 3 while text already
            // starts with "4.". Each is therefore checked against the allowed values and not
            // against the other. The default, 1, is allowed because the reader may run before the
            // first assignment.
            const double v = double(o["MultiPV"]);
            const std::string text = o["MultiPV"];
            if ((v != 1 && v != 3 && v != 4) ||
                (text != "1.000000" && text != values[0] && text != values[1]))
                ++badReads;
        }
    });
    // Alternates the values, so that each assignment replaces the text with a different one.
    for (int i = 0; i < 20000; ++i) setoption(o, "name MultiPV value " + values[i % 2]);
    // The reader loops until it sees this flag, so it must be set before join, which would
    // otherwise wait forever. The join in turn must come before the table and the counters go out
    // of scope.
    done = true;
    reader.join();
    EXPECT_EQ(badReads, 0);
}

// Two names count as the same key when neither is less than the other, which is why both
// directions are tested. In ASCII "B" (66) sorts before "a" (97), so less("a", "B") holds only
// because case is ignored.
TEST(Options, NamesCompareWithoutCase) {
    const UCI::CaseInsensitiveLess less;
    EXPECT_FALSE(less("Hash", "hash"));
    EXPECT_FALSE(less("hash", "Hash"));
    EXPECT_TRUE(less("Book1", "book1 file")); // a proper prefix is less
    EXPECT_FALSE(less("Book1 File", "BOOK1"));
    EXPECT_TRUE(less("a", "B"));
    EXPECT_TRUE(less("", "a"));

    const OptionsMap o = fresh_table();
    // The lookup goes through the same ordering: another case finds the option, a mere prefix does
    // not.
    EXPECT_EQ(o.count("syzygypath"), 1u);
    EXPECT_EQ(o.count("Syzygy"), 0u);
}

namespace {
// Results of record. The test sets calls back to zero before each command, while seen keeps the
// text from the latest handler call.
int calls;
std::string seen;
// Reads the option inside the handler, so seen shows the value as it stands when the handler runs.
void record(const Option& o) { ++calls, seen = std::string(o); }
} // namespace

TEST(Options, HandlerRunsOnlyAfterAcceptedAssignments) {
    OptionsMap o;
    o["Spin"] << Option(5, 0, 10, record);
    o["Check"] << Option(false, record);
    o["Combo"] << Option("A var A var B", "A", record);
    o["Text"] << Option("x", record);
    o["Button"] << Option(record);

    // The cases share one table and run in order. Each number counts the handler calls of that
    // command alone: 11 lies above the spin's maximum of 10 and gives none, while "b" matches the
    // combo word "B" and gives one. A button fires with or without a value.
    const std::pair<const char*, int> cases[] = {
        {"name Spin value 11", 0},   {"name Spin value nan", 0},   {"name Spin value 10", 1},
        {"name Check value yes", 0}, {"name Check value true", 1}, {"name Combo value var", 0},
        {"name Combo value c", 0},   {"name Combo value b", 1},    {"name Text value", 0},
        {"name Text value y", 1},    {"name Button", 1},           {"name Button value z", 1},
    };
    for (const auto& [command, expectedCalls] : cases) {
        calls = 0;
        setoption(o, command);
        EXPECT_EQ(calls, expectedCalls) << command;
    }
    // A button keeps no value.
    EXPECT_EQ(std::string(o["Button"]), "");
    // The last handler call came from "Button value z", so this is what a handler reads from a
    // button that was given a value.
    EXPECT_EQ(seen, "");
}

// The reported name has its words joined with single blanks. "Move Overhead Extra" shows that a
// known option name followed by another word is not taken for that option, and a command without a
// name is reported too.
TEST(Options, UnknownNameIsReported) {
    OptionsMap o = fresh_table();
    const std::pair<const char*, const char*> cases[] = {
        {"name Hashes value 1", "No such option: Hashes\n"},
        {"name Move  Overhead  Extra value 3", "No such option: Move Overhead Extra\n"},
        {"name", "No such option: \n"},
        {"", "No such option: \n"},
    };
    for (const auto& [command, expected] : cases) {
        // Captures output anew for each command, so the comparison sees one message at a time.
        testing::internal::CaptureStdout();
        setoption(o, command);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected) << command;
    }
}

// The names are inserted in an order that differs from the table's sorted order, alpha, Beta,
// Gamma, Mid, Zeta, so a listing that simply walked the map would fail.
TEST(Options, ListingFollowsInsertionOrder) {
    OptionsMap o;
    o["Zeta"] << Option(3, -5, 900000);
    o["alpha"] << Option("A var A var B", "B");
    o["Mid"] << Option();
    o["Beta"] << Option(true);
    o["Gamma"] << Option("");

    std::ostringstream ss;
    ss << o;
    // Each entry begins with a line break and the last one ends without. Spin numbers are listed
    // without decimals, unlike the text reading of a default, and an empty string default still
    // leaves the blank after "default".
    EXPECT_EQ(ss.str(), "\noption name Zeta type spin default 3 min -5 max 900000"
                        "\noption name alpha type combo default A var A var B"
                        "\noption name Mid type button"
                        "\noption name Beta type check default true"
                        "\noption name Gamma type string default ");
}

TEST(Options, EachOptionFillsItsOwnSetting) {
    using Search::AnalysisContempt;
    const FillCase cases[] = {
        {"name MultiPV value 7", [](const UCI::Settings& s) { return s.search.multiPV == 7; }},
        {"name Contempt value -30",
         [](const UCI::Settings& s) { return s.search.contempt == -30; }},
        {"name Analysis Contempt value white",
         [](const UCI::Settings& s) {
             // The command says "white" in lower case, so this also covers matching the word to
             // its enum value without regard to case.
             return s.search.analysisContempt == AnalysisContempt::White;
         }},
        {"name Skill Level value 3",
         [](const UCI::Settings& s) { return s.search.skillLevel == 3; }},
        {"name UCI_Elo value 2000", [](const UCI::Settings& s) { return s.search.elo == 2000; }},
        {"name Move Overhead value 77",
         [](const UCI::Settings& s) { return s.search.time.moveOverhead == 77; }},
        {"name nodestime value 600",
         [](const UCI::Settings& s) { return s.search.time.nodesTime == 600; }},
        {"name Syzygy50MoveRule value false",
         [](const UCI::Settings& s) { return !s.search.tablebases.rule50; }},
        {"name SyzygyProbeLimit value 5",
         [](const UCI::Settings& s) { return s.search.tablebases.probeLimit == 5; }},
        {"name Book1 Depth value 12",
         [](const UCI::Settings& s) {
             // Book1 fills index 0. Checking that index 1 still has its 100 catches a depth
             // written to the wrong book or to both.
             return s.search.books[0].depth == 12 && s.search.books[1].depth == 100;
         }},
        {"name Book2 BestBookMove value false",
         [](const UCI::Settings& s) {
             // The same check the other way round: Book2 fills index 1 and must leave index 0
             // alone.
             return !s.search.books[1].bestMove && s.search.books[0].bestMove;
         }},
        {"name Experience Book Max Moves value 40",
         [](const UCI::Settings& s) { return s.experience.bookMaxMoves == 40; }},
        {"name Experience Readonly value true",
         [](const UCI::Settings& s) { return s.experience.readonly; }},
    };

    for (const FillCase& c : cases) {
        OptionsMap table = fresh_table();
        std::istringstream is(c.command);
        UCI::setoption(table, is);
        EXPECT_TRUE(c.holds(UCI::settings_of(table))) << c.command;
        // The default table does not already hold it: the case tests the option.
        EXPECT_FALSE(c.holds(UCI::settings_of(fresh_table()))) << c.command;
    }
}

// Compares whole sets, so an option wrongly marked as idle-only fails just as one that lost its
// mark. The names must be spelled as in the table, because std::set<std::string> does respect
// case.
TEST(Options, OnlyOptionsThatChangeWhatASearchUsesWaitForIdle) {
    const std::set<std::string> expected = {
        "Threads",       "Hash",       "Clear Hash", "Use NNUE",           "EvalFile",
        "SyzygyPath",    "Book1 File", "Book2 File", "Experience Enabled", "Experience File",
        "Debug Log File"};
    std::set<std::string> idleOnly;
    // The temporary table lives until the loop ends, since the range expression is bound to a
    // reference.
    for (const auto& [name, option] : fresh_table())
        if (option.is_idle_only()) idleOnly.insert(name);
    EXPECT_EQ(idleOnly, expected);
}
