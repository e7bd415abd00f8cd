#ifndef HALVANE_TESTS_EVAL_EVALCORE_SUPPORT_H
#define HALVANE_TESTS_EVAL_EVALCORE_SUPPORT_H

// Set-up shared by the pawn, material, endgame and bitbase tests.

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/context.h"

namespace Halvane::TestSupport {

// The two halves of a score, for readable comparisons.
inline std::pair<int, int> halves(Score s) { return {mg_value(s), eg_value(s)}; }

// The mirror image of a bitboard across the middle of the board (rank 1 <-> rank 8).
inline Bitboard flip_ranks(Bitboard b) { return __builtin_bswap64(b); }

// Fills every table the evaluation core relies on, once per test binary.
void init_evalcore();

// The owner of the test positions: its pawn and material tables are the ones probed.
Eval::Context& test_thread();

// A position with its own state record, owned by the given thread.
struct TestPosition {
    TestPosition(const std::string& fen, Eval::Context& owner = test_thread());

    Position& operator*() { return *pos; }
    Position* operator->() { return pos.get(); }

    std::unique_ptr<Position> pos = std::make_unique<Position>();
    std::unique_ptr<StateInfo> st = std::make_unique<StateInfo>();
};

// The colour-mirrored FEN of a position, set on its own.
std::string flipped_fen(const std::string& fen);

// The same position with files a-h mirrored (no castling rights or en passant expected).
std::string file_mirrored_fen(const std::string& fen);

// The FEN of a placement given as FEN letters and squares, without castling or en passant.
std::string fen_from(const std::vector<std::pair<char, Square>>& pieces, Color stm);

// A random legal placement of the given material ("KRPKR": the strong side first, both kings
// included), with strong being White or Black, and a random side to move that may not capture
// the enemy king. Pawns stand on ranks 2 to 7.
std::string random_fen(const std::string& code, Color strong, std::mt19937& rng);

// Positions from random games from the start position and a few middlegames, for invariants.
std::vector<std::string> sample_fens(int count, unsigned seed);

} // namespace Halvane::TestSupport

#endif // HALVANE_TESTS_EVAL_EVALCORE_SUPPORT_H
