/*
 * Feeds FEN strings to Position::set and compares what fen() writes, the counters, the keys and
 * the board print with the expected text. round_trip loads the fixture's position and leaves it
 * set, so a test can go on to query or flip it. The board tables must exist before the first
 * position is set up, which the suite-wide set-up sees to. Two modes matter throughout: standard,
 * which writes castling rights as KQkq, and Chess960, which writes the files of the rooks.
 * Refusals are tested as well, including random damage to good FENs.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "board/perft.h"
#include "board/position.h"
#include "board/prng.h"
#include "support/board_tables.h"

namespace Halvane {
namespace {

const char* const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

class FenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestSupport::init_board_tables(); }

    // ASSERT cannot be used in a function that returns a value, so a refused FEN is reported with
    // its reason and the test goes on; the returned text is then that of the position held before.
    std::string round_trip(const std::string& fen, bool chess960 = false) {
        std::string error;
        EXPECT_TRUE(pos.set(fen, chess960, &st, nullptr, error)) << fen << ": " << error;
        return pos.fen();
    }

    Position pos;
    StateInfo st;
};

TEST_F(FenTest, RoundTrips) {
    const char* const fens[] = {
        StartFen,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "rnbqkbnr/pp1ppppp/8/2pP4/8/8/PPP1PPPP/RNBQKBNR w KQkq c6 0 3",
        "rnbqkbnr/pppp1ppp/8/8/3Pp3/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 3",
        "4k3/8/8/8/8/8/8/4K2R w K - 37 80",
        "r3k3/8/8/8/8/8/8/4K3 b q - 99 120",
    };
    for (const char* fen : fens) EXPECT_EQ(round_trip(fen), fen);

    // Chess960 writes the files of the castling rooks: the king on g1 has rooks on h1 and f1, so
    // the rights read HFhf.
    EXPECT_EQ(round_trip("bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true),
              "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9");
}

TEST_F(FenTest, MissingFieldsDefault) {
    EXPECT_EQ(round_trip("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"), StartFen);
    // Castling and en passant fall back to "-", the halfmove counter to 0 and the move number to
    // 1; a counter that is there, as the 5 below, is kept.
    EXPECT_EQ(round_trip("4k3/8/8/8/8/8/8/4K3 w"), "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(round_trip("4k3/8/8/8/8/8/8/4K3 b - - 5"), "4k3/8/8/8/8/8/8/4K3 b - - 5 1");
}

TEST_F(FenTest, FullMoveZeroGivesPlyZero) {
    // Two plies a full move, plus one for black: 2 * (30 - 1) + 1 = 59. Move 0 counts like move 1
    // instead of giving a negative ply.
    round_trip("4k3/8/8/8/8/8/8/4K3 w - - 0 0");
    EXPECT_EQ(pos.game_ply(), 0);
    round_trip("4k3/8/8/8/8/8/8/4K3 b - - 0 0");
    EXPECT_EQ(pos.game_ply(), 1);
    round_trip("4k3/8/8/8/8/8/8/4K3 b - - 0 30");
    EXPECT_EQ(pos.game_ply(), 59);
}

TEST_F(FenTest, EnPassantSquareKeptOnlyWhenACaptureIsPossible) {
    struct Case {
        const char* fen;
        bool kept;
    } cases[] = {
        {"4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1", true},    // d5 pawn attacks e6
        {"4k3/8/8/4pP2/8/8/8/4K3 w - e6 0 1", true},    // f5 pawn attacks e6
        {"4k3/8/8/2P1p3/8/8/8/4K3 w - e6 0 1", false},  // no white pawn attacks e6
        {"4k3/8/8/3P4/8/8/8/4K3 w - e6 0 1", false},    // no black pawn on e5
        {"4k3/4n3/8/3Pp3/8/8/8/4K3 w - e6 0 1", false}, // e7 not empty
        {"4k3/8/4n3/3Pp3/8/8/8/4K3 w - e6 0 1", false}, // e6 not empty
        {"4k3/8/8/3Pp3/8/8/8/4K3 w - e3 0 1", false},   // wrong rank for white to move
        {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", true},
    };
    for (const Case& c : cases) {
        const std::string written = round_trip(c.fen);
        EXPECT_EQ(pos.ep_square() != SQ_NONE, c.kept) << c.fen;
        // No case has castling rights, so an en-passant square that was dropped shows as " - - "
        // in the text.
        EXPECT_EQ(written.find(" - - ") == std::string::npos, c.kept) << written;

        // The key has an en-passant part exactly when the square is kept.
        Position same;
        StateInfo sameState;
        std::string noEp = c.fen;
        // Only the en-passant field begins with a blank and an "e", so this swaps " e6" for " -"
        // and leaves the rest alone.
        noEp.replace(noEp.find(" e"), 3, " -");
        same.set(noEp, false, &sameState, nullptr);
        EXPECT_EQ(pos.key() != same.key(), c.kept) << c.fen;
    }
}

TEST_F(FenTest, Chess960CastlingLetters) {
    const std::string fen = "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1";
    // The same rights are read in either mode; the mode decides whether they are written as file
    // letters or as KQkq.
    EXPECT_EQ(round_trip(fen, true), fen);
    EXPECT_EQ(round_trip(fen, false), "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    EXPECT_EQ(round_trip("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true), fen);

    // "K" with two rooks on the king's side takes the outer one.
    round_trip("4k3/8/8/8/8/8/8/1K3RR1 w K - 0 1", true);
    EXPECT_EQ(pos.castling_rook_square(WHITE_OO), SQ_G1);
    EXPECT_EQ(pos.fen(), "4k3/8/8/8/8/8/8/1K3RR1 w G - 0 1");
    round_trip("4k3/8/8/8/8/8/8/RR2K3 w Q - 0 1", true);
    EXPECT_EQ(pos.castling_rook_square(WHITE_OOO), SQ_A1);
}

TEST_F(FenTest, CastlingLettersWithoutTheirRookGrantNothing) {
    // `written` is the FEN expected back: the bad letters vanish without the FEN being refused.
    struct Case {
        const char* fen;
        const char* written;
    } cases[] = {
        // The scan stops at the king: a rook on the other side does not count.
        {"4k3/8/8/8/8/8/8/R3K3 w K - 0 1", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1"},
        {"4k3/8/8/8/8/8/8/4K2R w Q - 0 1", "4k3/8/8/8/8/8/8/4K2R w - - 0 1"},
        // The rook must be of the letter's colour and on the king's first rank.
        {"4k3/8/8/8/8/8/8/4K2r w K - 0 1", "4k3/8/8/8/8/8/8/4K2r w - - 0 1"},
        {"4k3/8/8/8/8/8/7R/4K3 w K - 0 1", "4k3/8/8/8/8/8/7R/4K3 w - - 0 1"},
        // A king off its first rank cannot castle.
        {"4k3/8/8/8/8/8/4K3/R6R w KQ - 0 1", "4k3/8/8/8/8/8/4K3/R6R w - - 0 1"},
        {"r6r/4k3/8/8/8/8/8/4K3 w kq - 0 1", "r6r/4k3/8/8/8/8/8/4K3 w - - 0 1"},
        // A file letter naming an empty square or another piece.
        {"4k3/8/8/8/8/8/8/4K1NR w G - 0 1", "4k3/8/8/8/8/8/8/4K1NR w - - 0 1"},
        // Mixed: the valid letters stay.
        {"r3k2r/8/8/8/8/8/8/R3K3 w KQkq - 0 1", "r3k2r/8/8/8/8/8/8/R3K3 w Qkq - 0 1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(round_trip(c.fen), c.written) << c.fen;
        EXPECT_TRUE(pos.pos_is_ok());
    }
}

// Standard chess castles only with the king on its e-file square and the rook in its corner;
// Chess960 mode reads the same letters from wherever king and rook stand.
TEST_F(FenTest, StandardCastlingNeedsTheHomeSquares) {
    // One input with the text expected in each mode. "K" with rooks on f1 and g1 gives nothing in
    // standard mode, as the outer one is not on h1, but "G" in Chess960.
    struct Case {
        const char* fen;
        const char* standard;
        const char* chess960;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/6KR w K - 0 1", "4k3/8/8/8/8/8/8/6KR w - - 0 1",
         "4k3/8/8/8/8/8/8/6KR w H - 0 1"},
        {"nrk1qrbb/pppp1ppp/4p3/8/5P2/8/PPPPP1PP/NR1KQRBB w KQkq - 0 2",
         "nrk1qrbb/pppp1ppp/4p3/8/5P2/8/PPPPP1PP/NR1KQRBB w - - 0 2",
         "nrk1qrbb/pppp1ppp/4p3/8/5P2/8/PPPPP1PP/NR1KQRBB w FBfb - 0 2"},
        // Rooks off the corners, king at home.
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq - 0 1", "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w - - 0 1",
         "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1"},
        // "K" takes the outer rook; in standard mode that must be the corner one.
        {"4k3/8/8/8/8/8/8/4KRR1 w K - 0 1", "4k3/8/8/8/8/8/8/4KRR1 w - - 0 1",
         "4k3/8/8/8/8/8/8/4KRR1 w G - 0 1"},
        {"4k3/8/8/8/8/8/8/4K1RR w K - 0 1", "4k3/8/8/8/8/8/8/4K1RR w K - 0 1",
         "4k3/8/8/8/8/8/8/4K1RR w H - 0 1"},
        // File letters name the corner rook or nothing.
        {"r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
         "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1"},
        {"4k3/8/8/8/8/8/8/R2RK3 w D - 0 1", "4k3/8/8/8/8/8/8/R2RK3 w - - 0 1",
         "4k3/8/8/8/8/8/8/R2RK3 w D - 0 1"},
        // One side at home keeps its rights while the other loses its own.
        {"r3k2r/8/8/8/8/8/8/R2K3R w KQkq - 0 1", "r3k2r/8/8/8/8/8/8/R2K3R w kq - 0 1",
         "r3k2r/8/8/8/8/8/8/R2K3R w HAha - 0 1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(round_trip(c.fen, false), c.standard) << c.fen;
        EXPECT_TRUE(pos.pos_is_ok());
        EXPECT_EQ(round_trip(c.fen, true), c.chess960) << c.fen;
        EXPECT_TRUE(pos.pos_is_ok());
    }
}

TEST_F(FenTest, CountersAreClamped) {
    // This number does not fit in 32 bits, so reading has to stop at the limit rather than wrap or
    // fail.
    round_trip("4k3/8/8/8/8/8/8/4K3 w - - 99999999999 5");
    EXPECT_EQ(pos.rule50_count(), 1000);

    round_trip("4k3/8/8/8/8/8/8/4K3 w - - 3 99999999999");
    EXPECT_EQ(pos.rule50_count(), 3);
    EXPECT_EQ(pos.game_ply(), 2 * (100000 - 1));

    // The largest 32-bit int: doubling it before the clamp would overflow. Clamped to 100000,
    // black to move gives ply 199999.
    round_trip("4k3/8/8/8/8/8/8/4K3 b - - 2000 2147483647");
    EXPECT_EQ(pos.rule50_count(), 1000);
    EXPECT_EQ(pos.game_ply(), 2 * (100000 - 1) + 1);

    round_trip("4k3/8/8/8/8/8/8/4K3 b - - -5 -7");
    EXPECT_EQ(pos.rule50_count(), 0);
    EXPECT_EQ(pos.game_ply(), 1);
}

TEST_F(FenTest, RefusedFensGiveAReasonAndChangeNothing) {
    // A null reason marks a FEN that must be accepted. The counts are chosen to reach one
    // particular check: sixteen white men with seven queens and eight knights pass the piece
    // limit, but hold 6 + 6 extra pieces against 8 missing pawns.
    struct Case {
        const char* fen;
        const char* reason;
    } cases[] = {
        {"", "the board does not have 8 ranks of 8 squares"},
        {"8/8/8/8/8/8/8 w - - 0 1", "the board does not have 8 ranks of 8 squares"},
        {"4k3/8/8/8/8/8/8/8/4K3 w - - 0 1", "the board does not have 8 ranks of 8 squares"},
        {"4k3/8/8/8/8/8/8/4K4 w - - 0 1", "the board does not have 8 ranks of 8 squares"},
        {"4k3/8/8/8/8/8/8/4K2 w - - 0 1", "the board does not have 8 ranks of 8 squares"},
        {"4k3/8/8/8/8/8/8/4K3R w - - 0 1", "the board does not have 8 ranks of 8 squares"},
        {"4k3/9/8/8/8/8/8/4K3 w - - 0 1", "the board does not have 8 ranks of 8 squares"},
        {"4k3/8/8/8/8/8/8/44K3 w - - 0 1", "the board does not have 8 ranks of 8 squares"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq - 0 1",
         "the board does not have 8 ranks of 8 squares"},
        {"8/8/8/8/8/8/8/4K3 w - - 0 1", "black does not have exactly one king"},
        {"4k3/8/8/8/8/8/8/8 w - - 0 1", "white does not have exactly one king"},
        {"4k3/8/8/8/8/8/8/3KK3 w - - 0 1", "white does not have exactly one king"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1 k", nullptr},
        {"4k3/8/PPPPPPPP/P7/8/8/8/4K3 w - - 0 1", "white has more than 8 pawns"},
        {"4k3/8/8/8/8/NNNNNNNN/NNNNNNNN/QQQQQQQK w - - 0 1", "white has more than 16 pieces"},
        {"4k3/8/8/8/8/8/NNNNNNNN/QQQQQQQK w - - 0 1",
         "white has more promoted pieces than missing pawns"},
        {"4k3/8/8/8/8/8/pppppppp/nnn1K3 w - - 0 1",
         "black has more promoted pieces than missing pawns"},
        {"4k3/8/8/8/8/8/8/P3K3 w - - 0 1", "a pawn stands on the first or last rank"},
        {"3pk3/8/8/8/8/8/8/4K3 w - - 0 1", "a pawn stands on the first or last rank"},
        {"4k3/8/8/8/8/8/8/4K2r b - - 0 1", "the side not to move is in check"},
        {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", nullptr},
        {"3Rk3/8/8/8/8/8/8/4K3 w - - 0 1", "the side not to move is in check"},
        {"8/8/8/8/8/8/3k4/4K3 w - - 0 1", "the side not to move is in check"},
    };

    for (const Case& c : cases) {
        // Starts every case from a known position, as an accepted one leaves its own board behind.
        pos.set(StartFen, false, &st, nullptr);
        const Key before = pos.key();
        std::string error;
        const bool accepted = pos.set(c.fen, false, &st, nullptr, error);
        if (!c.reason) {
            EXPECT_TRUE(accepted) << c.fen << ": " << error;
            continue;
        }
        EXPECT_FALSE(accepted) << c.fen;
        EXPECT_EQ(error, c.reason) << c.fen;
        EXPECT_EQ(pos.fen(), StartFen);
        EXPECT_EQ(pos.key(), before);
        // The refused call was handed the record in use, so it must not have written to it before
        // finding the fault.
        EXPECT_EQ(st.key, before);
    }
}

// Mangled FENs are refused or give a sound position that can be searched and written back.
TEST_F(FenTest, MangledFensAreRefusedOrSound) {
    const std::string seeds[] = {
        StartFen,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
        "rnbqkbnr/pp1ppppp/8/2pP4/8/8/PPP1PPPP/RNBQKBNR w KQkq c6 0 3",
        "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
    };
    const std::string alphabet = "pnbrqkPNBRQK12345678/ -wbKQkqaehAEH0369\t\x01\xff";
    PRNG rng(99);
    int accepted = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string fen = seeds[n % 4];
        for (int edits = 1 + int(rng.rand<uint64_t>() % 3); edits > 0; --edits) {
            // May equal the length: an insertion then appends, while the other two edits do
            // nothing.
            const size_t at = size_t(rng.rand<uint64_t>() % (fen.size() + 1));
            const char c = alphabet[rng.rand<uint64_t>() % alphabet.size()];
            switch (rng.rand<uint64_t>() % 3) {
            case 0: fen.insert(at, 1, c); break;
            case 1:
                if (at < fen.size()) fen[at] = c;
                break;
            default:
                if (at < fen.size()) fen.erase(at, 1);
            }
        }
        // Odd n picks seeds 1 and 3, so the Chess960 seed is read in its own mode: n = 7 gives
        // seed 3.
        const bool chess960 = n % 2;
        std::string error;
        if (!pos.set(fen, chess960, &st, nullptr, error)) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        ++accepted;
        std::string failure;
        // ASSERT ends the test here, before an unsound position can reach fen() or perft.
        ASSERT_TRUE(pos.pos_is_ok(&failure)) << failure << ": " << fen;
        const std::string written = pos.fen();
        // The text may differ from the damaged input, for instance when a castling letter was
        // dropped, but reading it and writing it again must change nothing.
        EXPECT_EQ(round_trip(written, chess960), written) << fen;
        // The count is not looked at: the two-ply walk only has to complete, on the position that
        // round_trip has just read again.
        perft<false>(pos, 2);
    }
    // Keeps the test from passing on refusals alone.
    EXPECT_GT(accepted, 1000);
}

TEST_F(FenTest, UnknownBoardCharactersAreSkipped) {
    // The "x" takes up no square: 4 + 1 + 3 still makes 8 files.
    EXPECT_EQ(round_trip("4k3/8/8/8/8/8/8/4xK3 w - - 0 1"), "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
}

TEST_F(FenTest, FlipTwiceGivesBackTheOriginal) {
    const char* const fens[] = {
        StartFen,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
        "rnbqkbnr/pp1ppppp/8/2pP4/8/8/PPP1PPPP/RNBQKBNR w KQkq c6 0 3",
        "4k3/8/8/8/3pP3/8/8/4K3 b - e3 5 40",
    };
    // flip() mirrors the ranks, swaps the colours and the side to move, and keeps the files; done
    // twice, it must restore the whole FEN.
    for (const char* fen : fens) {
        round_trip(fen);
        pos.flip();
        EXPECT_TRUE(pos.pos_is_ok());
        pos.flip();
        EXPECT_EQ(pos.fen(), fen);
    }

    // A single flip against a known result, since two flips could hide an error that undoes
    // itself. The square c6 becomes c3.
    round_trip("rnbqkbnr/pp1ppppp/8/2pP4/8/8/PPP1PPPP/RNBQKBNR w KQkq c6 0 3");
    pos.flip();
    EXPECT_EQ(pos.fen(), "rnbqkbnr/ppp1pppp/8/8/2Pp4/8/PP1PPPPP/RNBQKBNR b KQkq c3 0 3");

    // Files do not change, so the rook letters stay H and h while the two sides trade places.
    round_trip("r2k3r/8/8/8/8/8/8/1R2K2R w Hh - 0 1", true);
    pos.flip();
    EXPECT_EQ(pos.fen(), "1r2k2r/8/8/8/8/8/8/R2K3R b Hh - 0 1");
}

TEST_F(FenTest, FlippedPositionMirrorsScoreAndMaterial) {
    round_trip("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10");
    const Score score = pos.psq_score();
    const Value white = pos.non_pawn_material(WHITE), black = pos.non_pawn_material(BLACK);
    pos.flip();
    EXPECT_EQ(pos.psq_score(), -score);
    EXPECT_EQ(pos.non_pawn_material(WHITE), black);
    EXPECT_EQ(pos.non_pawn_material(BLACK), white);
}

TEST_F(FenTest, MaterialCodes) {
    // The first side of the code goes to the second rank and the other to the seventh, from the
    // a-file on. The colour given is that of the first side, so BLACK only swaps the case of the
    // letters; white is to move either way.
    pos.set("KBPKN", WHITE, &st);
    EXPECT_EQ(pos.fen(), "8/kn6/8/8/8/8/KBP5/8 w - - 0 10");
    pos.set("KBPKN", BLACK, &st);
    EXPECT_EQ(pos.fen(), "8/KN6/8/8/8/8/kbp5/8 w - - 0 10");
    pos.set("KRvK", WHITE, &st);
    EXPECT_EQ(pos.fen(), "8/k7/8/8/8/8/KR6/8 w - - 0 10");
    EXPECT_EQ(pos.eval_context(), nullptr);
}

TEST_F(FenTest, BoardPrintOfTheStartPosition) {
    round_trip(StartFen);
    std::ostringstream os;
    os << pos;
    const std::string line = " +---+---+---+---+---+---+---+---+\n";
    // Without checkers the text ends right after the label and its blank, with no line end.
    const std::string expected =
        "\n" + line + " | r | n | b | q | k | b | n | r | 8\n" + line +
        " | p | p | p | p | p | p | p | p | 7\n" + line + " |   |   |   |   |   |   |   |   | 6\n" +
        line + " |   |   |   |   |   |   |   |   | 5\n" + line +
        " |   |   |   |   |   |   |   |   | 4\n" + line + " |   |   |   |   |   |   |   |   | 3\n" +
        line + " | P | P | P | P | P | P | P | P | 2\n" + line +
        " | R | N | B | Q | K | B | N | R | 1\n" + line +
        "   a   b   c   d   e   f   g   h\n"
        "\nFen: " +
        StartFen +
        "\nKey: B4D30CD15A43432D"
        "\nCheckers: ";
    EXPECT_EQ(os.str(), expected);
}

TEST_F(FenTest, BoardPrintListsCheckersAndTheAdjustedKey) {
    // A halfmove counter of 20 makes table_key() differ from key(); with equal keys the test could
    // not tell which one is printed.
    round_trip("4k3/8/8/8/8/3n4/8/r3K3 w - - 20 40");
    std::ostringstream os, hex;
    os << pos;
    hex << std::hex << std::uppercase;
    hex.width(16);
    hex.fill('0');
    hex << pos.table_key();
    EXPECT_NE(os.str().find("\nKey: " + hex.str() + "\n"), std::string::npos);
    EXPECT_NE(pos.table_key(), pos.key());
    // The rook on a1 and the knight on d3 both attack e1; checkers are listed in square order,
    // each followed by a blank.
    const std::string tail = "\nCheckers: a1 d3 ";
    EXPECT_EQ(os.str().substr(os.str().size() - tail.size()), tail);
}

} // namespace
} // namespace Halvane
