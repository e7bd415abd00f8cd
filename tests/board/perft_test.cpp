/*
 * Checks move generation by counting and comparing move trees. Known positions are compared with
 * fixed node counts; Chess960 and random positions are compared with a slow reference board,
 * either by count or by the full move set at each node. Further tests cover what the console sees:
 * the per-move lines of the root form, the uniqueness of move texts and the order of the move
 * list. The tests share one fixture position, which is set up anew for each FEN, and the tree
 * walks must hand it back unchanged. Random cases come from fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/perft.h"
#include "board/position.h"
#include "board/prng.h"
#include "board/reference_board.h"
#include "support/board_tables.h"

namespace Halvane {
namespace {

class PerftTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestSupport::init_board_tables(); }

    // Setting up again replaces whatever position the fixture held. A refused FEN is reported
    // without stopping the test, and the state lives in the fixture so that it lasts as long as
    // the position.
    Position& setup(const std::string& fen, bool chess960 = false) {
        std::string error;
        EXPECT_TRUE(pos.set(fen, chess960, &st, nullptr, error)) << fen << ": " << error;
        return pos;
    }

    Position pos;
    StateInfo st;
};

struct PerftCase {
    const char* fen;
    bool chess960;
    int depth;
    // Read just by the test of published counts; the node-by-node cases put 0 here.
    uint64_t nodes;
};

// Published counts of the well-known test positions.
const PerftCase StandardCases[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, 5, 4865609},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10", false, 4, 4085603},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false, 6, 11030083},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false, 5, 15833292},
    {"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", false, 5, 15833292},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false, 4, 2103487},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", false, 4, 3894594},
};

TEST_F(PerftTest, StandardPositionsGiveTheirPublishedCounts) {
    // The two entries with 15833292 nodes are the same position with colours swapped, so a
    // difference between them points at code that treats the colours differently.
    for (const PerftCase& c : StandardCases)
        EXPECT_EQ(perft<false>(setup(c.fen, c.chess960), c.depth), c.nodes) << c.fen;
}

TEST_F(PerftTest, StartPositionCountsByDepth) {
    // Indexed by depth minus one. White has 16 pawn and 4 knight moves, and each leaves Black the
    // same 20 replies, hence 20 and 400.
    const uint64_t expected[] = {20, 400, 8902, 197281};
    for (int d = 1; d <= 4; ++d)
        EXPECT_EQ(
            perft<false>(setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), d),
            expected[d - 1]);
    EXPECT_EQ(perft<false>(setup("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - "
                                 "0 10"),
                           2),
              2039u);
}

// Chess960 starts and middlegames, some with rooks and king side by side; counts come from
// the naive reference board below and must agree with the engine's.
const char* const Chess960Fens[] = {
    "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
    "2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9",
    "b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 1 9",
    "qbbnnrkr/2pp2pp/p7/1p2pp2/8/P3PP2/1PPP1KPP/QBBNNR1R w hf - 0 9",
    "1nbbnrkr/p1p1ppp1/3p4/1p3P1p/3Pq2P/8/PPP1P1P1/QNBBNRKR w HFhf - 0 9",
    "rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w CAca - 0 1",
    "rk2r3/pppbnppp/3p2n1/P2Pp3/4P2q/R5NP/1PP2PP1/1KNQ1BR1 b Aea - 0 1",
    "1r2k1r1/8/8/8/8/8/8/R3K2R w ABgb - 0 1",
    "r1k1r3/8/8/8/8/8/8/3RKR2 w DFea - 0 1",
    "4k3/8/8/8/8/8/8/RK5R w HA - 0 1",
};

TEST_F(PerftTest, Chess960CountsAgreeWithNaiveReference) {
    for (const char* fen : Chess960Fens) {
        setup(fen, true);
        // Built once and used for the three depths, which relies on perft undoing what it plays on
        // pos.
        const Reference::Board ref = Reference::from_position(pos);
        for (int d = 1; d <= 3; ++d)
            EXPECT_EQ(perft<false>(pos, d), Reference::perft(ref, d)) << fen << " depth " << d;
    }
}

TEST_F(PerftTest, KnownChess960SuiteCounts) {
    setup("bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true);
    // Fixed counts reach depths 4 and 5, beyond the three plies compared with the slow reference
    // board.
    EXPECT_EQ(perft<false>(pos, 4), 326672u);
    EXPECT_EQ(perft<false>(pos, 5), 8146062u);
}

// Works on its own copy, so the caller's list keeps its order.
std::vector<Move> sorted(std::vector<Move> moves) {
    std::sort(moves.begin(), moves.end());
    return moves;
}

// Walks the tree in step with the reference board and compares the legal move sets of every
// node, which pins down a wrong move rather than just a wrong count.
void compare_tree(Position& pos, const Reference::Board& ref, int depth, const std::string& line) {
    std::vector<Move> engine;
    for (const ExtMove& m : MoveList<LEGAL>(pos)) engine.push_back(m);
    // A failed ASSERT returns from this level alone; the levels above notice it through
    // HasFatalFailure. The line of moves played so far goes into the message so the node can be
    // found again.
    ASSERT_EQ(sorted(engine), sorted(Reference::legal_moves(ref))) << pos.fen() << " after" << line;

    // The move set of this node has been compared already, so depth 3 checks positions up to two
    // plies below the root.
    if (depth <= 1) return;
    // One state serves the whole loop, because each move is undone before the next one is made.
    StateInfo st;
    for (Move m : engine) {
        pos.do_move(m, st);
        // The reference side needs no undo: play returns a new board and leaves ref as it was.
        compare_tree(pos, Reference::play(ref, m), depth - 1,
                     line + " " + move_text(m, pos.is_chess960()));
        pos.undo_move(m);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST_F(PerftTest, MoveSetsMatchNaiveReferenceNodeByNode) {
    // Besides well-known positions there are en-passant cases. In the one with the king on c5, the
    // pawn that has just reached d4 gives check, so taking it en passant is a way out of check.
    const PerftCase cases[] = {
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10", false, 3, 0},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false, 4, 0},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false, 3, 0},
        {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false, 3, 0},
        {"8/8/8/2k5/3Pp3/8/8/4K2Q b - d3 0 1", false, 3, 0},
        {"3k4/8/8/2Pp4/8/8/8/3RK3 w - d6 0 1", false, 3, 0},
        {"1r2k1r1/8/8/8/8/8/8/R3K2R w ABgb - 0 1", true, 3, 0},
        {"rk2r3/pppbnppp/3p2n1/P2Pp3/4P2q/R5NP/1PP2PP1/1KNQ1BR1 b Aea - 0 1", true, 3, 0},
        // Double checks no game reaches: one checker stands on the other's line beyond the
        // king, so the king may not take it.
        {"1R1kQ3/8/8/8/8/8/8/4K3 b - - 0 1", false, 3, 0},
        {"4k3/8/8/4b3/8/2K5/1q6/8 w - - 0 1", false, 3, 0},
        // The castling rook shields the king from the queen on the first rank.
        {"4k3/8/8/8/8/8/8/qR2K3 w Q - 0 1", true, 3, 0},
        {"Qr2k3/8/8/8/8/8/8/4K3 b q - 0 1", true, 3, 0},
    };
    for (const PerftCase& c : cases) {
        setup(c.fen, c.chess960);
        compare_tree(pos, Reference::from_position(pos), c.depth, "");
        if (HasFatalFailure()) return;
    }
}

// A sparse random FEN: kings and rooks mostly on their first ranks, so that castling letters
// find rooks in odd places; other pieces anywhere; random castling and en-passant fields.
std::string random_fen(PRNG& rng, bool chess960) {
    // Returns 0 to n - 1, so n must be at least 1.
    auto pick = [&](int n) { return int(rng.rand<uint64_t>() % uint64_t(n)); };
    char board[64] = {};
    // Puts a piece on a random empty square in [from, to). After 20 occupied squares it gives up
    // silently, so a piece can be missing from the result.
    auto place = [&](char piece, int from, int to) {
        for (int tries = 0; tries < 20; ++tries) {
            const int s = from + pick(to - from);
            if (!board[s]) {
                board[s] = piece;
                return;
            }
        }
    };
    // Square 0 is a1 and 56 is a8. In three cases of four the king is kept to its own first rank,
    // otherwise it may land anywhere.
    place('K', 0, pick(4) ? 8 : 64);
    place('k', pick(4) ? 56 : 0, 64);
    for (int n = pick(3); n > 0; --n) place('R', 0, 8);
    for (int n = pick(3); n > 0; --n) place('r', 56, 64);
    for (int n = pick(10); n > 0; --n) {
        const char piece = "PNBRQpnbrq"[pick(10)];
        const bool pawn = piece == 'P' || piece == 'p';
        // Pawns are limited to squares 8 to 55, which keeps them off the first and last ranks.
        place(piece, pawn ? 8 : 0, pawn ? 56 : 64);
    }

    std::string fen;
    // A FEN lists ranks from 8 down to 1 and files from a to h. Runs of empty squares become one
    // digit, written when a piece or the end of the rank is reached: a rank with a lone king on e1
    // gives 4K3.
    for (int r = 7; r >= 0; --r) {
        int empty = 0;
        for (int f = 0; f < 8; ++f) {
            const char c = board[r * 8 + f];
            if (!c) {
                ++empty;
                continue;
            }
            if (empty) fen += char('0' + empty);
            empty = 0;
            fen += c;
        }
        if (empty) fen += char('0' + empty);
        if (r) fen += '/';
    }
    fen += pick(2) ? " w " : " b ";
    const std::string letters = chess960 ? "KQkqABCDEFGHabcdefgh" : "KQkq";
    // One to four letters are drawn independently, so one can repeat or name a rook that is not
    // there. Sorting that out is left to set, which the callers allow to refuse the FEN.
    for (int n = 1 + pick(4); n > 0; --n) fen += letters[size_t(pick(int(letters.size())))];
    fen += pick(2) ? std::string(" ") + char('a' + pick(8)) + (pick(2) ? '6' : '3') : " -";
    return fen + " 0 1";
}

// Whatever sound position a FEN describes, reachable in a game or not, the engine's moves are
// the legal ones: no move the naive board refuses, none missing, two plies deep.
TEST_F(PerftTest, RandomFenPositionsMatchNaiveReference) {
    // A fixed seed, so a failing FEN turns up again on the next run.
    PRNG rng(2718);
    int compared = 0;
    for (int n = 0; n < 4000; ++n) {
        const bool chess960 = n % 2;
        const std::string fen = random_fen(rng, chess960);
        std::string error;
        // Many random FENs describe no usable position; those that set refuses are skipped and not
        // counted.
        if (!pos.set(fen, chess960, &st, nullptr, error)) continue;
        ++compared;
        compare_tree(pos, Reference::from_position(pos), 2, " [" + fen + "]");
        if (HasFatalFailure()) return;
    }
    // Without this the test would also pass if set refused nearly everything.
    EXPECT_GT(compared, 1000);
}

// A move text names one move: the console reads moves back by their text, and a text like
// "g1g1" (a castle whose king stays put, written as the king's step) names none a GUI can play.
TEST_F(PerftTest, EveryMoveTextIsUniqueAndMovesAPiece) {
    // Hand-picked castling positions where the king's step is a problem as a text. With Chess960
    // off, a king on g1 and rook on h1 would give g1g1, and a king on d1 castling with the b1 rook
    // would give d1c1, which is also a plain king move.
    std::vector<std::pair<std::string, bool>> fens = {
        {"4k3/8/8/8/8/8/8/6KR w K - 0 1", false},
        {"4k3/8/8/8/8/8/8/6KR w K - 0 1", true},
        {"nrk1qrbb/pppp1ppp/4p3/8/5P2/8/PPPPP1PP/NR1KQRBB w KQkq - 0 2", false},
        {"nrk1qrbb/pppp1ppp/4p3/8/5P2/8/PPPPP1PP/NR1KQRBB w KQkq - 0 2", true},
        {"r2k3r/8/8/8/8/8/8/R2K3R b KQkq - 0 1", false},
        {"1r4kr/8/8/8/8/8/8/1R4KR w KQkq - 0 1", false},
    };
    PRNG rng(1414);
    for (int n = 0; n < 2000; ++n) {
        const bool chess960 = n % 2;
        fens.emplace_back(random_fen(rng, chess960), chess960);
    }

    for (const auto& [fen, chess960] : fens) {
        std::string error;
        if (!pos.set(fen, chess960, &st, nullptr, error)) continue;
        std::vector<std::string> texts;
        for (const ExtMove& m : MoveList<LEGAL>(pos)) {
            const std::string text = move_text(m, chess960);
            // The first two characters are the from square and the next two the to square, so
            // equal halves would mean a move that goes nowhere.
            EXPECT_NE(text.substr(0, 2), text.substr(2, 2)) << fen << (chess960 ? " (960)" : "");
            texts.push_back(text);
        }
        // Sorting brings equal texts next to each other, which is what adjacent_find needs to see
        // a duplicate.
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end())
            << fen << (chess960 ? " (960)" : "");
    }
}

TEST_F(PerftTest, RootFormPrintsOneLinePerMoveInListOrder) {
    setup("4k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
    std::ostringstream captured;
    // The root form prints to std::cout, so its buffer is swapped for the call. It must be put
    // back before captured is destroyed, or std::cout would be left writing to a dead buffer;
    // nothing in between can return early.
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    const uint64_t total = perft<true>(pos, 2);
    std::cout.rdbuf(old);

    std::vector<std::string> lines;
    std::istringstream in(captured.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    // This must be fatal, because the loop below indexes lines by the move number.
    ASSERT_EQ(lines.size(), MoveList<LEGAL>(pos).size());
    uint64_t sum = 0;
    size_t i = 0;
    for (const ExtMove& m : MoveList<LEGAL>(pos)) {
        const std::string text = move_text(m, false) + ": ";
        EXPECT_EQ(lines[i].substr(0, text.size()), text);
        // The count is what follows the move text and the colon. The offset is taken from the text
        // itself, since promotions are a character longer than other moves.
        sum += std::stoull(lines[i].substr(text.size()));
        ++i;
    }
    EXPECT_EQ(sum, total);
}

// Keeps the order of the move list, which is what the test below compares.
std::vector<std::string> promotion_texts(const Position& pos) {
    std::vector<std::string> texts;
    for (const ExtMove& m : MoveList<LEGAL>(pos))
        if (type_of(m) == PROMOTION) texts.push_back(move_text(m, false));
    return texts;
}

TEST_F(PerftTest, CheckingKnightPromotionComesRightAfterTheQueen) {
    // A knight on b8 attacks d7, where the black king stands, so that promotion moves up to second
    // place. With the king on e5 further down it gives no check and comes last.
    setup("8/1P1k4/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(promotion_texts(pos), (std::vector<std::string>{"b7b8q", "b7b8n", "b7b8r", "b7b8b"}));

    setup("8/1P6/8/4k3/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(promotion_texts(pos), (std::vector<std::string>{"b7b8q", "b7b8r", "b7b8b", "b7b8n"}));
}

TEST_F(PerftTest, MatedOrStalematedRootPrintsNothingAndCountsZero) {
    // The first position is checkmate, the second stalemate. Neither has a legal move, so the
    // count must be 0 at each depth and not 1 for the root itself.
    for (const char* fen : {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
                            "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"}) {
        setup(fen);
        std::ostringstream captured;
        std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
        for (int d = 1; d <= 3; ++d) EXPECT_EQ(perft<true>(pos, d), 0u) << fen;
        // The buffer is restored before the captured text is examined and before the stream goes
        // out of scope at the end of the loop body.
        std::cout.rdbuf(old);
        EXPECT_TRUE(captured.str().empty());
    }
}

TEST_F(PerftTest, FirstLegalMoveOfTheStartPositionIsA2A3) {
    setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // The temporary list lives until the end of the full expression, so reading its first move
    // here is valid. The test pins the generation order, not just the set of moves.
    EXPECT_EQ(move_text(*MoveList<LEGAL>(pos).begin(), false), "a2a3");
}

} // namespace
} // namespace Halvane
