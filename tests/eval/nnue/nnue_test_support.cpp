/*
 * Builds positions from FEN strings and plays them forward at random, giving the network tests
 * varied but repeatable input. Game appends one state record for each move, null moves included;
 * FreshCopy rebuilds a position from its FEN alone, without that history.
 */
#include "nnue_test_support.h"

#include "support/board_tables.h"

namespace Halvane::NnueTest {

void init_board_once() { TestSupport::init_board_tables(); }

const std::vector<StartPosition> StartPositions = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
    {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", false},
    {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", false},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false},
    {"8/8/1k6/8/2pP4/8/5BK1/8 b - d3 0 1", false},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true},
    {"2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9", true},
    {"1r2kr2/8/8/8/8/8/8/1R2KR2 w BFbf - 0 1", true},
};

Game::Game(const StartPosition& start, uint64_t seed) : rng(seed) {
    init_board_once();
    states.emplace_back();
    position.set(start.fen, start.chess960, &states.back(), nullptr);
}

// The move list is built before a record is added, so a finished game returns false with plies()
// unchanged. The deque matters: growing it at the end leaves earlier records where they are, and
// the position still points to them.
bool Game::play_random(bool allowNull) {
    if (allowNull && !position.checkers() && rng() % 8 == 0) {
        states.emplace_back();
        position.do_null_move(states.back());
        return true;
    }

    const MoveList<LEGAL> moves(position);
    if (moves.size() == 0) return false;

    std::vector<Move> special;
    for (const ExtMove& m : moves)
        if (position.capture_or_promotion(m) || type_of(m.move) == CASTLING) special.push_back(m);

    // With 30 legal moves, 3 of them special, a given special move has a chance of 1/2 x 1/3 + 1/2
    // x 1/30, about 18%, against 1/60 for a quiet one.
    const Move m = !special.empty() && rng() % 2 ? special[rng() % special.size()]
                                                 : moves.begin()[rng() % moves.size()].move;
    states.emplace_back();
    position.do_move(m, states.back());
    return true;
}

FreshCopy::FreshCopy(const Position& pos) {
    position.set(pos.fen(), pos.is_chess960(), &state, nullptr);
}

} // namespace Halvane::NnueTest
