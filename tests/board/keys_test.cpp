/*
 * Checks the hash keys a position carries and the global tables they are XORed together from. Some
 * tests pin the tables to fixed values or rules, others set up positions from FEN and compare
 * their position, pawn, material and table keys. The last test plays random games and compares a
 * key predicted before each move with the one read after it. The tables must be filled before a
 * test reads them, which the fixture does once for the suite.
 */
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>

#include "board/movegen.h"
#include "board/position.h"
#include "support/board_tables.h"

namespace Halvane {
namespace {

class KeysTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestSupport::init_board_tables(); }
};

TEST_F(KeysTest, ZobristKeysHaveTheirFixedValues) {
    EXPECT_EQ(Zobrist::psq[W_PAWN][SQ_A1], 0x083610FB1CD7C6A5ULL);
    EXPECT_EQ(Zobrist::side, 0x4416F6191E3975A5ULL);
    EXPECT_EQ(Zobrist::noPawns, 0x0C6F19A61656271DULL);
    // An empty set of rights is 0, so XORing it in changes nothing, and the full set equals the
    // four single rights XORed together.
    EXPECT_EQ(Zobrist::castling[NO_CASTLING], 0u);
    EXPECT_EQ(Zobrist::castling[ANY_CASTLING],
              Zobrist::castling[WHITE_OO] ^ Zobrist::castling[WHITE_OOO] ^
                  Zobrist::castling[BLACK_OO] ^ Zobrist::castling[BLACK_OOO]);
    for (Square s = SQ_A1; s <= SQ_H8; ++s) EXPECT_EQ(Zobrist::psq[NO_PIECE][s], 0u);
}

TEST_F(KeysTest, StartPositionKey) {
    Position pos;
    StateInfo st;
    pos.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &st, nullptr);
    EXPECT_EQ(pos.key(), 0xB4D30CD15A43432DULL);
    EXPECT_EQ(pos.table_key(), pos.key());
}

// The expected total counts unordered square pairs a piece can move between on an empty board:
// knight 168, bishop 280, rook 448, queen 728 and king 210 make 1834, and two colours make 3668.
// Pawn moves cannot be taken back, so pawns are left out.
TEST_F(KeysTest, CuckooTableHoldsEveryReversibleMoveOnce) {
    int entries = 0;
    for (int i = 0; i < CuckooSize; ++i) {
        if (cuckooMove[i] == MOVE_NONE) continue;
        ++entries;
        // Each entry sits in one of its key's two slots and belongs to a real piece move.
        EXPECT_TRUE(cuckoo_h1(cuckoo[i]) == i || cuckoo_h2(cuckoo[i]) == i);
        // XOR gives the same key for a move and its reverse, so one entry stands for both
        // directions.
        bool found = false;
        for (Piece pc : {W_KNIGHT, W_BISHOP, W_ROOK, W_QUEEN, W_KING, B_KNIGHT, B_BISHOP, B_ROOK,
                         B_QUEEN, B_KING})
            found |= (Zobrist::psq[pc][from_sq(cuckooMove[i])] ^
                      Zobrist::psq[pc][to_sq(cuckooMove[i])] ^ Zobrist::side) == cuckoo[i];
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(entries, 3668);
}

TEST_F(KeysTest, TableKeyMixesInTheFiftyMoveCounterFrom14) {
    const std::string board = "4k3/8/8/8/8/8/8/R3K3 w - - ";
    Position pos;
    StateInfo st;
    // Up to 13 the key is left alone. From 14 a band lasts eight plies: 14 to 21 give (rule50 -
    // 14) / 8 = 0, 22 starts band 1 and 99 falls in band 10.
    for (int rule50 : {0, 13, 14, 21, 22, 99}) {
        pos.set(board + std::to_string(rule50) + " 40", false, &st, nullptr);
        const Key expected = rule50 < 14 ? pos.key() : pos.key() ^ make_key((rule50 - 14) / 8);
        EXPECT_EQ(pos.table_key(), expected) << rule50;
        if (rule50 >= 14 && rule50 <= 21) {
            EXPECT_EQ(pos.table_key() ^ pos.key(), 0x14057B7EF767814FULL);
        }
    }
}

TEST_F(KeysTest, MaterialKeyDependsOnlyOnMaterial) {
    Position a, b;
    StateInfo sa, sb;
    a.set("4k3/pp6/8/8/8/8/6PP/R3K1N1 w - - 0 1", false, &sa, nullptr);
    b.set("1n2k3/8/p7/1p6/8/3P4/P7/4KNR1 b - - 0 1", false, &sb, nullptr);
    EXPECT_NE(a.material_key(), b.material_key()); // black has an extra knight in b
    b.set("4k3/8/p7/1p6/8/3P4/P7/4KNR1 b - - 0 1", false, &sb, nullptr);
    EXPECT_EQ(a.material_key(), b.material_key());
    EXPECT_NE(a.key(), b.key());
    EXPECT_NE(a.pawn_key(), b.pawn_key());
}

TEST_F(KeysTest, PawnKeyOfNoPawnsIsTheSeed) {
    Position pos;
    StateInfo st;
    pos.set("4k3/8/8/8/8/8/8/R3K3 w - - 0 1", false, &st, nullptr);
    EXPECT_EQ(pos.pawn_key(), Zobrist::noPawns);
}

// Every legal move of positions along random games: castling of both kinds, en passant,
// promotions and fifty-move counters on both sides of each band edge.
TEST_F(KeysTest, KeyAfterAMoveIsTheTableKeyOnceItIsMade) {
    struct Start {
        const char* fen;
        bool chess960;
    };
    const Start starts[] = {
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
        {"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", false},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 11 40", false},
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 20 60", false},
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true},
        {"rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w KQkq - 0 1", true},
    };
    std::mt19937 rng(7);
    int moves = 0;
    for (const Start& start : starts)
        for (int game = 0; game < 6; ++game) {
            // Growing a deque at its end does not move its elements, so a state handed to the
            // position at an earlier ply stays valid.
            std::deque<StateInfo> states(1);
            Position pos;
            pos.set(start.fen, start.chess960, &states.back(), nullptr);
            for (int ply = 0; ply < 60; ++ply) {
                const MoveList<LEGAL> legal(pos);
                if (!legal.size()) break;
                for (const ExtMove& m : legal) {
                    // This has to be asked before the move is made. It is compared with table_key,
                    // not key, so the prediction must include the fifty-move band.
                    const Key predicted = pos.key_after(m);
                    StateInfo st;
                    pos.do_move(m, st);
                    EXPECT_EQ(predicted, pos.table_key()) << pos.fen();
                    pos.undo_move(m);
                    ++moves;
                }
                states.emplace_back();
                pos.do_move(legal.begin()[rng() % legal.size()], states.back());
            }
        }
    // Makes sure the games did not end so early that little was compared.
    EXPECT_GT(moves, 10000);
}

} // namespace
} // namespace Halvane
