// Times the evaluation core: building the KPK bitbase and the endgame registry at start-up, and
// probing the pawn and material tables on a fixed set of positions from random games, cold
// (every probe a miss) and warm (every probe a hit).

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "eval/bitbase.h"
#include "eval/context.h"
#include "eval/endgame.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "eval/psqt.h"

using namespace Halvane;

namespace {

using Clock = std::chrono::steady_clock;

double elapsed_ns(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Plays random legal games from the start position, at most 160 plies each, and records the
// position after each move until count is reached. The start position itself is not recorded by
// the set-up, only what follows a move. The generator is seeded with a constant, so the timings of
// two runs cover the same positions.
std::vector<std::string> random_game_fens(int count) {
    std::mt19937 rng(2024);
    std::vector<std::string> fens;
    while (int(fens.size()) < count) {
        // A deque leaves its earlier elements in place as it grows; a vector could move the
        // records whose addresses were handed to the position.
        std::deque<StateInfo> states(1);
        Position pos;
        pos.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &states.back(),
                nullptr);
        for (int ply = 0; ply < 160 && int(fens.size()) < count; ++ply) {
            MoveList<LEGAL> moves(pos);
            // Mate or stalemate ends the game, and leaving here also keeps the modulo below from
            // dividing by zero.
            if (!moves.size()) break;
            states.emplace_back();
            pos.do_move(*(moves.begin() + rng() % moves.size()), states.back());
            fens.push_back(pos.fen());
        }
    }
    return fens;
}

// A volatile store has to be carried out, so the sums that reach it, and the probes behind them,
// cannot be optimised away.
volatile int sink;

// Mean time of one probe call over all passes: 5 passes over 20000 positions divide the elapsed
// time by 100000. Loop overhead is part of the figure.
template <typename Probe>
double ns_per_probe(const std::vector<Position>& positions, int passes, Probe probe) {
    int acc = 0;
    auto start = Clock::now();
    for (int p = 0; p < passes; ++p)
        for (const Position& pos : positions) acc += probe(pos);
    double ns = elapsed_ns(start) / (double(passes) * positions.size());
    sink = acc;
    return ns;
}

} // namespace

int main() {
    PSQT::init();
    Bitboards::init();
    Position::init();

    // The huge starting value makes the first run set the best time.
    double best = 1e18, total = 0;
    const int runs = 10;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        Bitbases::init();
        double ns = elapsed_ns(start);
        best = std::min(best, ns);
        total += ns;
    }
    std::printf("Bitbases::init: %.2f ms best, %.2f ms mean of %d\n", best / 1e6,
                total / runs / 1e6, runs);

    auto start = Clock::now();
    Endgames::init();
    std::printf("Endgames::init: %.3f ms\n", elapsed_ns(start) / 1e6);

    const std::vector<std::string> fens = random_game_fens(20000);
    // The positions are set up with this context and the miss probes below spoil slots in its
    // tables, so both must use the same one.
    auto thread = std::make_unique<Eval::Context>();
    // Both vectors get their full size at once, because each position is given the address of its
    // record and growth would move the records.
    std::vector<StateInfo> states(fens.size());
    std::vector<Position> positions(fens.size());
    for (size_t i = 0; i < fens.size(); ++i)
        positions[i].set(fens[i], false, &states[i], thread.get());

    // A miss is forced by spoiling the slot's key first; the extra lookup costs next to
    // nothing.
    auto pawnsHit = [](const Position& pos) { return int(Pawns::probe(pos)->scores[WHITE]); };
    // The complement differs from the key in every bit, so the comparison must fail for any
    // position; a fixed marker could equal some real key.
    auto pawnsMiss = [&](const Position& pos) {
        thread->pawnTable[pos.pawn_key()]->key = ~pos.pawn_key();
        return pawnsHit(pos);
    };
    auto materialHit = [](const Position& pos) { return int(Material::probe(pos)->imbalance); };
    auto materialMiss = [&](const Position& pos) {
        thread->materialTable[pos.material_key()]->key = ~pos.material_key();
        return materialHit(pos);
    };
    // Both shelter probes begin with the same pawn probe, so the gap between their figures comes
    // from the king-safety calls alone.
    auto shelterHit = [](const Position& pos) {
        Pawns::Entry* e = Pawns::probe(pos);
        return int(e->king_safety<WHITE>(pos)) + int(e->king_safety<BLACK>(pos));
    };
    // Calls do_king_safety directly instead of going through king_safety, so no key has to be
    // spoilt here.
    auto shelterMiss = [](const Position& pos) {
        Pawns::Entry* e = Pawns::probe(pos);
        return int(e->do_king_safety<WHITE>(pos)) + int(e->do_king_safety<BLACK>(pos));
    };

    // Fill the tables once, so that page faults of first touches are not counted.
    ns_per_probe(positions, 1, pawnsMiss);
    ns_per_probe(positions, 1, materialMiss);

    std::printf("%zu positions from random games (the tables stay warm in between)\n",
                positions.size());
    // Each figure on its own statement: argument evaluation order is unspecified.
    double miss = ns_per_probe(positions, 5, pawnsMiss);
    // The miss passes have just refilled the slots, so this run finds its keys there, except where
    // two positions compete for one slot.
    double hit = ns_per_probe(positions, 20, pawnsHit);
    std::printf("Pawns::probe       miss %6.1f ns, hit %5.1f ns\n", miss, hit);
    miss = ns_per_probe(positions, 5, materialMiss);
    hit = ns_per_probe(positions, 20, materialHit);
    std::printf("Material::probe    miss %6.1f ns, hit %5.1f ns\n", miss, hit);
    miss = ns_per_probe(positions, 5, shelterMiss);
    hit = ns_per_probe(positions, 20, shelterHit);
    std::printf("both king shelters miss %6.1f ns, hit %5.1f ns (pawn probe included)\n", miss,
                hit);
    return 0;
}
