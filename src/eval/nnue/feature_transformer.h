#ifndef HALVANE_EVAL_NNUE_FEATURE_TRANSFORMER_H
#define HALVANE_EVAL_NNUE_FEATURE_TRANSFORMER_H

// The first layer: one 256-wide row of 16-bit weights per HalfKP feature, summed into the
// accumulators of the state records.

#include <istream>

#include "eval/nnue/half_kp.h"
#include "eval/nnue/nnue_architecture.h"
#include "eval/nnue/simd/kernels.h"

namespace Halvane::Eval::NNUE {

class FeatureTransformer {
public:
    bool read_parameters(std::istream& stream) {
        read_little_endian(stream, biases, HalfDimensions);
        read_little_endian(stream, weights, size_t(HalfDimensions) * InputDimensions);
        return !stream.fail();
    }

    const int16_t* row(IndexType feature) const {
        return weights + size_t(feature) * HalfDimensions;
    }

    // Brings both perspectives of the current record up to date, then writes the clamped
    // activations: the side to move's half first.
    template <typename Kernels>
    void transform(const Position& pos, TransformedFeatureType* output) const {
        update_accumulator<Kernels>(pos, WHITE);
        update_accumulator<Kernels>(pos, BLACK);

        const auto& accumulation = pos.state()->accumulator.accumulation;
        const Color us = pos.side_to_move();
        Kernels::transform(accumulation[us], accumulation[~us], output);
    }

    template <typename Kernels>
    void update_accumulator(const Position& pos, Color perspective) const {
        StateInfo* const s0 = pos.state();
        const int state = s0->accumulator.state[perspective];
        if (state == ACC_COMPUTED) return;
        if (state == ACC_INIT) return refresh<Kernels>(pos, perspective);

        // Walk back to a computed record while that stays cheaper than a refresh.
        const Piece ownKing = make_piece(perspective, KING);
        int budget = popcount(pos.pieces()) - 2;
        for (StateInfo* cur = s0;;) {
            if (cur->dirtyPiece.piece[0] == ownKing) break;
            budget -= cur->dirtyPiece.dirty_num + 1;
            if (budget < 0 || !cur->previous) break;

            const int previousState = cur->previous->accumulator.state[perspective];
            if (previousState == ACC_COMPUTED)
                return update_incrementally<Kernels>(pos, perspective, cur->previous, cur);
            if (previousState != ACC_EMPTY) break;
            cur = cur->previous;
        }
        refresh<Kernels>(pos, perspective);
    }

private:
    // From the computed source, the record after it (next) gets its own sums, and the current
    // record the sums of every change since; records in between stay empty.
    template <typename Kernels>
    void update_incrementally(const Position& pos, Color perspective, const StateInfo* source,
                              StateInfo* next) const {
        StateInfo* const s0 = pos.state();
        const Square ksq = pos.square<KING>(perspective);

        IndexList removed[2], added[2];
        append_changed_indices(perspective, ksq, next->dirtyPiece, &removed[0], &added[0]);
        for (const StateInfo* st = s0; st != next; st = st->previous)
            append_changed_indices(perspective, ksq, st->dirtyPiece, &removed[1], &added[1]);

        next->accumulator.state[perspective] = ACC_COMPUTED;
        s0->accumulator.state[perspective] = ACC_COMPUTED;

        const AccumulatorStep steps[2] = {
            {removed[0].values, removed[0].size, added[0].values, added[0].size,
             next->accumulator.accumulation[perspective]},
            {removed[1].values, removed[1].size, added[1].values, added[1].size,
             s0->accumulator.accumulation[perspective]}};
        Kernels::update_accumulator(source->accumulator.accumulation[perspective], weights, steps,
                                    s0 == next ? 1 : 2);
    }

    template <typename Kernels>
    void refresh(const Position& pos, Color perspective) const {
        StateInfo* const s0 = pos.state();
        IndexList active;
        append_active_indices(pos, perspective, &active);

        s0->accumulator.state[perspective] = ACC_COMPUTED;
        const AccumulatorStep step = {nullptr, 0, active.values, active.size,
                                      s0->accumulator.accumulation[perspective]};
        Kernels::update_accumulator(biases, weights, &step, 1);
    }

public:
    alignas(CacheLineSize) int16_t biases[HalfDimensions];
    alignas(CacheLineSize) int16_t weights[size_t(HalfDimensions) * InputDimensions];
};

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_FEATURE_TRANSFORMER_H
