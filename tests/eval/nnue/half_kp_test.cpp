/*
 * Checks that mirrored_index turns a feature of a position into the matching feature of the
 * position with files a to h swapped. Each FEN is set as given and mirrored, and the active
 * features are compared as sorted lists for both perspectives.
 */
#include "eval/nnue/half_kp.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/board_tables.h"

namespace Halvane::Eval::NNUE {
namespace {

// The board part of a FEN with every rank reversed: files a <-> h.
std::string mirrored_fen(const std::string& fen) {
    const size_t end = fen.find(' ');
    std::string board, rank;
    // The added slash flushes the last rank too. Digits stand alone in a FEN, so reversing
    // characters is enough: 2k5 becomes 5k2.
    for (char c : fen.substr(0, end) + "/") {
        if (c != '/') {
            rank.insert(rank.begin(), c);
            continue;
        }
        board += (board.empty() ? "" : "/") + rank;
        rank.clear();
    }
    return board + fen.substr(end);
}

std::vector<IndexType> active(const Position& pos, Color perspective) {
    IndexList list;
    append_active_indices(pos, perspective, &list);
    std::vector<IndexType> v(list.values, list.values + list.size);
    std::sort(v.begin(), v.end());
    return v;
}

TEST(HalfKP, MirroredIndexIsTheFeatureOfTheMirroredBoard) {
    TestSupport::init_board_tables();
    for (const char* fen : {"8/2k5/3p4/p2P1p2/P2P1P2/8/3K4/8 w - - 0 1",
                            "r2q1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB2BPPP/R2Q1RK1 b - - 0 9",
                            "7k/P7/8/8/8/8/6Kp/8 w - - 0 1"}) {
        StateInfo st, mst;
        Position pos, mirrored;
        pos.set(fen, false, &st, nullptr);
        mirrored.set(mirrored_fen(fen), false, &mst, nullptr);
        for (Color perspective : {WHITE, BLACK}) {
            std::vector<IndexType> expected = active(pos, perspective);
            for (IndexType& index : expected) index = mirrored_index(index);
            // Mapping the indices breaks the earlier sorting, and the comparison goes element by
            // element, so they are sorted again.
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(active(mirrored, perspective), expected) << fen;
        }
    }
}

} // namespace
} // namespace Halvane::Eval::NNUE
