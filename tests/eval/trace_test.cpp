/*
 * Checks the text Eval::trace returns: the full table, the single line for a side in check, the
 * rows of skipped terms, the sign of the closing lines and the independence from the position's
 * owner. Each test adds its positions to a PositionSet, which hands them out by reference, so the
 * set stays alive until the trace is taken. Expected texts are literal, so a change of spacing,
 * rounding or row order in the trace fails here.
 */
#include <gtest/gtest.h>

#include <string>

#include "board/position.h"
#include "classical_fixture.h"
#include "eval/pawns.h"
#include "eval/trace.h"

namespace Halvane {
namespace {

using Testing::PositionSet;

const char* const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

const char* const Separator = " ------------+-------------+-------------+------------\n";

// Every cell worked out by hand: both sides are alike, so every total is zero.
TEST(EvalTrace, StartPositionTextByteForByte) {
    PositionSet set;
    // Rows with dashes show no split by side, only a total. The evaluation is 0.13 although every
    // total is zero: that rest belongs to the side to move, since it turns to -0.13 when the same
    // position has black to move.
    const std::string expected =
        std::string("     Term    |    White    |    Black    |    Total   \n"
                    "             |   MG    EG  |   MG    EG  |   MG    EG \n") +
        Separator +
        "    Material |  ----  ---- |  ----  ---- |  0.00  0.00\n"
        "   Imbalance |  ----  ---- |  ----  ---- |  0.00  0.00\n"
        "       Pawns |  0.38 -0.08 |  0.38 -0.08 |  0.00  0.00\n"
        "     Knights | -0.02 -0.19 | -0.02 -0.19 |  0.00  0.00\n"
        "     Bishops |  0.01 -0.41 |  0.01 -0.41 |  0.00  0.00\n"
        "       Rooks | -0.26 -0.06 | -0.26 -0.06 |  0.00  0.00\n"
        "      Queens |  0.00  0.00 |  0.00  0.00 |  0.00  0.00\n"
        "    Mobility | -0.88 -1.15 | -0.88 -1.15 |  0.00  0.00\n"
        " King safety |  0.91 -0.10 |  0.91 -0.10 |  0.00  0.00\n"
        "     Threats |  0.00  0.00 |  0.00  0.00 |  0.00  0.00\n"
        "      Passed |  0.00  0.00 |  0.00  0.00 |  0.00  0.00\n"
        "       Space |  0.40  0.00 |  0.40  0.00 |  0.00  0.00\n"
        "    Winnable |  ----  ---- |  ----  ---- |  0.00  0.00\n" +
        Separator +
        "       Total |  ----  ---- |  ----  ---- |  0.00  0.00\n"
        "\nClassical evaluation: 0.13 (white side)\n"
        "\nFinal evaluation:     0.13 (white side)\n";

    EXPECT_EQ(Eval::trace(set.add(StartFen)), expected);
}

TEST(EvalTrace, InCheckIsOneLine) {
    PositionSet set;
    // The queen on h5 reaches the king on e8 over the empty squares g6 and f7, so black, to move,
    // is in check. The expected text has no table and no closing newline.
    const Position& pos = set.add("rnbqkbnr/ppppp2p/5p2/6pQ/4P3/8/PPPP1PPP/RNB1KBNR b KQkq - 1 3");
    EXPECT_EQ(Eval::trace(pos), "Final evaluation: none (in check)");
}

TEST(EvalTrace, SkippedTermsPrintZeroCells) {
    PositionSet set;
    // Black has a lone queen against white's full army, a gap so wide that the terms listed below
    // are skipped.
    const std::string text = Eval::trace(set.add("3qk3/8/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1"));
    const std::string zeroCells = "|  0.00  0.00 |  0.00  0.00 |  0.00  0.00\n";
    // The newline in front and the one that ends zeroCells tie each match to a whole row.
    for (const char* label :
         {"     Knights ", "     Bishops ", "       Rooks ", "      Queens ", "    Mobility ",
          " King safety ", "     Threats ", "      Passed ", "       Space "})
        EXPECT_NE(text.find("\n" + std::string(label) + zeroCells), std::string::npos) << label;
    // The pawn row must hold real values even here, which shows that the zeros above come from
    // skipping and not from a blank table.
    EXPECT_EQ(text.find("\n       Pawns " + zeroCells), std::string::npos);
}

// Black to move: the values are still given from White's side.
TEST(EvalTrace, FinalLinesAreFromWhitesSide) {
    PositionSet set;
    const std::string white = Eval::trace(set.add(StartFen));
    const std::string black =
        Eval::trace(set.add("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"));
    EXPECT_NE(white.find("\nClassical evaluation: 0.13 (white side)\n"), std::string::npos);
    EXPECT_NE(black.find("\nClassical evaluation: -0.13 (white side)\n"), std::string::npos);
    EXPECT_NE(black.find("\nFinal evaluation:     -0.13 (white side)\n"), std::string::npos);
}

// The trace must neither read nor write the caches or contempt of the position's owner, which
// may be a search thread in the middle of a search.
TEST(EvalTrace, UsesAContextOfItsOwn) {
    PositionSet clean;
    const std::string reference = Eval::trace(clean.add(StartFen));

    PositionSet busy;
    const Position& pos = busy.add(StartFen);
    busy.owner().contempt = make_score(120, 60);
    // The probe returns the entry in the owner's table, so writing through the pointer spoils it
    // in place.
    Pawns::Entry* entry = Pawns::probe(pos);
    entry->scores[WHITE] = make_score(999, 999); // a stale entry the trace must not see

    EXPECT_EQ(Eval::trace(pos), reference);
    EXPECT_EQ(busy.owner().contempt, make_score(120, 60));
    // Had the trace recomputed or replaced the entry, 999 would be gone.
    EXPECT_EQ(Pawns::probe(pos)->scores[WHITE], make_score(999, 999));
}

} // namespace
} // namespace Halvane
