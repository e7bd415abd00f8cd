// The engine learning from its own games, as a GUI sees it.

#include <gtest/gtest.h>

#include <sstream>

#include "experience/exp_support.h"
#include "experience/file.h"
#include "support/engine_session.h"

using namespace Halvane::TestSupport;
using ExpTest::entry;

namespace {

// The key that the engine records for the start position. The tests compare saved records with it
// and use it to build a file that the engine would find entries in.
constexpr uint64_t StartKey = 0xB4D30CD15A43432DULL;

// Compares whole words split at white space, so a key inside a longer word does not match. Returns
// an empty string if the key is absent or is the last word.
std::string word_after(const std::string& line, const std::string& key) {
    std::istringstream is(line);
    for (std::string w; is >> w;)
        if (w == key && is >> w) return w;
    return "";
}

// With a start position of 0, rfind() tries the beginning of the string only.
bool starts_with(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

bool contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// An engine on the classical evaluation that learns into `file`.
struct Learner {
    // The last sync gathers what the engine prints while it takes the options, so messages about
    // loading the file end up in startup. The thread count is taken from the options, where
    // "Threads value " is 14 characters long, because quit() may need it.
    explicit Learner(const std::string& file, const std::vector<std::string>& options = {}) {
        for (const auto& o : options)
            if (o.rfind("Threads value ", 0) == 0) threads = std::stoi(o.substr(14));
        s.send("setoption name Use NNUE value false");
        s.send("setoption name Experience File value " + file);
        for (const auto& o : options) s.send("setoption name " + o);
        bool ok = false;
        startup = s.sync(&ok);
        EXPECT_TRUE(ok);
    }
    // Output of one search, "bestmove" last.
    std::vector<std::string> go(const std::string& position, const std::string& limits) {
        s.send("position " + position);
        s.send("go " + limits);
        bool found = false;
        // Reading stops at the "bestmove" line, so callers can take it from back(). A search that
        // gives none within 60 seconds is reported as a failure.
        auto lines = s.read_until([](const std::string& l) { return starts_with(l, "bestmove"); },
                                  &found, Millis(60000));
        EXPECT_TRUE(found);
        return lines;
    }
    // Experience not yet saved is written while the engine quits, so its output is read to the end
    // and returned; tests look for the "Saved" line in it. A file should be examined only after
    // this call.
    std::vector<std::string> quit() {
        s.send("quit");
        auto lines = s.read_all();
        const auto status = s.wait_exit();
#ifdef __SANITIZE_THREAD__
        // Threads share the table's slots without locks, by design: the sanitizer reports them
        // and sets its own exit status.
        if (threads > 1) return lines;
#endif
        EXPECT_EQ(status, 0);
        return lines;
    }
    int threads = 1;
    EngineSession s;
    std::vector<std::string> startup;
};

// The lines the experience book prints instead of searching.
size_t book_lines(const std::vector<std::string>& lines) {
    // A book line is recognised by its zero time and by equal numbers for nodes and nps, which a
    // line from a real search would hardly show together.
    size_t n = 0;
    for (const auto& l : lines)
        n += starts_with(l, "info depth") && l.find(" tbhits 0 time 0 pv ") != std::string::npos &&
             word_after(l, "nodes") == word_after(l, "nps");
    return n;
}

TEST(UciExperience, NextGamePlaysWhatTheLastOneLearnt) {
    const std::string file = ExpTest::fresh_dir() + "/learn.exp";
    std::string first, reply;
    {
        Learner game1(file);
        // Two searches make the game: the start position, then the position after the move found.
        // The engine quits within this block, which writes both results before the second engine
        // starts.
        first = word_after(game1.go("startpos", "depth 9").back(), "bestmove");
        reply = word_after(game1.go("startpos moves " + first, "depth 9").back(), "bestmove");
        EXPECT_TRUE(contains(game1.quit(), "Saved 2 PV and 0 MultiPV entries"));
    }
    const auto records = ExpTest::records_of(file);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].key, StartKey);
    EXPECT_EQ(records[0].depth, 9);

    Learner game2(file, {"Experience Book value true"});
    EXPECT_TRUE(contains(game2.startup, "Total moves: 2."));
    auto lines = game2.go("startpos", "depth 9");
    EXPECT_EQ(book_lines(lines), 1u);
    // A search would report depth 1 first, so the missing line shows that the move came from the
    // book.
    EXPECT_FALSE(contains(lines, "info depth 1 ")) << "answered without searching";
    EXPECT_EQ(word_after(lines.back(), "bestmove"), first);
    lines = game2.go("startpos moves " + first, "depth 9");
    EXPECT_EQ(word_after(lines.back(), "bestmove"), reply);
    EXPECT_EQ(book_lines(lines), 1u);
}

TEST(UciExperience, NewGameLoadsAFileThatDidNotExist) {
    const std::string file = ExpTest::fresh_dir() + "/fresh.exp";
    Learner engine(file, {"Experience Book value true"});
    const std::string first = word_after(engine.go("startpos", "depth 8").back(), "bestmove");
    // The first result is still waiting in memory and the file did not exist at startup, so the
    // book has nothing to offer and the engine searches again.
    EXPECT_EQ(book_lines(engine.go("startpos", "depth 8")), 0u) << "not loaded until a new game";

    engine.s.send("ucinewgame");
    // The waiting results have to be saved before the file is loaded; the other way round there
    // would be no file to load.
    const auto out = engine.s.sync();
    EXPECT_TRUE(contains(out, "Saved 2 PV")) << "the first game's results create the file";
    EXPECT_TRUE(contains(out, "fresh.exp -> Total moves: 2."));
    const auto lines = engine.go("startpos", "depth 8");
    EXPECT_EQ(book_lines(lines), 1u);
    EXPECT_EQ(word_after(lines.back(), "bestmove"), first);
}

TEST(UciExperience, QuitDuringASearchSavesItsResult) {
    const std::string file = ExpTest::fresh_dir() + "/quit.exp";
    Learner engine(file, {"Threads value 2"});
    engine.s.send("position startpos");
    // This search has no end of its own, so its result can be saved only if quitting stops it and
    // still takes up the result.
    engine.s.send("go infinite");
    bool found = false;
    // Reports of depth 8 come once depth 7 is complete.
    engine.s.read_until([](const std::string& l) { return starts_with(l, "info depth 8 "); },
                        &found, Millis(60000));
    ASSERT_TRUE(found);
    const auto out = engine.quit();
    EXPECT_TRUE(contains(out, "bestmove"));
    EXPECT_TRUE(contains(out, "Saved 1 PV"));
    const auto records = ExpTest::records_of(file);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].key, StartKey);
    // The vote may pick the helper thread, which can be an iteration or two behind the main one.
    EXPECT_GE(records[0].depth, 1);
}

TEST(UciExperience, SeveralThreadsWithExperienceOffOrOn) {
    const std::string file = ExpTest::fresh_dir() + "/threads.exp";
    {
        Learner off(file, {"Threads value 4", "Experience Enabled value false"});
        EXPECT_FALSE(off.go("startpos", "depth 9").empty());
        EXPECT_FALSE(contains(off.quit(), "Saved"));
        EXPECT_FALSE(ExpTest::exists(file));
    }
    Learner on(file, {"Threads value 4"});
    on.go("startpos", "depth 9");
    // Four threads search one position, yet a single PV result is recorded. The MultiPV number is
    // left open.
    EXPECT_TRUE(contains(on.quit(), "Saved 1 PV and "));
    EXPECT_FALSE(ExpTest::records_of(file).empty());
}

TEST(UciExperience, FileThatIsNotExperienceIsLeftAlone) {
    const std::string file = ExpTest::fresh_dir() + "/book.bin";
    const std::string bytes(16 * 40, '\x11'); // the size of a small opening book
    ExpTest::write_bytes(file, bytes);
    Learner engine(file);
    EXPECT_TRUE(contains(engine.startup, "is not a valid experience file"));
    EXPECT_TRUE(contains(engine.startup, "Learning is off"));
    // Two searches give the engine results to save, so the silence at quit comes from learning
    // being off.
    engine.go("startpos", "depth 8");
    engine.go("startpos moves e2e4", "depth 8");
    EXPECT_FALSE(contains(engine.quit(), "Saved"));
    EXPECT_EQ(ExpTest::read_bytes(file), bytes);
}

TEST(UciExperience, DecidedGameIsSavedAndLearningPausesUntilANewGame) {
    const std::string file = ExpTest::fresh_dir() + "/decided.exp";
    Learner engine(file);
    // A queen up: decided.
    const std::string won = "fen 4k3/8/8/8/8/8/3QK3/8 w - - 0 40";
    auto lines = engine.go(won, "depth 8");
    // The save is reported before "bestmove", while the engine is still running, so the file can
    // be examined without quitting.
    EXPECT_TRUE(contains(lines, "Saved 1 PV"));
    EXPECT_EQ(ExpTest::records_of(file).size(), 1u);

    // Paused: this search is not recorded.
    engine.go(won + " moves d2d3", "depth 8");
    // The start position before any move is a new game.
    engine.go("startpos", "depth 8");
    // One result, not two: the search after d2d3 fell into the pause, and the one from the start
    // position ended it.
    EXPECT_TRUE(contains(engine.quit(), "Saved 1 PV"));
    const auto records = ExpTest::records_of(file);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].key, StartKey);
}

TEST(UciExperience, BenchNeitherReadsNorWritesTheFile) {
    // Returns the whole "Nodes searched" line from the error output. The bench is expected to
    // repeat exactly, so a different node count means that the file had an influence.
    auto bench_nodes = [](const std::string& file) {
        Learner engine(file);
        engine.s.send("bench 16 1 7 default depth classical");
        engine.s.sync(nullptr, Millis(120000));
        engine.quit();
        const std::string err = engine.s.error_text();
        const auto at = err.find("Nodes searched  : ");
        return at == std::string::npos ? std::string() : err.substr(at, err.find('\n', at) - at);
    };
    const std::string dir = ExpTest::fresh_dir();
    const std::string none = bench_nodes(dir + "/absent.exp");
    // Needed because two runs without the line would both give an empty string and compare as
    // equal.
    ASSERT_FALSE(none.empty());
    EXPECT_FALSE(ExpTest::exists(dir + "/absent.exp"));

    // Deep claims about the first bench positions: read by a search, they would change it.
    const std::string file = dir + "/strong.exp";
    // Two moves from the start position with values 900 and -900, depth 60 and count 100: strong
    // enough to steer a search that read them.
    ExpTest::write_bytes(file, ExpTest::v2_file({entry(StartKey, 8, 16, 900, 60, 100),
                                                 entry(StartKey, 9, 17, -900, 60, 100)}));
    const std::string bytes = ExpTest::read_bytes(file);
    EXPECT_EQ(bench_nodes(file), none);
    EXPECT_EQ(ExpTest::read_bytes(file), bytes);
}

} // namespace
