#include <algorithm>

#include <gtest/gtest.h>

#include "board/bitboard.h"
#include "eval/bitbase.h"
#include "eval/endgame.h"
#include "eval/evalcore_support.h"

namespace Halvane {
namespace {

using TestSupport::TestPosition;

// The value of an evaluation function for the given strong side, from the side to move's view.
template <EndgameCode E>
int value_of(const std::string& fen, Color strong = WHITE) {
    TestPosition pos(fen);
    return Endgame<E>(strong)(*pos);
}

template <EndgameCode E>
int factor_of(const std::string& fen, Color strong = WHITE) {
    TestPosition pos(fen);
    return Endgame<E>(strong)(*pos);
}

// Colour symmetry and, where asked, left-right symmetry, over random placements of the
// function's material: the answer for the strong side White on a position equals that for the
// strong side Black on its colour flip.
template <EndgameCode E>
void expect_symmetric(const std::string& code, bool fileSymmetric, int samples = 300) {
    std::mt19937 rng(7919 * int(E));
    for (int i = 0; i < samples; ++i) {
        std::string fen = TestSupport::random_fen(code, WHITE, rng);
        int white = value_of<E>(fen, WHITE);
        EXPECT_EQ(white, value_of<E>(TestSupport::flipped_fen(fen), BLACK)) << code << ": " << fen;
        if (fileSymmetric) {
            EXPECT_EQ(white, value_of<E>(TestSupport::file_mirrored_fen(fen), WHITE))
                << code << " mirrored: " << fen;
        }
    }
}

TEST(Endgame, ColourAndMirrorSymmetry) {
    expect_symmetric<KXK>("KRK", true);
    expect_symmetric<KXK>("KQBK", true);
    expect_symmetric<KNNK>("KNNK", true);
    expect_symmetric<KNNKP>("KNNKP", true);
    expect_symmetric<KBNK>("KBNK", true);
    expect_symmetric<KPK>("KPK", true, 1000);
    expect_symmetric<KRKP>("KRKP", true);
    expect_symmetric<KRKB>("KRKB", true);
    expect_symmetric<KRKN>("KRKN", true);
    expect_symmetric<KQKP>("KQKP", true);
    expect_symmetric<KQKR>("KQKR", true);

    expect_symmetric<KBPsK>("KBPPKP", true);
    expect_symmetric<KQKRPs>("KQKRPP", true);
    expect_symmetric<KRPKR>("KRPKR", true, 1000);
    expect_symmetric<KRPKB>("KRPKB", true);
    expect_symmetric<KRPPKRP>("KRPPKRP", true);
    expect_symmetric<KPsK>("KPPPK", true);
    expect_symmetric<KBPKB>("KBPKB", true);
    expect_symmetric<KBPPKB>("KBPPKB", false); // level pawns are told apart by square order
    expect_symmetric<KBPKN>("KBPKN", true);
    expect_symmetric<KPKP>("KPKP", true, 1000);
}

TEST(Endgame, TwoKnightsNeverWin) {
    std::mt19937 rng(21);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(value_of<KNNK>(TestSupport::random_fen("KNNK", WHITE, rng)), 0);
}

TEST(Endgame, LoneKing) {
    // 1276 + corner 90 + closeness 140 - 2 x 20, plus the known win.
    EXPECT_EQ(value_of<KXK>("k7/8/1K6/8/8/8/8/7R w - - 0 1"), 11466);
    EXPECT_EQ(value_of<KXK>("k7/8/1K6/8/8/8/8/7R b - - 0 1"), -11466);
    // Stalemated with the lone king to move.
    EXPECT_EQ(value_of<KXK>("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"), 0);
    EXPECT_GT(value_of<KXK>("7k/5Q2/6K1/8/8/8/8/8 w - - 0 1"), 10000);
    // Bishops of one colour or knights alone do not mate: no known-win bonus.
    EXPECT_LT(value_of<KXK>("k7/8/8/8/8/8/8/2B1K1B1 w - - 0 1"), 10000);
    EXPECT_GT(value_of<KXK>("k7/8/8/8/8/8/8/2B1KB2 w - - 0 1"), 10000);
    EXPECT_LT(value_of<KXK>("1k6/8/8/8/8/8/8/4KB1B w - - 0 1"), 10000);
    EXPECT_LT(value_of<KXK>("k7/8/8/8/8/8/8/1NN1KN2 w - - 0 1"), 10000);
    EXPECT_GT(value_of<KXK>("k7/8/8/8/8/8/8/2B1KN1N w - - 0 1"), 10000);
    // Never above the highest endgame value.
    EXPECT_EQ(value_of<KXK>("k7/2K5/8/8/8/8/2QQQ3/1QQQQQQ1 w - - 0 1"), 31507);

    std::mt19937 rng(22);
    for (int i = 0; i < 300; ++i) {
        int v = value_of<KXK>(TestSupport::random_fen("KQRK", WHITE, rng));
        EXPECT_LE(std::abs(v), 31507);
    }
}

TEST(Endgame, BishopAndKnightMateInTheBishopsCorner) {
    // Dark-squared bishop: a1 and h8 are the mating corners. 13660 - 20 x 2 + 420 x 7.
    EXPECT_EQ(value_of<KBNK>("8/8/8/8/8/2K5/8/k1BN4 w - - 0 1"), 16560);
    EXPECT_EQ(value_of<KBNK>("8/8/8/8/8/2K5/8/k2B1N2 w - - 0 1"), 16560 - 2940);
    // Light-squared bishop: a8 and h1.
    EXPECT_EQ(value_of<KBNK>("k7/8/2K5/8/8/8/8/3BN3 w - - 0 1"), 16560);
    EXPECT_EQ(value_of<KBNK>("k7/8/2K5/8/8/8/8/3BN3 b - - 0 1"), -16560);

    // Wherever the defending king stands, the best squares for us are those corners.
    for (auto [bishop, corners] :
         {std::pair{SQ_C1, SQ_A1 | SQ_H8}, std::pair{SQ_D1, SQ_A8 | SQ_H1}}) {
        int best = -1;
        Bitboard bestSquares = 0;
        for (Square k = SQ_A1; k <= SQ_H8; ++k) {
            if (distance(k, SQ_D4) <= 1 || k == bishop || k == SQ_F1) continue;
            std::string fen =
                TestSupport::fen_from({{'K', SQ_D4}, {'B', bishop}, {'N', SQ_F1}, {'k', k}}, BLACK);
            int v = -value_of<KBNK>(fen);
            if (v > best) best = v, bestSquares = 0;
            if (v == best) bestSquares |= k;
        }
        EXPECT_TRUE(bestSquares && !(bestSquares & ~corners)) << "bishop on " << int(bishop);
    }
}

TEST(Endgame, KingAndPawnAgainstKing) {
    // Pawn on the seventh, the king beside the queening square: won at once.
    EXPECT_EQ(value_of<KPK>("8/2KP4/8/8/8/8/8/7k w - - 0 1"), 10208 + 6);
    EXPECT_EQ(value_of<KPK>("8/2KP4/8/8/8/8/8/7k b - - 0 1"), -(10208 + 6));
    // The same from Black's side.
    EXPECT_EQ(value_of<KPK>("7K/8/8/8/8/8/2kp4/8 b - - 0 1", BLACK), 10208 + 6);
    // Rook pawn with the defender in the corner, and the opposition.
    EXPECT_EQ(value_of<KPK>("k7/8/8/1K6/P7/8/8/8 w - - 0 1"), 0);
    EXPECT_EQ(value_of<KPK>("8/3k4/8/3K4/3P4/8/8/8 w - - 0 1"), 0);
    EXPECT_EQ(value_of<KPK>("8/3k4/8/3K4/3P4/8/8/8 b - - 0 1"), -(10208 + 3));
    // Mirrored to the king side.
    EXPECT_EQ(value_of<KPK>("8/4k3/8/4K3/4P3/8/8/8 b - - 0 1"), -(10208 + 3));
}

TEST(Endgame, RookAgainstPawn) {
    // Our king in front of the pawn: 1380 - 2.
    EXPECT_EQ(value_of<KRKP>("k7/8/8/3p4/8/3K4/8/7R w - - 0 1"), 1378);
    // Their king far from both pawn and rook: 1380 - distance(e1, a3).
    EXPECT_EQ(value_of<KRKP>("7k/8/8/8/3R4/p7/8/4K3 w - - 0 1"), 1376);
    // ... but not with their king two squares from our rook: the race formula,
    // 200 - 8 x (4 - 7 - 2).
    EXPECT_EQ(value_of<KRKP>("7k/8/5R2/8/8/p7/8/4K3 w - - 0 1"), 240);
    EXPECT_EQ(value_of<KRKP>("7k/8/8/5R2/8/p7/8/4K3 w - - 0 1"), 1376);
    // Pawn supported far up, our king far: 80 - 8 x 4.
    EXPECT_EQ(value_of<KRKP>("8/8/4K3/8/8/8/1pk5/7R w - - 0 1"), 48);
    // Otherwise the race: 200 - 8 x (3 - 1 - 1), Black to move.
    EXPECT_EQ(value_of<KRKP>("8/8/8/8/3K4/8/1pk5/7R b - - 0 1"), -192);
    // Their king three squares from the pawn is far only without the move: here the race,
    // 200 - 8 x (3 - 2 - 4).
    EXPECT_EQ(value_of<KRKP>("8/4R3/8/p2K4/8/8/2k5/8 b - - 0 1"), -224);
    // Their king still on our third rank beside its pawn, ours on our fourth, four squares
    // away with the move: 80 - 8 x 4.
    EXPECT_EQ(value_of<KRKP>("8/8/5R2/8/1p3K2/2k5/8/8 w - - 0 1"), 48);
    // Ours just on our fourth rank, three squares away without the move: 80 - 8 x 3.
    EXPECT_EQ(value_of<KRKP>("8/5R2/8/8/4K3/k7/1p6/8 b - - 0 1"), -56);
    // Three squares away with the move is not far enough: 200 - 8 x (4 - 1 - 2).
    EXPECT_EQ(value_of<KRKP>("8/8/6K1/8/8/5p2/6k1/3R4 w - - 0 1"), 192);
}

TEST(Endgame, RookAgainstMinorPiece) {
    // Edge bonus: corner 90, b7 84, the centre 28.
    EXPECT_EQ(value_of<KRKB>("k7/8/8/8/8/8/8/b3K2R w - - 0 1"), 90);
    EXPECT_EQ(value_of<KRKB>("8/1k6/8/8/8/8/8/b3K2R w - - 0 1"), 84);
    EXPECT_EQ(value_of<KRKB>("8/8/8/3k4/8/8/8/b3K2R b - - 0 1"), -28);
    // Plus the king's distance from its knight: 90 + 20 x 7 - 20.
    EXPECT_EQ(value_of<KRKN>("k7/8/8/8/8/8/7R/4K2n w - - 0 1"), 210);
    EXPECT_EQ(value_of<KRKN>("kn6/8/8/8/8/8/8/4K2R w - - 0 1"), 90);
}

TEST(Endgame, QueenAgainstPawnOrRook) {
    // A c-pawn on its seventh with its king beside it: no queen-minus-pawn bonus.
    EXPECT_EQ(value_of<KQKP>("8/8/8/8/8/4Q3/1kp5/4K3 w - - 0 1"), 140 - 20 * 3);
    // A d-pawn there, or the king away, does not hold.
    EXPECT_EQ(value_of<KQKP>("8/8/8/8/8/4Q3/2kp4/7K w - - 0 1"), 140 - 20 * 5 + 2474);
    EXPECT_EQ(value_of<KQKP>("8/8/8/8/k7/4Q3/2p5/4K3 w - - 0 1"), 140 - 20 * 4 + 2474);
    // Queen against rook: 1302 + 90 + 140 - 40.
    EXPECT_EQ(value_of<KQKR>("kr6/8/2K5/8/8/8/7Q/8 w - - 0 1"), 1302 + 90 + 100);
    EXPECT_EQ(value_of<KQKR>("kr6/8/2K5/8/8/8/7Q/8 b - - 0 1"), -(1302 + 90 + 100));
}

TEST(Endgame, TwoKnightsAgainstPawn) {
    // 208 + 2 x 90 - 10 x (pawn's relative rank from Black's side, 0-based).
    EXPECT_EQ(value_of<KNNKP>("k7/8/8/8/8/8/p7/4KNN1 w - - 0 1"), 208 + 180 - 60);
    EXPECT_EQ(value_of<KNNKP>("k7/p7/8/8/8/8/8/4KNN1 b - - 0 1"), -(208 + 180 - 10));
}

struct ScaleCase {
    const char* fen;
    int factor;
    const char* why;
};

template <EndgameCode E>
void expect_factors(std::initializer_list<ScaleCase> cases) {
    for (const ScaleCase& c : cases) {
        EXPECT_EQ(factor_of<E>(c.fen, WHITE), c.factor) << c.why << ": " << c.fen;
        EXPECT_EQ(factor_of<E>(TestSupport::flipped_fen(c.fen), BLACK), c.factor)
            << c.why << " flipped";
    }
}

TEST(Endgame, ScalingFunctions) {
    // Without the other pawn this fifth-rank case is a draw; see the last KPKP case below.
    ASSERT_FALSE(Bitbases::lookup(SQ_C4, SQ_D5, SQ_D7, WHITE));

    expect_factors<KBPsK>({
        {"1k6/8/P7/8/8/8/8/2B1K3 w - - 0 1", 0, "rook pawn, wrong bishop, king in the corner"},
        {"1k6/8/P7/8/8/8/8/3BK3 w - - 0 1", 255, "rook pawn, right bishop"},
        {"7k/8/P7/8/8/8/8/2B1K3 w - - 0 1", 255, "rook pawn, wrong bishop, king too far"},
        {"k7/1p6/1P6/8/8/8/8/4KB2 w - - 0 1", 0, "b-pawns blockaded in the corner"},
        {"k7/1p6/1P6/8/8/8/3K4/5B2 w - - 0 1", 0, "b-pawns, our king no nearer"},
        {"k1K5/1p6/1P6/8/8/8/8/5B2 w - - 0 1", 0, "b-pawns, our king as near"},
        {"8/1p6/1Pk5/8/8/8/8/4KB2 w - - 0 1", 255, "b-pawns, their king off its back ranks"},
        {"8/2k5/6K1/8/P7/P7/7B/8 b - - 0 1", 255, "rook pawns, their king two squares away"},
        {"3B4/1p1k4/1P6/8/K7/8/8/8 b - - 0 1", 0, "b-pawns, their king two squares away"},
        {"3B1k2/6p1/6P1/8/1K6/8/6p1/8 w - - 0 1", 0, "g-pawns, their rearmost pawn blockaded"},
    });
    expect_factors<KQKRPs>({
        {"8/6pk/5r2/8/8/4K3/8/3Q4 w - - 0 1", 0, "rook guarded by a pawn in front of its king"},
        {"8/6pk/8/5r2/8/4K3/8/3Q4 w - - 0 1", 255, "the rook left the third rank"},
        {"8/3K2pk/5r2/8/8/8/8/3Q4 w - - 0 1", 255, "our king already inside"},
        {"4k3/4p3/5r2/2K5/Q7/8/8/8 b - - 0 1", 0, "our king just on their fourth rank"},
    });
    expect_factors<KRPKR>({
        {"4k3/8/r7/4PK2/8/8/8/1R6 w - - 0 1", 0, "third-rank defence"},
        {"3k4/8/3PK3/8/8/8/8/r2R4 b - - 0 1", 0, "checks from behind with the pawn on the sixth"},
        {"3k4/3P4/8/4K3/8/8/8/3r3R w - - 0 1", 0, "king on the queening square, rook behind"},
        {"R7/P5k1/8/8/8/8/r7/2K5 w - - 0 1", 0, "a7 pawn with the rook in front of it"},
        {"8/2KP3k/8/8/8/8/8/3R2r1 w - - 0 1", 126, "pawn on the seventh, king in front"},
        {"3r4/8/3k4/3P4/8/8/8/R6K w - - 0 1", 0, "their king blocks a pawn on the fifth"},
        {"8/8/8/3k4/8/3P4/2K5/R6r w - - 0 1", 10, "king in front of a pawn on its third"},
        {"8/8/8/2k5/8/3P4/5K2/R6r w - - 0 1", 24 - 2 * 3, "king beside the pawn's file"},
        {"8/8/1k6/4P3/8/8/4K3/R6r w - - 0 1", 255, "no rule applies"},
        {"3k4/8/8/7r/3PR3/5K2/8/8 w - - 0 1", 10, "no third-rank defence for a pawn on its fourth"},
        {"1r4k1/8/3K2P1/8/8/1R6/8/8 b - - 0 1", 0, "our king on the sixth, without the move"},
        {"1r6/3k4/3P4/R7/8/8/8/5K2 b - - 0 1", 255, "their rook two files away: no checks"},
        {"R7/P5k1/3K4/8/r7/8/8/8 w - - 0 1", 0, "a7 pawn, rook in front, our king on the d-file"},
        {"8/8/8/8/k7/P2R4/8/3K2r1 w - - 0 1", 0, "their king blocks, ours two moves away"},
        {"3K4/6P1/8/8/r5R1/7k/8/8 w - - 0 1", 255, "pawn on the seventh, our rook attacked"},
        {"8/3P4/4K3/2r5/8/3R4/8/3k4 b - - 0 1", 255, "their king near our rook, to move"},
        {"8/3K4/4r1P1/k7/8/8/6R1/8 w - - 0 1", 128 - 8 * 2 - 2 * 3, "rook behind the pawn"},
        {"7k/8/8/6RP/8/8/8/r5K1 w - - 0 1", 255, "the king in front of a pawn on its fifth"},
        {"5k2/8/4K3/8/R7/8/6P1/4r3 w - - 0 1", 255, "their king beside the file, ours near"},
    });
    expect_factors<KRPKB>({
        {"1k6/2b5/8/P7/8/8/8/4K2R w - - 0 1", 24, "bishop of the pawn's colour, king near"},
        {"8/2b5/8/P7/7k/8/6R1/4K3 w - - 0 1", 48, "bishop of the pawn's colour, king away"},
        {"1k6/8/P7/2b5/8/8/8/4K2R w - - 0 1", 8, "pawn on the sixth, bishop holds a7"},
        {"1k6/2b5/8/1P6/8/8/8/4K2R w - - 0 1", 255, "not a rook pawn"},
        {"k7/2b5/K7/P7/8/8/8/7R w - - 0 1", 48, "their king in the corner, ours two below it"},
        {"7K/8/Pk3R2/2b5/8/8/8/8 b - - 0 1", 255, "pawn on the sixth, their king too far"},
        {"2R5/k7/Pb6/8/1K6/8/8/8 w - - 0 1", 255, "the bishop holds a7 from the next file"},
    });
    expect_factors<KRPPKRP>({
        {"8/6k1/6p1/5PP1/8/8/r7/4K2R w - - 0 1", 28, "no passer, king in front"},
        {"4k3/8/6p1/5PP1/8/8/r7/4K2R w - - 0 1", 255, "king too far to the side"},
        {"8/6k1/7p/5PP1/8/8/r7/4K2R w - - 0 1", 255, "f5 is passed"},
        {"8/6pR/5Pk1/5P2/1r6/5K2/8/8 b - - 0 1", 255, "their king level with the front pawn"},
    });
    expect_factors<KPsK>({
        {"k7/8/8/P7/P7/8/8/4K3 w - - 0 1", 0, "rook pawns, king in front"},
        {"2k5/8/8/P7/P7/8/8/4K3 w - - 0 1", 255, "king off the span"},
        {"k7/8/8/P7/1P6/8/8/4K3 w - - 0 1", 255, "not only rook pawns"},
        {"8/6k1/8/8/8/7P/6KP/8 w - - 0 1", 0, "rook pawns on the file beside the king"},
    });
    expect_factors<KBPKB>({
        {"5b2/3k4/8/3P4/8/8/8/2B1K3 w - - 0 1", 0, "king blockades on the other colour"},
        {"5b2/8/3k4/3P4/8/8/8/2B1K3 w - - 0 1", 0, "king blockades on the sixth"},
        {"5b2/5k2/8/3P4/8/8/8/2B1K3 w - - 0 1", 255, "same-coloured bishops, no blockade"},
        {"4b3/5k2/8/3P4/8/8/8/2B1K3 w - - 0 1", 0, "opposite-coloured bishops"},
    });
    expect_factors<KBPPKB>({
        {"8/3k4/8/3P4/3P4/1b6/8/2B1K3 w - - 0 1", 0, "doubled pawns blockaded"},
        {"7b/8/3k4/3P4/4P3/8/8/4KB2 w - - 0 1", 0, "king and bishop stop adjacent pawns"},
        {"7b/8/8/3Pk3/4P3/8/8/4KB2 w - - 0 1", 255, "the king is beside, not in front"},
        {"8/3k4/3P4/8/4P3/8/6b1/2B1K3 w - - 0 1", 0,
         "the king stops the front pawn, two ranks apart"},
        {"8/3k4/7b/3P4/3P4/8/8/2B1K3 w - - 0 1", 255, "same-coloured bishops"},
        {"8/8/5k2/5P2/B5K1/5P2/3b4/8 w - - 0 1", 0, "doubled pawns, the king on the block square"},
        {"8/7b/3K4/B4k2/5P2/4P3/8/8 w - - 0 1", 255,
         "one rank apart, the bishop's way blocked by its king"},
        {"8/8/8/8/8/4k3/3PP3/K1bB4 b - - 0 1", 0, "level pawns: the later in square order leads"},
    });
    expect_factors<KBPKN>({
        {"8/3k4/8/3P4/8/8/8/2B1K1n1 w - - 0 1", 0, "king in front, the bishop cannot chase it"},
        {"8/8/8/3P4/3k4/8/8/2B1K1n1 w - - 0 1", 255, "king behind the pawn"},
    });
    expect_factors<KPKP>({
        {"8/3k3p/8/3K4/3P4/8/8/8 w - - 0 1", 0, "drawn as king and pawn against king"},
        {"8/3k3p/8/3K4/3P4/8/8/8 b - - 0 1", 255, "won as king and pawn against king"},
        {"3k4/7p/3K4/3P4/8/8/8/8 w - - 0 1", 255, "too far advanced to call"},
        {"k7/7p/8/PK6/8/8/8/8 w - - 0 1", 0, "advanced rook pawn, still a draw"},
        {"8/3k3p/8/3P4/2K5/8/8/8 w - - 0 1", 255, "a drawn pawn on the fifth is not trusted"},
    });
}

} // namespace
} // namespace Halvane
