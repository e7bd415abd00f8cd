// Complete games between two engine processes on a fast clock, checked move by move the way a
// match manager checks them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <sstream>

#include "board/movegen.h"
#include "board/position.h"
#include "support/board_tables.h"
#include "support/engine_session.h"
#include "uci/uci.h"

using namespace Halvane;
using namespace Halvane::TestSupport;

namespace {

using Clock = std::chrono::steady_clock;

struct Referee {
    Referee() { TestSupport::init_board_tables(); }
};

std::string word_after(const std::string& line, const std::string& key) {
    std::istringstream is(line);
    for (std::string w; is >> w;)
        if (w == key && is >> w) return w;
    return "";
}

bool is_bestmove(const std::string& s) { return s.rfind("bestmove", 0) == 0; }

// The referee times a move from sending "go" to reading "bestmove", so its own waits for a core
// count against the engine too; on a loaded machine (a CI runner, the other tests of the suite)
// they reach tens of milliseconds. Like a match manager's time margin, a move late by no more
// than this is accepted, and the mover's clock stands at zero. An engine that loses track of its
// clock overruns by far more.
constexpr int64_t SchedulingMarginMs = 100;

// Patience for an answer that must come soon (after "stop"), generous for sanitized builds.
constexpr Millis AnswerPatience{10000};

struct GameSetup {
    std::string fen;
    bool chess960;
    bool ponder;
    int maxPlies;
};

class Player {
public:
    Player(const GameSetup& g) {
        s.send("uci");
        s.read_until_line("uciok");
        s.send("setoption name Use NNUE value false");
        s.send(std::string("setoption name UCI_Chess960 value ") + (g.chess960 ? "true" : "false"));
        s.send(std::string("setoption name Ponder value ") + (g.ponder ? "true" : "false"));
        s.send("ucinewgame");
        bool ok = false;
        s.sync(&ok);
        EXPECT_TRUE(ok);
    }

    EngineSession s;
    bool pondering = false;
    std::string ponderMove;
};

// Plays one game; every move is checked for legality and against the mover's clock.
void play_game(const GameSetup& g) {
    Referee referee;
    const int64_t baseMs = 1000, incMs = 10;
    int64_t clockMs[2] = {baseMs, baseMs};

    std::unique_ptr<Player> players[2] = {std::make_unique<Player>(g), std::make_unique<Player>(g)};

    std::deque<StateInfo> states(1);
    Position pos;
    pos.set(g.fen, g.chess960, &states.back(), nullptr);
    std::string moves;

    auto go_args = [&] {
        return " wtime " + std::to_string(clockMs[WHITE]) + " btime " +
               std::to_string(clockMs[BLACK]) + " winc " + std::to_string(incMs) + " binc " +
               std::to_string(incMs);
    };
    auto position_cmd = [&](const std::string& extra) {
        return "position fen " + g.fen + " moves" + moves + extra;
    };

    for (int ply = 0; ply < g.maxPlies; ++ply) {
        if (MoveList<LEGAL>(pos).size() == 0 || pos.is_draw(MaxPly)) break;

        const Color us = pos.side_to_move();
        Player& p = *players[us];
        const std::string lastMove = moves.empty() ? "" : moves.substr(moves.rfind(' ') + 1);

        Clock::time_point start;
        if (p.pondering && p.ponderMove == lastMove) {
            start = Clock::now();
            p.s.send("ponderhit");
        } else {
            if (p.pondering) {
                // The guess was wrong: stop the ponder search and discard its answer.
                p.s.send("stop");
                bool found = false;
                p.s.read_until(is_bestmove, &found, AnswerPatience);
                ASSERT_TRUE(found) << "no bestmove after stopping a ponder search";
            }
            p.s.send(position_cmd(""));
            start = Clock::now();
            p.s.send("go" + go_args());
        }
        p.pondering = false;

        bool found = false;
        auto lines = p.s.read_until(is_bestmove, &found, Millis(clockMs[us] + 2000));
        const int64_t used =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        ASSERT_TRUE(found) << "no bestmove at ply " << ply;

        clockMs[us] -= used;
        ASSERT_GT(clockMs[us], -SchedulingMarginMs)
            << "clock overrun at ply " << ply << " by " << -clockMs[us] << " ms";
        clockMs[us] = std::max(clockMs[us], int64_t(0)) + incMs;

        std::string best = word_after(lines.back(), "bestmove");
        std::string ponder = word_after(lines.back(), "ponder");
        const Move m = UCI::to_move(pos, best);
        ASSERT_NE(m, MOVE_NONE) << "illegal bestmove " << best << " in " << pos.fen();

        states.emplace_back();
        pos.do_move(m, states.back());
        moves += " " + best;

        if (!ponder.empty()) {
            const Move pm = UCI::to_move(pos, ponder);
            ASSERT_NE(pm, MOVE_NONE) << "illegal ponder move " << ponder << " in " << pos.fen();
            if (g.ponder) {
                p.s.send(position_cmd(" " + ponder));
                p.s.send("go ponder" + go_args());
                p.pondering = true;
                p.ponderMove = ponder;
            }
        }
    }

    for (auto& pl : players)
        if (pl->pondering) {
            pl->s.send("stop");
            bool found = false;
            pl->s.read_until(is_bestmove, &found, AnswerPatience);
            EXPECT_TRUE(found);
        }
}

} // namespace

TEST(UciGames, StandardWithoutPonder) {
    play_game({"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, false, 70});
}

TEST(UciGames, StandardWithPonder) {
    play_game(
        {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", false, true, 70});
}

TEST(UciGames, Chess960WithoutPonder) {
    play_game({"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1", true, false, 70});
}

TEST(UciGames, Chess960WithPonder) {
    play_game({"rkrbbqnn/pppppppp/8/8/8/8/PPPPPPPP/RKRBBQNN w CAca - 0 1", true, true, 70});
}
