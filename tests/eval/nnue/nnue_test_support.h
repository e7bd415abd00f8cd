#ifndef HALVANE_TESTS_EVAL_NNUE_NNUE_TEST_SUPPORT_H
#define HALVANE_TESTS_EVAL_NNUE_NNUE_TEST_SUPPORT_H

// Positions and random move sequences for the network tests.

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"

namespace Halvane::NnueTest {

void init_board_once();

struct StartPosition {
    const char* fen;
    bool chess960;
};

// Castling in both modes, en passant, promotions with and without capture, bare endgames.
extern const std::vector<StartPosition> StartPositions;

// A position with its own chain of state records, played forward by random moves.
class Game {
public:
    Game(const StartPosition& start, uint64_t seed);

    Position& pos() { return position; }
    // One random legal move, preferring captures, promotions and castling now and then; a null
    // move instead when allowed and drawn. False when the game has ended.
    bool play_random(bool allowNull);
    int plies() const { return int(states.size()) - 1; }

private:
    Position position;
    std::deque<StateInfo> states;
    std::mt19937_64 rng;
};

// Evaluation is done on a fresh copy set up from the FEN: its accumulator is a full refresh.
struct FreshCopy {
    explicit FreshCopy(const Position& pos);
    Position position;
    StateInfo state;
};

} // namespace Halvane::NnueTest

#endif // HALVANE_TESTS_EVAL_NNUE_NNUE_TEST_SUPPORT_H
