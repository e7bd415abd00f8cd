/*
 * Runs the network's first layer over a fixed set of sample placements and derives from it a
 * permutation of the accumulator lanes. Each FEN field is parsed into kings and pieces, summed
 * once per perspective, and reduced to one bit per lane and sample telling whether the lane was
 * positive. The grouping then works on these bit sets alone, so comparing two lanes is an OR and a
 * popcount. Lanes are numbered as in the file throughout, which is the numbering reorder_lanes and
 * reorder_inputs index by.
 */
#include "eval/nnue/lane_order.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <numeric>
#include <vector>

#include "eval/nnue/sample_placements.h"

namespace Halvane::Eval::NNUE {

namespace {

struct Placement {
    Square kings[COLOR_NB] = {SQ_NONE, SQ_NONE};
    std::vector<std::pair<Square, Piece>> pieces;
};

// The pieces of a FEN board field; false unless it has eight ranks of eight squares and one
// king of each colour.
bool parse_placement(const char* field, Placement* out) {
    // A letter's position is its Piece value: 'N' at 2 is a white knight, 'n' at 10 a black one.
    // The blanks fill the unused values, so a space in the field would be found here and has to be
    // rejected separately.
    const char* const letters = " PNBRQK  pnbrqk";
    int rank = 7, file = 0;
    for (const char* c = field; *c; ++c) {
        if (*c == '/') {
            if (file != 8 || rank == 0) return false;
            --rank, file = 0;
        } else if (std::isdigit(static_cast<unsigned char>(*c))) {
            file += *c - '0';
        } else {
            const char* letter = std::strchr(letters, *c);
            // Testing the file before placing keeps a ninth piece from landing on the next rank's
            // first square.
            if (!letter || *c == ' ' || file > 7) return false;
            const Piece pc = Piece(letter - letters);
            const Square s = Square(8 * rank + file++);
            if (type_of(pc) == KING) {
                if (out->kings[color_of(pc)] != SQ_NONE) return false;
                out->kings[color_of(pc)] = s;
            } else {
                out->pieces.push_back({s, pc});
            }
        }
        if (file > 8) return false;
    }
    return rank == 0 && file == 8 && out->kings[WHITE] != SQ_NONE && out->kings[BLACK] != SQ_NONE;
}

constexpr size_t Samples = 2 * std::size(SamplePlacements);
// Rounded up to whole words: 130 samples take (130 + 63) / 64 = 3.
constexpr size_t Words = (Samples + 63) / 64;
using SampleBits = std::array<uint64_t, Words>;

// For every lane, the samples (placement and perspective) in which its activation is nonzero.
std::vector<SampleBits> lane_activity(const FeatureTransformer& transformer) {
    std::vector<SampleBits> active(HalfDimensions, SampleBits{});
    size_t sample = 0;
    for (const char* field : SamplePlacements) {
        Placement placement;
        // A field that does not parse uses up no sample number; its two bits stay unused at the
        // end of the sets.
        if (!parse_placement(field, &placement)) continue;
        for (Color perspective : {WHITE, BLACK}) {
            // Unsigned 16-bit sums wrap without undefined behaviour; read back as int16_t, they
            // give the sign the activation depends on.
            uint16_t sum[HalfDimensions];
            for (IndexType j = 0; j < HalfDimensions; ++j) sum[j] = uint16_t(transformer.bias(j));
            for (const auto& [s, pc] : placement.pieces) {
                const IndexType f = make_index(perspective, s, pc, placement.kings[perspective]);
                for (IndexType j = 0; j < HalfDimensions; ++j)
                    sum[j] = uint16_t(sum[j] + uint16_t(transformer.weight(f, j)));
            }
            for (IndexType j = 0; j < HalfDimensions; ++j)
                if (int16_t(sum[j]) > 0) active[j][sample / 64] |= uint64_t(1) << (sample % 64);
            ++sample;
        }
    }
    return active;
}

int count(const SampleBits& bits) {
    int n = 0;
    for (uint64_t w : bits) n += popcount(w);
    return n;
}

} // namespace

LaneOrder cluster_lanes(const FeatureTransformer& transformer) {
    const std::vector<SampleBits> active = lane_activity(transformer);
    std::vector<int> byActivity(HalfDimensions);
    std::iota(byActivity.begin(), byActivity.end(), 0);
    // Stable, so equally active lanes keep their file order and the result is reproducible.
    std::stable_sort(byActivity.begin(), byActivity.end(),
                     [&](int a, int b) { return count(active[a]) < count(active[b]); });

    LaneOrder order;
    bool used[HalfDimensions] = {};
    size_t placed = 0;
    for (int seed : byActivity) {
        if (used[seed]) continue;
        used[seed] = true;
        order[placed++] = uint16_t(seed);
        SampleBits any = active[seed];
        for (int member = 1; member < 4; ++member) {
            // With {0, 1} covered, a lane active in {1} leaves 2 samples and one active in {2, 3}
            // makes 4, so the first wins. Ties go to the lowest lane. A free lane is found as long
            // as HalfDimensions is a multiple of four.
            int best = -1, bestCount = 0;
            for (int j = 0; j < int(HalfDimensions); ++j) {
                if (used[j]) continue;
                SampleBits joined;
                for (size_t w = 0; w < Words; ++w) joined[w] = any[w] | active[j][w];
                if (best < 0 || count(joined) < bestCount) best = j, bestCount = count(joined);
            }
            used[best] = true;
            order[placed++] = uint16_t(best);
            for (size_t w = 0; w < Words; ++w) any[w] |= active[best][w];
        }
    }
    return order;
}

} // namespace Halvane::Eval::NNUE
