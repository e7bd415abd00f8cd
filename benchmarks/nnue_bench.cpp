// Times the network evaluation on one core: loading a file, an evaluation after one move
// (incremental update and forward pass), a full refresh, and the forward pass alone, on every
// instruction-set path the build has.
//
//   nnue_bench [network file]   (without one, a generated network is written to /tmp)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "eval/nnue/evaluate_nnue.h"
#include "eval/nnue/network_file.h"
#include "eval/nnue/network_generator.h"

using namespace Halvane;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const char* const Fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R2QK2R w KQ - 0 8",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
};

// Random games as fixed move lists, so every timed pass replays exactly the same moves.
struct Line {
    std::string fen;
    std::vector<Move> moves;
};

std::vector<Line> make_lines(int perFen, int plies) {
    std::mt19937_64 rng(2024);
    std::vector<Line> lines;
    for (const char* fen : Fens)
        for (int i = 0; i < perFen; ++i) {
            Line line{fen, {}};
            std::deque<StateInfo> states(1);
            Position pos;
            pos.set(fen, false, &states.back(), nullptr);
            for (int p = 0; p < plies; ++p) {
                const MoveList<LEGAL> legal(pos);
                if (legal.size() == 0) break;
                const Move m = legal.begin()[rng() % legal.size()].move;
                line.moves.push_back(m);
                states.emplace_back();
                pos.do_move(m, states.back());
            }
            lines.push_back(line);
        }
    return lines;
}

// Replays every line; with evaluate set, evaluates after each move. Returns the moves made.
long replay(const std::vector<Line>& lines, bool evaluate, std::deque<StateInfo>& states,
            long* checksum) {
    long moves = 0;
    for (const Line& line : lines) {
        states.clear();
        states.emplace_back();
        Position pos;
        pos.set(line.fen, false, &states.back(), nullptr);
        if (evaluate) *checksum += Eval::NNUE::evaluate(pos);
        for (Move m : line.moves) {
            states.emplace_back();
            pos.do_move(m, states.back());
            if (evaluate) *checksum += Eval::NNUE::evaluate(pos);
            ++moves;
        }
    }
    return moves;
}

// Nanoseconds per evaluation after a move: replay with evaluation minus replay without.
double time_incremental(const std::vector<Line>& lines) {
    std::deque<StateInfo> states;
    long checksum = 0;
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        const long moves = replay(lines, true, states, &checksum);
        const double with = seconds_since(start);
        start = Clock::now();
        replay(lines, false, states, &checksum);
        const double without = seconds_since(start);
        best = std::min(best, (with - without) * 1e9 / double(moves + long(lines.size())));
    }
    if (checksum == 42) std::puts("");
    return best;
}

// As a search evaluates: every legal move of a position made, evaluated and taken back, so the
// weight rows of nearby positions are mostly in cache. Move generation is timed out.
double time_siblings(const std::vector<Line>& lines) {
    long checksum = 0, evaluations = 0;
    double spent = 0;
    for (const Line& line : lines) {
        std::deque<StateInfo> states(1);
        Position pos;
        pos.set(line.fen, false, &states.back(), nullptr);
        Eval::NNUE::evaluate(pos);
        for (Move played : line.moves) {
            const MoveList<LEGAL> legal(pos);
            StateInfo st;
            const auto start = Clock::now();
            for (const ExtMove& m : legal) {
                pos.do_move(m, st);
                checksum += Eval::NNUE::evaluate(pos);
                pos.undo_move(m);
            }
            spent += seconds_since(start);
            evaluations += long(legal.size());
            states.emplace_back();
            pos.do_move(played, states.back());
            Eval::NNUE::evaluate(pos);
        }
    }
    // The same loop without evaluation, to take out making and taking back the moves.
    double moving = 0;
    for (const Line& line : lines) {
        std::deque<StateInfo> states(1);
        Position pos;
        pos.set(line.fen, false, &states.back(), nullptr);
        for (Move played : line.moves) {
            const MoveList<LEGAL> legal(pos);
            StateInfo st;
            const auto start = Clock::now();
            for (const ExtMove& m : legal) {
                pos.do_move(m, st);
                checksum += pos.rule50_count();
                pos.undo_move(m);
            }
            moving += seconds_since(start);
            states.emplace_back();
            pos.do_move(played, states.back());
        }
    }
    if (checksum == 42) std::puts("");
    return (spent - moving) * 1e9 / double(evaluations);
}

// Nanoseconds per full refresh of both perspectives plus the forward pass, and per forward pass;
// the best of several rounds, since the machine may be shared. The refreshes alternate between
// two positions with the same kings and 30 other pieces, none on the same square, so every one
// adds all the rows: none can start from the sums cached for the other.
void time_refresh(double* refresh, double* forward) {
    const std::vector<std::string> fens = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "4k3/8/pppppppp/rnbq1bnr/RNBQ1BNR/PPPPPPPP/8/4K3 w - - 0 1"};
    std::vector<Position> positions(fens.size());
    std::vector<StateInfo> states(fens.size());
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i].set(fens[i], false, &states[i], nullptr);

    constexpr int Rounds = 20000;
    const double evaluations = double(Rounds) * double(positions.size());
    long checksum = 0;
    *refresh = *forward = 1e9;
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        for (int r = 0; r < Rounds; ++r)
            for (size_t i = 0; i < positions.size(); ++i) {
                states[i].accumulator.state[WHITE] = states[i].accumulator.state[BLACK] =
                    Eval::NNUE::ACC_INIT;
                checksum += Eval::NNUE::evaluate(positions[i]);
            }
        *refresh = std::min(*refresh, seconds_since(start) * 1e9 / evaluations);

        start = Clock::now();
        for (int r = 0; r < Rounds; ++r)
            for (size_t i = 0; i < positions.size(); ++i)
                checksum += Eval::NNUE::evaluate(positions[i]);
        *forward = std::min(*forward, seconds_since(start) * 1e9 / evaluations);
    }
    if (checksum == 42) std::puts("");
}

} // namespace

int main(int argc, char* argv[]) {
    Bitboards::init();
    Position::init();

    std::string path = argc > 1 ? argv[1] : "/tmp/orvek_bench_network.nnue";
    if (argc <= 1 && !Eval::NNUE::Generator::write_network(path, {})) {
        std::cerr << "cannot write " << path << "\n";
        return 1;
    }

    double bestLoad = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        if (!Eval::NNUE::load_eval_file(path)) {
            std::cerr << "cannot load " << path << "\n";
            return 1;
        }
        bestLoad = std::min(bestLoad, seconds_since(start) * 1e3);
    }
    std::printf("load of %s: %.1f ms (best of 5)\n", path.c_str(), bestLoad);

    const std::vector<Line> lines = make_lines(25, 80);
    for (Eval::NNUE::SimdPath p : Eval::NNUE::available_simd_paths()) {
        Eval::NNUE::use_simd_path(p);
        double refresh, forward;
        const double incremental = time_incremental(lines);
        double siblings = 1e9;
        for (int round = 0; round < 3; ++round) siblings = std::min(siblings, time_siblings(lines));
        time_refresh(&refresh, &forward);
        std::printf("%-6s after one move: %6.1f ns (along games) %6.1f ns (siblings)   full "
                    "refresh: %7.1f ns   forward pass only: %6.1f ns\n",
                    Eval::NNUE::simd_path_name(p), incremental, siblings, refresh, forward);
    }
    return 0;
}
