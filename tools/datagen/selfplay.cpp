#include "tools/datagen/selfplay.h"

#include <cstdlib>
#include <deque>
#include <memory>

#include "board/position.h"
#include "search/report.h"
#include "search/search.h"
#include "search/thread.h"
#include "tablebases/tables.h"
#include "tablebases/tbprobe.h"
#include "tools/common/openings.h"
#include "tools/common/rules.h"
#include "uci/engine.h"
#include "uci/uci.h"
#include "util/paths.h"

namespace Halvane::Datagen {

namespace {

// The console's own position and history: searches start through its commands, exactly as a
// GUI would start them.
struct Console {
    std::unique_ptr<Engine> engine;
    Position pos;
    StateListPtr states = std::make_unique<std::deque<StateInfo>>(1);

    void run(const std::string& command) { UCI::execute(*engine, pos, states, command); }
};

Console& console() {
    static Console c;
    return c;
}

// The score of the finished search as its last info line gives it, in the record's units.
int reported_score(const ThreadPool& threads) {
    const MainThread* main = threads.main();
    const std::string info =
        UCI::pv(*main, std::max(1, int(main->completedDepth)), -VALUE_INFINITE, VALUE_INFINITE);
    const auto at = info.find(" score ");
    const std::string kind = info.substr(at + 7, info.find(' ', at + 7) - at - 7);
    const int value = std::atoi(info.c_str() + info.find(' ', at + 7) + 1);
    if (kind == "mate")
        return value > 0 ? Common::MaxRecordScore - value : -Common::MaxRecordScore - value;
    return value;
}

// The tablebase result, from White's side, of a position with few enough pieces; false when
// there is none.
bool tablebase_result(const Tablebases::TBTables& tables, Position& pos, int& result) {
    const int pieces = popcount(pos.pieces());
    if (pieces > TablebasePieces || pieces > tables.max_cardinality()) return false;
    Tablebases::ProbeState state;
    const Tablebases::WDLScore wdl = Tablebases::probe_wdl(tables, pos, &state);
    if (state == Tablebases::ProbeFailed) return false;
    // Cursed wins and blessed losses are draws under the fifty-move rule the games follow.
    const int us = wdl == Tablebases::WdlWin ? 1 : wdl == Tablebases::WdlLoss ? -1 : 0;
    result = pos.side_to_move() == WHITE ? us : -us;
    return true;
}

int result_of(Common::GameResult r) {
    return r == Common::GameResult::WhiteWins ? 1 : r == Common::GameResult::BlackWins ? -1 : 0;
}

} // namespace

void start_worker_engine(const char* argv0, const DatagenConfig& config) {
    Utility::init(argv0);
    Console& c = console();
    c.engine = std::make_unique<Engine>();
    c.pos.set(Common::StartFen, false, &c.states->back(), c.engine->threads.main());
    // Games for training data are searched afresh: learning would make them depend on the
    // games before, and parallel workers would all write one experience file.
    c.run("setoption name Experience Enabled value false");
    c.run("setoption name Threads value 1");
    c.run("setoption name Hash value " + std::to_string(config.hash));
    if (!config.syzygy.empty()) c.run("setoption name SyzygyPath value " + config.syzygy);
    if (config.network.empty())
        c.run("setoption name Use NNUE value false");
    else {
        c.run("setoption name EvalFile value " + config.network);
        c.run("setoption name Use NNUE value true");
    }
}

void stop_worker_engine() { console().engine.reset(); }

uint64_t game_seed(uint64_t runSeed, uint64_t index) {
    // splitmix64 of both; xorshift must not start from zero.
    uint64_t z = runSeed * 0x9E3779B97F4A7C15ULL + index + 1;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return z ? z : 1;
}

bool play_game(const DatagenConfig& config, const StartPositions& starts, uint64_t gameSeed,
               Common::GameRecord& game, std::string& error) {
    PRNG rng(gameSeed);
    Console& c = console();
    const std::string go = config.nodes ? "go nodes " + std::to_string(config.nodes)
                                        : "go depth " + std::to_string(config.depth);

    // Starts the search scores beyond the cap are drawn again.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string fen;
        if (!starts.pick(rng, fen)) {
            error = "no playable start position found";
            return false;
        }
        c.run("ucinewgame");
        game = Common::GameRecord();
        game.startFen = fen;

        // This side's copy of the game, with every state record, for the rules.
        std::deque<StateInfo> states(1);
        Position pos;
        pos.set(fen, false, &states.back(), nullptr);
        std::string moveText;
        int bigPlies = 0, bigSide = 0;
        bool rejected = false;

        for (int ply = 0;; ++ply) {
            const Common::Outcome outcome = Common::rules_outcome(pos);
            if (outcome.result != Common::GameResult::None) {
                game.result = result_of(outcome.result);
                break;
            }
            if (!config.syzygy.empty() &&
                tablebase_result(c.engine->tablebases, pos, game.result)) {
                // A start the tables already decide would give a game without positions.
                rejected = ply == 0;
                break;
            }
            if (ply >= MaxGamePlies) {
                game.result = 0;
                break;
            }

            c.run("position fen " + fen + (moveText.empty() ? "" : " moves" + moveText));
            c.run(go);
            const ThreadPool& threads = c.engine->threads;
            threads.main()->wait_until_idle();
            const Move best = threads.main()->rootMoves[0].pv[0];
            const int score = reported_score(threads);
            if (ply == 0 && std::abs(score) > config.maxStartScore) {
                rejected = true;
                break;
            }

            const std::string text = UCI::move(best, false);
            game.moves.push_back(text);
            game.scores.push_back(score);
            moveText += " " + text;

            const int whiteScore = pos.side_to_move() == WHITE ? score : -score;
            const int side = whiteScore >= WinScore ? 1 : whiteScore <= -WinScore ? -1 : 0;
            bigPlies = side && side == bigSide ? bigPlies + 1 : side ? 1 : 0;
            bigSide = side;
            if (bigPlies >= WinScorePlies) {
                game.result = side;
                break;
            }

            states.emplace_back();
            pos.do_move(best, states.back());
        }
        if (!rejected) return true;
    }
    error = "no start position within the score cap after 1000 tries";
    return false;
}

} // namespace Halvane::Datagen
