#include "eval/evaluate.h"

#include <algorithm>
#include <cstdlib>

#include "board/position.h"
#include "eval/classical.h"
#include "eval/context.h"
#include "eval/score_mapping.h"

namespace Halvane::Eval {

namespace {

constexpr int LopsidedBase = 682;
constexpr Value BareMaterial = Value(2552);
constexpr uint64_t SampleMask = 0xB;
constexpr int SampledImbalance = 32;
constexpr int RecheckThreshold = 176;
constexpr Value ResultLimit = Value(VALUE_TB_WIN_IN_MAX_PLY - 1);

// About one node in eight of the owning thread's count; a position without an owner is never
// sampled out of the network.
bool sampled(const Position& pos) {
    const Context* owner = pos.eval_context();
    return owner && (owner->nodes.load(std::memory_order_relaxed) & SampleMask) == 0;
}

// Any network file is accepted, so its value is not bounded like a score: the arithmetic up to
// the final clamp is done in 64 bits.
int64_t network_value(const Position& pos) {
    int64_t v = network_score(int64_t(NNUE::evaluate(pos)), network_scale(pos));
    if (pos.is_chess960()) v += int64_t(fix_FRC(pos));
    return v;
}

} // namespace

int network_scale(const Position& pos) {
    return (252 * pos.count<PAWN>() + pos.non_pawn_material()) / 32 - 4 * pos.rule50_count() + 641;
}

Value evaluate(const Position& pos) {
    const int r50 = pos.rule50_count();
    int64_t v;

    if (!useNNUE)
        v = classical_evaluate(pos);
    else {
        const int psq = std::abs(eg_value(pos.psq_score()));
        const Value npm = pos.non_pawn_material();
        const int w = 16 + r50;
        const int threshold = (LopsidedBase + npm / 64) * w;

        const bool lopsided = 16 * psq > threshold;
        const bool classical = lopsided || (psq >= SampledImbalance && sampled(pos));
        const bool bare = npm < BareMaterial && pos.count<PAWN>() < 2;

        v = classical || bare ? int64_t(classical_evaluate(pos)) : network_value(pos);

        // A lopsided position whose classical value came out small is better judged by the net.
        if (lopsided && !bare) {
            if (16 * std::llabs(v) < RecheckThreshold * w)
                v = network_value(pos);
            else if (pos.opposite_bishops() && 16 * std::llabs(v) < threshold && sampled(pos))
                v = network_value(pos);
        }
    }

    v = fifty_move_damped(v, r50);
    return Value(std::clamp<int64_t>(v, -ResultLimit, ResultLimit));
}

Value fix_FRC(const Position& pos) {
    constexpr Bitboard Corners =
        (1ULL << SQ_A1) | (1ULL << SQ_H1) | (1ULL << SQ_A8) | (1ULL << SQ_H8);
    if (!(pos.pieces(BISHOP) & Corners)) return VALUE_ZERO;

    // Per corner: the bishop, the pawn that shuts it in, and the square in front of that pawn.
    struct Corner {
        Square bishop, pawn, front;
        Color side;
    };
    constexpr Corner corners[] = {{SQ_A1, SQ_B2, SQ_B3, WHITE},
                                  {SQ_H1, SQ_G2, SQ_G3, WHITE},
                                  {SQ_A8, SQ_B7, SQ_B6, BLACK},
                                  {SQ_H8, SQ_G7, SQ_G6, BLACK}};

    int correction = 0;
    for (const Corner& c : corners)
        if (pos.piece_on(c.bishop) == make_piece(c.side, BISHOP) &&
            pos.piece_on(c.pawn) == make_piece(c.side, PAWN)) {
            const int penalty = pos.empty(c.front) ? 150 : 200;
            correction += c.side == WHITE ? -penalty : penalty;
        }

    return Value(pos.side_to_move() == WHITE ? correction : -correction);
}

} // namespace Halvane::Eval
