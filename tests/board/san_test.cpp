/*
 * Feeds a table of move texts to SAN::parse and checks the verdict and the move it hands back.
 * Each row names a position, and the loop sets that position up afresh, so no row depends on the
 * one before. The board tables are initialised once, ahead of the first position.
 */
#include "board/san.h"

#include <gtest/gtest.h>

#include <string>

#include "board/notation.h"
#include "board/position.h"
#include "support/board_tables.h"

using namespace Halvane;

namespace {

struct Case {
    const char* fen;
    bool chess960;
    const char* san;
    SAN::Match match;
    // Left empty in rows that expect no move, since the loop reads it only when match is Found.
    const char* uci; // the move found, in the position's own UCI form
};

constexpr auto Found = SAN::Match::Found;
constexpr auto Unreadable = SAN::Match::Unreadable;
// Text that has the shape of a move but fits no legal one, such as "e5" for White at the start.
// "f3N" lands here too, having the same shape as the promotion "c8Q".
constexpr auto NoMove = SAN::Match::NoMove;
constexpr auto Ambiguous = SAN::Match::Ambiguous;

const char* const Start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// Knights on b1 and f1 reach d2, rooks on a1 and a5 reach a3, queens on e1, h1 and h4 reach e4.
const char* const Clash = "2k5/K7/8/R7/7Q/8/8/RN2QN1Q w - - 0 1";
// The c7 pawn can step to c8 or take on b8, so one position serves both kinds of promotion.
const char* const Promote = "1n2k3/2P5/8/8/8/8/8/4K3 w - - 0 1";
const char* const Castle = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
// Chess960: king on b1, rooks on a1 and h1.
const char* const Castle960 = "r5kr/8/8/8/8/8/8/RK5R w HAha - 0 1";

} // namespace

TEST(San, ReadsEveryFormOfAMove) {
    TestSupport::init_board_tables();
    // In Clash, "Qhe4" still fits h1 and h4, and "Q1e4" fits e1 and h1, so only the full square
    // "Qh1e4" singles out that queen. Castling is expected as e1g1 in standard rows but as king
    // takes rook, b1h1, in Chess960 rows.
    const Case cases[] = {
        {Start, false, "e4", Found, "e2e4"},
        {Start, false, "Nf3", Found, "g1f3"},
        {Start, false, "Nf3+!?", Found, "g1f3"}, // marks are not checked
        {Start, false, "Ngf3", Found, "g1f3"},   // more origin than needed
        {Start, false, "Ng1f3", Found, "g1f3"},  // long algebraic
        {Start, false, "Ng1-f3", Found, "g1f3"},
        {Start, false, "e2e4", Found, "e2e4"},
        {Start, false, "Nxf3", NoMove, ""}, // a capture mark on a quiet move
        {Start, false, "e5", NoMove, ""},
        {Start, false, "Ke2", NoMove, ""},
        {Start, false, "O-O", NoMove, ""},
        {Start, false, "", Unreadable, ""},
        {Start, false, "Zf3", Unreadable, ""},
        {Start, false, "Nf9", Unreadable, ""},
        {Start, false, "f3N", NoMove, ""},
        {Start, false, "Nf3=Q", Unreadable, ""},
        {Start, false, "--", Unreadable, ""},
        {Clash, false, "Nd2", Ambiguous, ""},
        {Clash, false, "Nbd2", Found, "b1d2"},
        {Clash, false, "Nfd2", Found, "f1d2"},
        {Clash, false, "Ra3", Ambiguous, ""},
        {Clash, false, "R1a3", Found, "a1a3"},
        {Clash, false, "R5a3", Found, "a5a3"},
        {Clash, false, "Qe4", Ambiguous, ""},
        {Clash, false, "Qh4e4", Found, "h4e4"},
        {Clash, false, "Qhe4", Ambiguous, ""},
        {Clash, false, "Q1e4", Ambiguous, ""},
        {Clash, false, "Qh1e4", Found, "h1e4"},
        {Promote, false, "c8=Q", Found, "c7c8q"},
        {Promote, false, "c8Q", Found, "c7c8q"},
        {Promote, false, "c8=q", Found, "c7c8q"},
        {Promote, false, "c8=N+", Found, "c7c8n"},
        {Promote, false, "cxb8=R", Found, "c7b8r"},
        {Promote, false, "cxb8=K", Unreadable, ""},
        {Promote, false, "c8", NoMove, ""}, // the piece must be named
        {Promote, false, "Kd2", Found, "e1d2"},
        {Castle, false, "O-O", Found, "e1g1"},
        {Castle, false, "0-0", Found, "e1g1"},
        {Castle, false, "O-O-O+", Found, "e1c1"},
        {Castle, false, "0-0-0", Found, "e1c1"},
        {Castle, false, "Kg1", NoMove, ""}, // castling is not a king move
        {Castle, false, "Kxh1", NoMove, ""},
        {Castle, false, "O-O-O-O", Unreadable, ""},
        {Castle960, true, "O-O", Found, "b1h1"},
        {Castle960, true, "O-O-O", Found, "b1a1"},
        {Castle960, true, "Kc1", Found, "b1c1"},
    };
    for (const Case& c : cases) {
        // Declared before pos, which is given its address, so that it outlives the position.
        StateInfo st;
        Position pos;
        pos.set(c.fen, c.chess960, &st, nullptr);
        // A marker value: if parse fails it must not touch m, and the else branch below checks
        // that the marker survived.
        Move m = MOVE_NULL;
        EXPECT_EQ(SAN::parse(pos, c.san, m), c.match) << c.fen << " " << c.san;
        if (c.match == Found)
            EXPECT_EQ(UCI::move(m, c.chess960), c.uci) << c.fen << " " << c.san;
        else
            EXPECT_EQ(m, MOVE_NULL) << "left as it was: " << c.san;
    }
}
