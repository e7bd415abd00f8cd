/*
 * Checks the depth chosen for a late move, one fact at a time. Each case starts from the same
 * plain quiet move, changes a few facts and compares the result with a depth worked out by hand.
 * The value compared is the depth left to search, not the plies taken off: 8 - 2 = 6 for the
 * unchanged move.
 */
#include <gtest/gtest.h>

#include <functional>

#include "search/late_move_reduction.h"

using namespace Halvane;
using Search::LateMoveFacts;

namespace {

// A quiet move at a plain non-PV node: the table's 2 plies off an unreduced depth of 8.
LateMoveFacts plain_quiet_move() {
    // Facts not set here keep their defaults. The quiet-move cases rely on that, since only the
    // capture cases set the quiet flag, and they set it to false.
    LateMoveFacts f;
    f.baseReduction = 2;
    f.newDepth = 8;
    f.moveCount = 5;
    return f;
}

struct Case {
    const char* what;
    std::function<void(LateMoveFacts&)> change;
    Depth expected;
};

} // namespace

TEST(LateMoveReduction, DepthFollowsTheFactsOfTheMove) {
    // Terms add up before the limits apply. A base of 20 gives 8 - 20 = -12, raised to 1; a base
    // of -5 gives 13, lowered to 8, or to 9 when the child is near the PV.
    const Case cases[] = {
        {"a plain quiet move keeps the table's reduction", [](LateMoveFacts&) {}, 6},
        {"a cut node reduces a quiet move two plies more",
         [](LateMoveFacts& f) { f.cutNode = true; }, 4},
        {"a node another thread searches is reduced one more",
         [](LateMoveFacts& f) { f.sharedNode = true; }, 5},
        {"a PV node is reduced two less", [](LateMoveFacts& f) { f.wasPv = true; }, 8},
        {"unless the table expects it to fail low",
         [](LateMoveFacts& f) { f.wasPv = f.likelyFailLow = true; }, 6},
        {"a piece stepping out of a capture is reduced two less",
         [](LateMoveFacts& f) { f.escapesCapture = true; }, 8},
        {"a pawn stepping out of a capture one less",
         [](LateMoveFacts& f) { f.escapesCapture = f.pawnMove = true; }, 7},
        {"at a cut node stepping out does not count",
         [](LateMoveFacts& f) { f.cutNode = f.escapesCapture = true; }, 4},
        {"a strong history reduces less", [](LateMoveFacts& f) { f.historyScore = 30000; }, 8},
        {"a poor history reduces more", [](LateMoveFacts& f) { f.historyScore = -30000; }, 3},
        {"in check the evasion history counts instead",
         [](LateMoveFacts& f) { f.inCheck = true, f.historyScore = 30000; }, 6},
        {"a capture ignores the quiet-move terms",
         [](LateMoveFacts& f) { f.quiet = false, f.cutNode = true, f.historyScore = -30000; }, 6},
        {"a losing capture is reduced one more",
         [](LateMoveFacts& f) { f.quiet = false, f.losingCapture = true; }, 5},
        {"a settled deep root reduces non-PV nodes more",
         [](LateMoveFacts& f) { f.stableRoot = true; }, 5},
        {"but not PV nodes below the root",
         [](LateMoveFacts& f) { f.stableRoot = f.pvNode = true; }, 6},
        {"root fail highs add to the reduction of late root moves",
         [](LateMoveFacts& f) {
             f.rootNode = f.pvNode = f.wasPv = true;
             // The PV term alone cancels the base reduction, 2 - 2 = 0, which would leave depth 8.
             // The expected 7 therefore shows one ply added for four fail highs at move 32.
             f.failedHighCount = 4, f.moveCount = 32;
         },
         7},
        {"never below one ply", [](LateMoveFacts& f) { f.baseReduction = 20; }, 1},
        {"never deeper than unreduced", [](LateMoveFacts& f) { f.baseReduction = -5; }, 8},
        {"one ply deeper close to the PV",
         [](LateMoveFacts& f) { f.baseReduction = -5, f.childNearPv = true; }, 9},
    };

    for (const Case& c : cases) {
        // A fresh copy for each case keeps one case's changes out of the next, so their order does
        // not matter.
        LateMoveFacts facts = plain_quiet_move();
        c.change(facts);
        EXPECT_EQ(Search::lmr_reduction(facts), c.expected) << c.what;
    }
}
