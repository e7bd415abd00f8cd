// Average cost of one classical evaluation over a fixed set of positions, with warm pawn and
// material caches. Usage: eval_bench [rounds]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "eval/bitbase.h"
#include "eval/classical.h"
#include "eval/context.h"
#include "eval/endgame.h"
#include "eval/psqt.h"
#include "uci/benchmark.h"

using namespace Halvane;

int main(int argc, char* argv[]) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    PSQT::init();
    Bitboards::init();
    Position::init();
    Bitbases::init();
    Endgames::init();

    auto owner = std::make_unique<Eval::Context>();

    // The roots and every position one legal move away from them, each with its own record.
    std::vector<std::string> fens;
    for (const std::string& fen : UCI::bench_fens()) {
        StateInfo st;
        Position pos;
        pos.set(fen, false, &st, owner.get());
        fens.emplace_back(fen);
        for (const Move m : MoveList<LEGAL>(pos)) {
            StateInfo next;
            pos.do_move(m, next);
            if (!pos.checkers()) fens.push_back(pos.fen());
            pos.undo_move(m);
        }
    }

    std::deque<StateInfo> states(fens.size());
    std::deque<Position> positions(fens.size());
    for (size_t i = 0; i < fens.size(); ++i)
        positions[i].set(fens[i], false, &states[i], owner.get());

    // Warm the caches, and keep a checksum so the work cannot be optimised away.
    long long checksum = 0;
    for (const Position& pos : positions) checksum += Eval::classical_evaluate(pos);

    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const Position& pos : positions) checksum += Eval::classical_evaluate(pos);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    const double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    const double evaluations = double(rounds) * double(positions.size());
    std::printf("positions    : %zu\n", positions.size());
    std::printf("evaluations  : %.0f\n", evaluations);
    std::printf("ns per eval  : %.1f\n", ns / evaluations);
    std::printf("checksum     : %lld\n", checksum);
    return 0;
}
