/*
 * Decides from a position and its chain of earlier states whether the game is over, and how.
 * rules_outcome() tries the endings in a fixed order and returns the first that applies;
 * result_text() turns the result into its PGN token.
 */
#include "tools/common/rules.h"

#include "board/movegen.h"
#include "board/position.h"

namespace Halvane::Common {

namespace {

// How often the current position has occurred, counting this time; only positions since
// the last capture or pawn move can repeat it.
int occurrences(const Position& pos) {
    const StateInfo* st = pos.state();
    int count = 1;
    const StateInfo* back = st;
    // Steps of two keep the same side to move. After both sides bring a knight out and back,
    // rule50 is 4 and the record four plies back matches, giving 2.
    for (int ply = 2; ply <= st->rule50; ply += 2) {
        if (!back->previous || !back->previous->previous) break;
        back = back->previous->previous;
        if (back->key == st->key) ++count;
    }
    return count;
}

} // namespace

bool insufficient_material(const Position& pos) {
    if (pos.pieces(PAWN, ROOK) || pos.pieces(QUEEN)) return false;
    const Bitboard minors = pos.pieces(KNIGHT, BISHOP);
    if (popcount(minors) <= 1) return true;
    const Bitboard bishops = pos.pieces(BISHOP);
    // Any number of bishops of either side is a draw if all stand on one colour; a knight beside
    // another minor piece is not.
    return !pos.pieces(KNIGHT) && (!(bishops & DarkSquares) || !(bishops & ~DarkSquares));
}

Outcome rules_outcome(const Position& pos) {
    const Color us = pos.side_to_move();
    // Mate comes before the draws, so a mating move that also brings the counter to 100 plies
    // still wins.
    if (MoveList<LEGAL>(pos).size() == 0) {
        if (!pos.checkers()) return {GameResult::Draw, "Draw by stalemate"};
        return us == WHITE ? Outcome{GameResult::BlackWins, "Black mates"}
                           : Outcome{GameResult::WhiteWins, "White mates"};
    }
    if (insufficient_material(pos)) return {GameResult::Draw, "Draw by insufficient material"};
    if (pos.rule50_count() >= 100) return {GameResult::Draw, "Draw by fifty moves rule"};
    if (occurrences(pos) >= 3) return {GameResult::Draw, "Draw by threefold repetition"};
    return {};
}

const char* result_text(GameResult result) {
    switch (result) {
    case GameResult::WhiteWins: return "1-0";
    case GameResult::BlackWins: return "0-1";
    case GameResult::Draw: return "1/2-1/2";
    case GameResult::None: break;
    }
    return "*";
}

} // namespace Halvane::Common
