// The engine object: its option handlers act on its own parts, and engines in one process
// share nothing they change.

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "eval/nnue/evaluate_nnue.h"
#include "eval/nnue/network_generator.h"
#include "support/scratch_dir.h"
#include "uci/engine.h"
#include "uci/uci.h"

using namespace Halvane;

namespace {

void setoption(Engine& engine, const std::string& args) {
    std::istringstream is(args);
    UCI::setoption(engine.options, is);
}

} // namespace

TEST(EngineOptions, NetworkOptionsLoadAndSwitchTheNetwork) {
    Engine engine;
    setoption(engine, "name Experience Enabled value false");
    Eval::NNUE::Generator::NetworkRecipe recipe;
    recipe.seed = 4;
    const std::string path = TestSupport::scratch_dir() + "/by-option.nnue";
    ASSERT_TRUE(Eval::NNUE::Generator::write_network(path, recipe));

    setoption(engine, "name EvalFile value " + path);
    EXPECT_TRUE(Eval::useNNUE);
    EXPECT_EQ(Eval::eval_file_loaded, path);

    setoption(engine, "name Use NNUE value false");
    EXPECT_FALSE(Eval::useNNUE);
    EXPECT_EQ(Eval::eval_file_loaded, path);
}

namespace {

struct SearchResult {
    uint64_t nodes;
    Move best;
    Value score;
    bool operator==(const SearchResult& o) const {
        return nodes == o.nodes && best == o.best && score == o.score;
    }
};

std::ostream& operator<<(std::ostream& os, const SearchResult& r) {
    return os << r.nodes << " nodes, move " << r.best << ", score " << r.score;
}

// A console of its own around an engine: its position and game history.
struct Console {
    Console(int hashMegabytes, int contempt) {
        // The network switch is one for the whole process: every engine here plays classical.
        for (const std::string& cmd : {std::string("setoption name Experience Enabled value false"),
                                       std::string("setoption name Use NNUE value false"),
                                       "setoption name Hash value " + std::to_string(hashMegabytes),
                                       "setoption name Contempt value " + std::to_string(contempt),
                                       std::string("position fen ") + Fen})
            run(cmd);
    }
    void run(const std::string& cmd) { UCI::execute(engine, pos, states, cmd); }
    SearchResult result() {
        engine.threads.main()->wait_until_idle();
        const Search::RootMove& best = engine.threads.main()->rootMoves[0];
        return {engine.threads.total_nodes(), best.pv[0], best.score};
    }

    static constexpr const char* Fen =
        "r1bqkb1r/pp3ppp/2np1n2/4p3/2B1P3/2N2N2/PP3PPP/R1BQK2R w KQkq - 0 8";
    static constexpr const char* Go = "go depth 14";

    Engine engine;
    Position pos;
    StateListPtr states = std::make_unique<std::deque<StateInfo>>(1);
};

SearchResult lone_search(int hashMegabytes, int contempt) {
    Console console(hashMegabytes, contempt);
    console.run(Console::Go);
    return console.result();
}

} // namespace

// Engines share nothing a search writes: two of them with different settings, searching at
// once, find what each finds alone, node for node.
TEST(Engines, TwoSearchingAtOnceFindWhatEachFindsAlone) {
    testing::internal::CaptureStdout();
    const SearchResult aloneA = lone_search(2, 24), aloneB = lone_search(64, -60);
    SearchResult a{}, b{};
    {
        Console first(2, 24), second(64, -60);
        first.run(Console::Go);
        second.run(Console::Go);
        a = first.result();
        b = second.result();
    }
    testing::internal::GetCapturedStdout();
    // The settings differ enough to give different searches.
    EXPECT_NE(aloneA.nodes, aloneB.nodes);
    EXPECT_EQ(a, aloneA);
    EXPECT_EQ(b, aloneB);
}

TEST(Engines, OptionsOfOneLeaveTheOtherAlone) {
    testing::internal::CaptureStdout();
    Console a(2, 24), b(64, 24);
    a.run("setoption name Threads value 3");
    a.run("setoption name MultiPV value 4");
    a.run("setoption name Hash value 8");
    // A table file is registered when found; it is read only when probed.
    TestSupport::ScratchFolder tables;
    std::ofstream(tables.file("KQvK.rtbw")).put('\0');
    a.run("setoption name SyzygyPath value " + tables.path());
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(a.engine.threads.size(), 3u);
    EXPECT_EQ(a.engine.threads.tt.megabytes(), 8u);
    EXPECT_EQ(b.engine.threads.size(), 1u);
    EXPECT_EQ(b.engine.threads.tt.megabytes(), 64u);
    EXPECT_EQ(int(double(b.engine.options["MultiPV"])), 1);
    EXPECT_EQ(int(double(b.engine.options["Hash"])), 64);
    EXPECT_EQ(a.engine.tablebases.max_cardinality(), 3);
    EXPECT_EQ(b.engine.tablebases.max_cardinality(), 0);
}
