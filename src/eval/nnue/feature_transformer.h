#ifndef HALVANE_EVAL_NNUE_FEATURE_TRANSFORMER_H
#define HALVANE_EVAL_NNUE_FEATURE_TRANSFORMER_H

// The first layer: one 256-wide row of 16-bit weights per HalfKP feature, summed into the
// accumulators of the state records.

#include <istream>

#include "eval/nnue/half_kp.h"
#include "eval/nnue/nnue_architecture.h"
#include "eval/nnue/refresh_cache.h"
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
    void transform(const Position& pos, TransformedFeatureType* output, RefreshCache& cache) const {
        update_accumulator<Kernels>(pos, WHITE, cache);
        update_accumulator<Kernels>(pos, BLACK, cache);

        const auto& accumulation = pos.state()->accumulator.accumulation;
        const Color us = pos.side_to_move();
        Kernels::transform(accumulation[us], accumulation[~us], output);
    }

    template <typename Kernels>
    void update_accumulator(const Position& pos, Color perspective, RefreshCache& cache) const {
        StateInfo* const s0 = pos.state();
        const int state = s0->accumulator.state[perspective];
        if (state == ACC_COMPUTED) return;
        if (state == ACC_INIT) return refresh<Kernels>(pos, perspective, cache);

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
        refresh<Kernels>(pos, perspective, cache);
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

    // Starts from the cached sums for this king square and applies the pieces that differ, or
    // from the biases when more differ than are on the board; the result goes to the current
    // record and back into the cache.
    template <typename Kernels>
    void refresh(const Position& pos, Color perspective, RefreshCache& cache) const {
        if (cache.transformerId != id) cache.reset(id, biases);

        const Square ksq = pos.square<KING>(perspective);
        RefreshCache::Entry& entry = cache.entries[ksq][perspective];
        StateInfo* const s0 = pos.state();
        s0->accumulator.state[perspective] = ACC_COMPUTED;
        int16_t* const out = s0->accumulator.accumulation[perspective];

        int differing = 0;
        for (Color c : {WHITE, BLACK})
            for (PieceType pt = PAWN; pt < KING; ++pt)
                differing += popcount(entry.pieces[c][pt] ^ pos.pieces(c, pt));

        IndexList removed, added;
        const int16_t* start = entry.accumulation;
        if (differing > popcount(pos.pieces()) - 2) {
            start = biases;
            append_active_indices(pos, perspective, &added);
        }
        for (Color c : {WHITE, BLACK})
            for (PieceType pt = PAWN; pt < KING; ++pt) {
                const Bitboard now = pos.pieces(c, pt), before = entry.pieces[c][pt];
                entry.pieces[c][pt] = now;
                if (start == biases) continue;
                const Piece pc = make_piece(c, pt);
                for (Bitboard gone = before & ~now; gone;)
                    removed.push_back(make_index(perspective, pop_lsb(gone), pc, ksq));
                for (Bitboard come = now & ~before; come;)
                    added.push_back(make_index(perspective, pop_lsb(come), pc, ksq));
            }

        const AccumulatorStep steps[2] = {
            {removed.values, removed.size, added.values, added.size, entry.accumulation},
            {nullptr, 0, nullptr, 0, out}};
        Kernels::update_accumulator(start, weights, steps, 2);
    }

public:
    alignas(CacheLineSize) int16_t biases[HalfDimensions];
    alignas(CacheLineSize) int16_t weights[size_t(HalfDimensions) * InputDimensions];
    // Tells apart the parameters of different loads for the refresh caches; never 0.
    uint64_t id;
};

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_FEATURE_TRANSFORMER_H
