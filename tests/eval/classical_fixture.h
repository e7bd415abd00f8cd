#ifndef HALVANE_TESTS_EVAL_CLASSICAL_FIXTURE_H
#define HALVANE_TESTS_EVAL_CLASSICAL_FIXTURE_H

// Shared set-up of the classical evaluation tests: the engine tables, an owner with its own
// caches, and a corpus of positions reached from varied roots.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/context.h"

namespace Halvane::Testing {

// Fills the attack, hash, piece-square, bitbase and endgame tables once per process.
void init_engine_tables();

struct FenCase {
    std::string fen;
    bool chess960;
};

// Roots of varied character: openings, middlegames, endgames of every registered kind,
// Chess960 corners, lopsided material.
const std::vector<FenCase>& root_positions();

// Positions with their own state records, all owned by one evaluation owner.
class PositionSet {
public:
    PositionSet();

    Position& add(const std::string& fen, bool chess960 = false);

    // The colour-mirrored counterpart of pos, with the same owner.
    Position& add_flipped(const Position& pos);

    Eval::Context& owner() { return *thread; }

private:
    std::unique_ptr<Eval::Context> thread;
    std::deque<StateInfo> states;
    std::deque<Position> positions;
};

// Every root, every position one ply away, and every position two plies away from the first
// few roots: some thousands of FEN strings.
std::vector<FenCase> position_corpus();

} // namespace Halvane::Testing

#endif // HALVANE_TESTS_EVAL_CLASSICAL_FIXTURE_H
