// Book move codes matched against move lists.

#include <gtest/gtest.h>
#include <vector>

#include "book/book_files.h"
#include "book/pg_move.h"

using namespace Halvane;
using BookTest::pg_move;

namespace {

// Runs the matcher over the given moves in their order; an empty vector gives an empty range.
Move match(uint16_t pgMove, const std::vector<Move>& moves) {
    std::vector<ExtMove> list;
    for (Move m : moves) list.push_back({m, 0});
    return Polyglot::match_pg_move(pgMove, list.data(), list.data() + list.size());
}

TEST(PgMove, EveryMoveKindIsFoundInTheList) {
    // Castling runs from the king's square to the rook's, which is why e1g1 below must find
    // nothing.
    const Move castling = make<CASTLING>(SQ_E1, SQ_H1);
    const Move longCastling = make<CASTLING>(SQ_E8, SQ_A8);
    const Move enPassant = make<EN_PASSANT>(SQ_E5, SQ_D6);
    const Move plain = make_move(SQ_G1, SQ_F3);
    std::vector<Move> promotions;
    // Queen comes first here, while the book codes count up from knight, 1, to queen, 4. Code 1
    // therefore expects promotions[3] and code 4 promotions[0].
    for (PieceType pt : {QUEEN, ROOK, BISHOP, KNIGHT})
        promotions.push_back(make<PROMOTION>(SQ_B7, SQ_A8, pt));

    std::vector<Move> list = {plain, castling, longCastling, enPassant};
    list.insert(list.end(), promotions.begin(), promotions.end());

    // Codes 5 to 7 fit the three promotion bits but name no piece to promote to. 0x8000 sets the
    // bit above all three fields, so even a listed move such as g1f3 must then be refused.
    struct Case {
        uint16_t pgMove;
        Move expected;
    } cases[] = {
        {pg_move(SQ_G1, SQ_F3), plain},
        {pg_move(SQ_E1, SQ_H1), castling},
        {pg_move(SQ_E8, SQ_A8), longCastling},
        {pg_move(SQ_E5, SQ_D6), enPassant},
        {pg_move(SQ_B7, SQ_A8, 1), promotions[3]},
        {pg_move(SQ_B7, SQ_A8, 2), promotions[2]},
        {pg_move(SQ_B7, SQ_A8, 3), promotions[1]},
        {pg_move(SQ_B7, SQ_A8, 4), promotions[0]},
        // Not in the list, or corrupt codes.
        {pg_move(SQ_B7, SQ_A8), MOVE_NONE},
        {pg_move(SQ_G1, SQ_F3, 1), MOVE_NONE},
        {pg_move(SQ_E1, SQ_G1), MOVE_NONE},
        {pg_move(SQ_B7, SQ_A8, 5), MOVE_NONE},
        {pg_move(SQ_B7, SQ_A8, 6), MOVE_NONE},
        {pg_move(SQ_B7, SQ_A8, 7), MOVE_NONE},
        {uint16_t(pg_move(SQ_G1, SQ_F3) | 0x8000), MOVE_NONE},
        {0, MOVE_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(match(c.pgMove, list), c.expected) << std::hex << c.pgMove;

    EXPECT_EQ(match(pg_move(SQ_G1, SQ_F3), {}), MOVE_NONE);
}

} // namespace
