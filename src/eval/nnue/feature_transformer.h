#ifndef HALVANE_EVAL_NNUE_FEATURE_TRANSFORMER_H
#define HALVANE_EVAL_NNUE_FEATURE_TRANSFORMER_H

// The first layer: one 256-wide row of 16-bit weights per HalfKP feature, summed into the
// accumulators of the state records. Rows are kept as bytes with 16-bit remainder rows where
// needed (TransformerRows): the update reads half the memory.

#include <algorithm>
#include <array>
#include <istream>
#include <type_traits>
#include <vector>

#include "eval/nnue/half_kp.h"
#include "eval/nnue/nnue_architecture.h"
#include "eval/nnue/refresh_cache.h"
#include "eval/nnue/simd/kernels.h"

namespace Halvane::Eval::NNUE {

class FeatureTransformer {
public:
    // Reads the file's 16-bit rows a slice at a time into the byte rows and remainder rows.
    bool read_parameters(std::istream& stream) {
        read_little_endian(stream, biases, HalfDimensions);
        constexpr IndexType SliceRows = 512;
        std::vector<int16_t> slice(size_t(SliceRows) * HalfDimensions);
        remainders.clear();
        for (IndexType first = 0; first < InputDimensions; first += SliceRows) {
            const IndexType count = std::min(SliceRows, InputDimensions - first);
            read_little_endian(stream, slice.data(), size_t(count) * HalfDimensions);
            if (stream.fail()) return false;
            for (IndexType r = 0; r < count; ++r)
                store_row(first + r, slice.data() + size_t(r) * HalfDimensions);
        }
        index_remainders_by_square();
        return true;
    }

    // Weight j of the feature's row, as the file gave it.
    int16_t weight(IndexType feature, IndexType j) const {
        const IndexType at = placeOfLane[j];
        const uint16_t low = uint16_t(int16_t(byte_row(feature)[at]));
        if (!has_remainder(feature)) return int16_t(low);
        return int16_t(low +
                       uint16_t(remainders[size_t(remainderSlot[feature]) * HalfDimensions + at]));
    }

    // Bias j, as the file gave it.
    int16_t bias(IndexType j) const { return biases[placeOfLane[j]]; }

    // Where lane j of the file is kept in the biases, the rows and the accumulators.
    IndexType place_of_lane(IndexType j) const { return placeOfLane[j]; }

    // Keeps lane order[k] of the file at place k of the biases and of every row, so that the
    // accumulators and the activations come in that order.
    void reorder_lanes(const LaneOrder& order) {
        auto reorder = [&](auto* lanes) {
            std::remove_reference_t<decltype(*lanes)> file[HalfDimensions];
            std::copy(lanes, lanes + HalfDimensions, file);
            for (IndexType k = 0; k < HalfDimensions; ++k) lanes[k] = file[order[k]];
        };
        LaneOrder fileLaneAt;
        for (IndexType j = 0; j < HalfDimensions; ++j) fileLaneAt[placeOfLane[j]] = uint16_t(j);
        for (IndexType k = 0; k < HalfDimensions; ++k)
            placeOfLane[fileLaneAt[order[k]]] = uint16_t(k);
        reorder(biases);
        for (IndexType f = 0; f < InputDimensions; ++f) reorder(bytes + size_t(f) * HalfDimensions);
        for (size_t r = 0; r < remainders.size(); r += HalfDimensions) reorder(&remainders[r]);
    }

    const int8_t* byte_row(IndexType feature) const {
        return bytes + size_t(feature) * HalfDimensions;
    }

    // Brings both perspectives of the current record up to date, then writes the clamped
    // activations: the side to move's half first.
    template <typename Kernels>
    void transform(const Position& pos, TransformedFeatureType* output, RefreshCache& cache) const {
        // Both perspectives' rows load together, so that their misses overlap.
        prefetch_rows_of_last_move(pos, false);
        update_accumulator<Kernels>(pos, WHITE, cache);
        update_accumulator<Kernels>(pos, BLACK, cache);

        const auto& accumulation = pos.state()->accumulator.accumulation;
        const Color us = pos.side_to_move();
        Kernels::transform(accumulation[us], accumulation[~us], output);
    }

    // Starts loading the rows an update after the last move reads, for each perspective still to
    // be computed; with placedOnly, only the rows of the squares pieces arrived on. A perspective
    // whose king moved is refreshed instead, from rows not known yet. Always inlined: the
    // compiler takes a function made only of prefetches for one without effect and drops it.
    [[gnu::always_inline]] void prefetch_rows_of_last_move(const Position& pos,
                                                           bool placedOnly) const {
        const StateInfo* const s0 = pos.state();
        const DirtyPiece& dp = s0->dirtyPiece;
        for (Color perspective : {WHITE, BLACK}) {
            if (s0->accumulator.state[perspective] != ACC_EMPTY ||
                dp.piece[0] == make_piece(perspective, KING))
                continue;
            const Square ksq = pos.square<KING>(perspective);
            for (int i = 0; i < dp.dirty_num; ++i)
                for (Square s : {placedOnly ? SQ_NONE : dp.from[i], dp.to[i]})
                    if (s != SQ_NONE) {
                        const int8_t* row = byte_row(make_index(perspective, s, dp.piece[i], ksq));
                        for (IndexType offset = 0; offset < HalfDimensions; offset += CacheLineSize)
                            __builtin_prefetch(row + offset);
                    }
        }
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

        StepRows rows[2];
        append_changed_rows(perspective, ksq, next->dirtyPiece, rows[0]);
        for (const StateInfo* st = s0; st != next; st = st->previous)
            append_changed_rows(perspective, ksq, st->dirtyPiece, rows[1]);

        next->accumulator.state[perspective] = ACC_COMPUTED;
        s0->accumulator.state[perspective] = ACC_COMPUTED;

        const AccumulatorStep steps[2] = {
            step(rows[0], next->accumulator.accumulation[perspective]),
            step(rows[1], s0->accumulator.accumulation[perspective])};
        Kernels::update_accumulator(source->accumulator.accumulation[perspective], tables(), steps,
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

        StepRows rows;
        const bool fromBiases = differing > popcount(pos.pieces()) - 2;
        for (Color c : {WHITE, BLACK})
            for (PieceType pt = PAWN; pt < KING; ++pt) {
                const Bitboard now = pos.pieces(c, pt), before = entry.pieces[c][pt];
                entry.pieces[c][pt] = now;
                const Piece pc = make_piece(c, pt);
                // The remainder rows are found by square, a test per piece type.
                auto append = [&](Bitboard bb, IndexList* features, IndexList* slots) {
                    append_indices(perspective, ksq, pc, bb, features);
                    for (Bitboard wide = bb & remainderSquares[perspective][ksq][pc]; wide;)
                        slots->push_back(
                            remainderSlot[make_index(perspective, pop_lsb(wide), pc, ksq)]);
                };
                if (fromBiases)
                    append(now, &rows.added, &rows.addedRemainders);
                else {
                    append(before & ~now, &rows.removed, &rows.removedRemainders);
                    append(now & ~before, &rows.added, &rows.addedRemainders);
                }
            }

        StepRows none;
        const AccumulatorStep steps[2] = {step(rows, entry.accumulation), step(none, out)};
        Kernels::update_accumulator(fromBiases ? biases : entry.accumulation, tables(), steps, 2);
    }

    // The features of one stage, and the remainder slots of those that have one.
    struct StepRows {
        IndexList removed, added, removedRemainders, addedRemainders;
    };

    static AccumulatorStep step(const StepRows& rows, int16_t* out) {
        return {rows.removed.values,
                rows.removed.size,
                rows.added.values,
                rows.added.size,
                rows.removedRemainders.values,
                rows.removedRemainders.size,
                rows.addedRemainders.values,
                rows.addedRemainders.size,
                out};
    }

    // The rows one move took away and brought, with their remainder slots; kings are not
    // features.
    void append_changed_rows(Color perspective, Square ksq, const DirtyPiece& dp,
                             StepRows& rows) const {
        for (int i = 0; i < dp.dirty_num; ++i) {
            const Piece pc = dp.piece[i];
            if (type_of(pc) == KING) continue;
            if (dp.from[i] != SQ_NONE)
                append_row(make_index(perspective, dp.from[i], pc, ksq), rows.removed,
                           rows.removedRemainders);
            if (dp.to[i] != SQ_NONE)
                append_row(make_index(perspective, dp.to[i], pc, ksq), rows.added,
                           rows.addedRemainders);
        }
    }

    void append_row(IndexType feature, IndexList& features, IndexList& slots) const {
        features.push_back(feature);
        if (has_remainder(feature)) slots.push_back(remainderSlot[feature]);
    }

    bool has_remainder(IndexType feature) const {
        return hasRemainder[feature / 64] >> (feature % 64) & 1;
    }

    // The same by board square, for every perspective, king square and piece.
    void index_remainders_by_square() {
        for (Color perspective : {WHITE, BLACK})
            for (Square ksq = SQ_A1; ksq <= SQ_H8; ++ksq)
                for (Color c : {WHITE, BLACK})
                    for (PieceType pt = PAWN; pt < KING; ++pt) {
                        const Piece pc = make_piece(c, pt);
                        Bitboard& squares = remainderSquares[perspective][ksq][pc];
                        squares = 0;
                        for (Square s = SQ_A1; s <= SQ_H8; ++s)
                            if (has_remainder(make_index(perspective, s, pc, ksq)))
                                squares |= square_bb(s);
                    }
    }

    TransformerRows tables() const { return {bytes, remainders.data()}; }

    // Keeps the low byte of every weight; a row with weights beyond a byte also gets the rest of
    // each in a remainder row.
    void store_row(IndexType feature, const int16_t* weights) {
        int8_t* const low = bytes + size_t(feature) * HalfDimensions;
        bool fits = true;
        for (IndexType j = 0; j < HalfDimensions; ++j) {
            low[j] = int8_t(uint8_t(uint16_t(weights[j]) & 0xFF));
            fits &= weights[j] == low[j];
        }
        const uint64_t bit = uint64_t(1) << (feature % 64);
        if (fits) {
            hasRemainder[feature / 64] &= ~bit;
            return;
        }
        hasRemainder[feature / 64] |= bit;
        remainderSlot[feature] = uint16_t(remainders.size() / HalfDimensions);
        for (IndexType j = 0; j < HalfDimensions; ++j)
            remainders.push_back(int16_t(uint16_t(weights[j]) - uint16_t(int16_t(low[j]))));
    }

public:
    alignas(CacheLineSize) int16_t biases[HalfDimensions];
    // Tells apart the parameters of different loads for the refresh caches; never 0.
    uint64_t id;

private:
    alignas(CacheLineSize) int8_t bytes[size_t(HalfDimensions) * InputDimensions];
    uint64_t hasRemainder[InputDimensions / 64];
    uint16_t remainderSlot[InputDimensions];
    Bitboard remainderSquares[COLOR_NB][SQUARE_NB][PIECE_NB];
    std::vector<int16_t> remainders;
    // Where each lane of the file is kept (reorder_lanes).
    LaneOrder placeOfLane = identity_lanes();
    static constexpr LaneOrder identity_lanes() {
        LaneOrder lanes{};
        for (IndexType j = 0; j < HalfDimensions; ++j) lanes[j] = uint16_t(j);
        return lanes;
    }
    static_assert(InputDimensions % 64 == 0 && InputDimensions <= 65536, "remainder bookkeeping");
};

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_FEATURE_TRANSFORMER_H
