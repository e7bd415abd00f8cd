/*
 * Compares the engine's network inference with a plain recomputation from the file bytes, on each
 * SIMD path the build offers. LoadedNetwork hands the same bytes to the engine and to
 * ReferenceNetwork, and random games or chosen move sequences supply the positions. Many tests
 * also watch the accumulator kept in each state record: whether it is empty, due for a refresh or
 * computed, and whether updating it move by move gives the same sums as building it anew. The
 * network and the SIMD path are global, so the most recently loaded network is the one evaluated,
 * and the fixture puts the path back after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "eval/nnue/evaluate_nnue.h"
#include "eval/nnue/network_file.h"
#include "eval/nnue/network_generator.h"
#include "nnue_test_support.h"

namespace Halvane {
namespace {

using namespace NnueTest;
using Eval::NNUE::Generator::NetworkRecipe;
using Eval::NNUE::Generator::Style;

// The network value computed straight from the bytes of the file, sharing no code with the
// engine's inference: every sum is formed exactly and wrapped to its width at the end.
class ReferenceNetwork {
public:
    // Finds the two weight blocks. The length of the architecture text is stored at byte 8, the
    // text begins at byte 12, and 4 more bytes precede the transformer. Its 256 biases take 512
    // bytes and its 41024 rows of 256 weights two bytes each; another 4 bytes precede the dense
    // layers. The bytes must be a complete file, as the readers check no bounds.
    explicit ReferenceNetwork(std::string fileBytes) : bytes(std::move(fileBytes)) {
        const size_t architecture = uint32_t(s32(8));
        transformer = 12 + architecture + 4;
        dense = transformer + 512 + size_t(41024) * 256 * 2 + 4;
    }

    int evaluate(const Position& pos) const {
        int16_t acc[2][256];
        for (int p = 0; p < 2; ++p) accumulate(pos, Color(p), acc[p]);

        const Color us = pos.side_to_move();
        int input[512];
        for (int j = 0; j < 256; ++j) {
            // The side to move fills the first half of the input and its opponent the second, so
            // the same board gives another value when the turn changes.
            input[j] = std::clamp<int>(acc[us][j], 0, 127);
            input[256 + j] = std::clamp<int>(acc[~us][j], 0, 127);
        }

        int hidden1[32], hidden2[32];
        const size_t b1 = dense, w1 = b1 + 128, b2 = w1 + 32 * 512, w2 = b2 + 128;
        const size_t b3 = w2 + 32 * 32, w3 = b3 + 4;
        layer(input, 512, b1, w1, 32, hidden1);
        layer(hidden1, 32, b2, w2, 32, hidden2);

        int64_t y = s32(b3);
        for (int i = 0; i < 32; ++i) y += int64_t(hidden2[i]) * s8(w3 + i);
        // The sum wraps to 32 bits and is then divided towards zero: -17 gives -1, where a shift
        // would give -2.
        return int32_t(uint32_t(y)) / 16;
    }

    // Adds one row for each piece other than a king, chosen by the perspective's king square, the
    // piece and its square. Black sees the board turned by 180 degrees, hence the XOR with 63.
    // With the white king on e1 and a white pawn on e2, White's row is 4 * 641 + 12 + 1 = 2577.
    // For Black, with the king on e8, the same pawn is an enemy one: 3 * 641 + 51 + 65 = 2039.
    void accumulate(const Position& pos, Color p, int16_t* out) const {
        static const int ownOffset[7] = {0, 1, 129, 257, 385, 513, 0};
        const int flip = p == WHITE ? 0 : 63;
        const int king = int(pos.square<KING>(p)) ^ flip;

        int64_t sum[256];
        for (int j = 0; j < 256; ++j) sum[j] = s16(transformer + 2 * j);
        for (int sq = 0; sq < 64; ++sq) {
            const Piece pc = pos.piece_on(Square(sq));
            if (pc == NO_PIECE || type_of(pc) == KING) continue;
            const int offset = ownOffset[type_of(pc)] + (color_of(pc) == p ? 0 : 64);
            const size_t feature = size_t(king) * 641 + size_t(sq ^ flip) + size_t(offset);
            for (int j = 0; j < 256; ++j)
                sum[j] += s16(transformer + 512 + (feature * 256 + j) * 2);
        }
        // Wraps instead of saturating: a sum of 32768 becomes -32768, as it would in 16-bit lanes.
        for (int j = 0; j < 256; ++j) out[j] = int16_t(uint16_t(uint64_t(sum[j])));
    }

private:
    void layer(const int* in, int inputs, size_t biases, size_t weights, int outputs,
               int* out) const {
        for (int o = 0; o < outputs; ++o) {
            int64_t s = s32(biases + 4 * o);
            for (int i = 0; i < inputs; ++i) s += int64_t(in[i]) * s8(weights + o * inputs + i);
            // Wrapping comes before the shift, so a sum of 2^31 turns negative and ends as 0, not
            // 127.
            const int32_t wrapped = int32_t(uint32_t(s));
            // An arithmetic shift, written as a floor division.
            const int32_t shifted = wrapped >= 0 ? wrapped / 64 : -((-int64_t(wrapped) + 63) / 64);
            // For example 130 becomes 2, while -1 is floored to -1 and then clamped to 0.
            out[o] = std::clamp<int32_t>(shifted, 0, 127);
        }
    }

    int s8(size_t at) const { return int8_t(bytes[at]); }
    // The low byte comes first. The uint8_t casts matter: a char may be signed, and a negative low
    // byte would overwrite the high one.
    int s16(size_t at) const { return int16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); }
    int32_t s32(size_t at) const {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + i]);
        return int32_t(v);
    }

    std::string bytes;
    size_t transformer, dense;
};

struct LoadedNetwork {
    // Loading replaces the engine's global network, so only the latest LoadedNetwork agrees with
    // what the engine computes. A constructor cannot use ASSERT, so the outcome goes into loaded,
    // which the tests check. The member bytes must stay declared before reference, which is built
    // from it.
    explicit LoadedNetwork(std::string fileBytes) : bytes(std::move(fileBytes)), reference(bytes) {
        std::istringstream stream(bytes);
        loaded = Eval::NNUE::load_eval("generated", stream);
    }
    explicit LoadedNetwork(const NetworkRecipe& recipe)
        : LoadedNetwork(Eval::NNUE::Generator::network_bytes(recipe)) {}
    std::string bytes;
    ReferenceNetwork reference;
    bool loaded = false;
};

NetworkRecipe recipe_of(Style style, uint64_t seed) {
    NetworkRecipe r;
    r.style = style;
    r.seed = seed;
    return r;
}

class NetworkInference : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        init_board_once();
        Eval::useNNUE = true;
    }
    void TearDown() override {
        // The tests walk through all paths and may stop early, so the last one of the list is
        // selected again for whatever runs next.
        Eval::NNUE::use_simd_path(Eval::NNUE::available_simd_paths().back());
    }
};

// The same random games on every path the build has, each value checked against the reference.
void expect_every_path_equals_the_reference(const LoadedNetwork& net) {
    ASSERT_TRUE(net.loaded);
    for (Eval::NNUE::SimdPath path : Eval::NNUE::available_simd_paths()) {
        ASSERT_TRUE(Eval::NNUE::use_simd_path(path));
        int checked = 0, distinct = 0, last = 0;
        for (size_t g = 0; g < StartPositions.size(); ++g) {
            Game game(StartPositions[g], 1000 + g);
            for (int ply = 0; ply < 60; ++ply) {
                const int value = Eval::NNUE::evaluate(game.pos());
                ASSERT_EQ(value, net.reference.evaluate(game.pos()))
                    << Eval::NNUE::simd_path_name(path) << " " << game.pos().fen();
                // Counts changes from one position to the next, not different values overall; the
                // first value is compared with 0.
                distinct += value != last;
                last = value;
                ++checked;
                if (!game.play_random(true)) break;
            }
        }
        EXPECT_GT(checked, 300);
        // The network must really vary, or the comparison proves little.
        EXPECT_GT(distinct, checked / 2) << Eval::NNUE::simd_path_name(path);
    }
}

TEST_F(NetworkInference, EveryPathEqualsTheReferenceComputation) {
    for (Style style : {Style::Typical, Style::Extreme})
        expect_every_path_equals_the_reference(
            LoadedNetwork(recipe_of(style, style == Style::Typical ? 21 : 22)));
}

// The kernels add the 16-bit products of as many groups of four inputs as the weights of the
// layer allow: moderate weights allow four, full-range ones none, and weights that reach
// half the range in a few groups of one output allow two. Each is exact on every path.
TEST_F(NetworkInference, SixteenBitSumsOnlyWhereTheWeightsAllowThem) {
    const auto hidden1 = [] {
        // Four steps back from the output layer lead to the first hidden layer, the one with 512
        // inputs.
        return Eval::NNUE::network->previousLayer.previousLayer.previousLayer.previousLayer
            .summableGroups;
    };
    expect_every_path_equals_the_reference(LoadedNetwork(recipe_of(Style::Typical, 23)));
    EXPECT_EQ(hidden1(), 4);
    expect_every_path_equals_the_reference(LoadedNetwork(recipe_of(Style::Extreme, 24)));
    EXPECT_EQ(hidden1(), 1);

    // Four groups of output 7 whose first pair can reach 127 * 128 each.
    std::string bytes = Eval::NNUE::Generator::network_bytes(recipe_of(Style::Typical, 25));
    // Counted from the end of the file: 32 output weights, the 4-byte output bias, then 1024
    // weights and 128 bias bytes of the second hidden layer, then the 16384 weights wanted here.
    const size_t hidden1Weights = bytes.size() - 32 - 4 - 1024 - 128 - 16384;
    for (size_t g = 0; g < 4; ++g)
        for (size_t i = 0; i < 2; ++i) bytes[hidden1Weights + 7 * 512 + 4 * (10 * g) + i] = 64;
    expect_every_path_equals_the_reference(LoadedNetwork(bytes));
    EXPECT_EQ(hidden1(), 2);
}

// The weights of a typical network fit a byte; here every seventh row gets two beyond it, so
// that updates and refreshes mix rows with and without remainder rows.
std::string with_some_wide_rows(std::string bytes) {
    uint32_t architecture = 0;
    for (int i = 3; i >= 0; --i) architecture = architecture << 8 | uint8_t(bytes[8 + i]);
    const size_t weights = 12 + size_t(architecture) + 4 + 512;
    for (size_t feature = 0; feature < 41024; feature += 7) {
        // The values stay within 300 to 1299 and -20000 to -28999, so both fit 16 bits. The
        // arithmetic is unsigned because of feature, and the narrowing brings back the negative
        // number.
        const int16_t wide[2] = {int16_t(300 + feature % 1000), int16_t(-20000 - feature % 9000)};
        for (int k = 0; k < 2; ++k) {
            const size_t at = weights + (feature * 256 + (feature + 97 * k) % 256) * 2;
            bytes[at] = char(uint16_t(wide[k]) & 0xFF);
            bytes[at + 1] = char(uint16_t(wide[k]) >> 8);
        }
    }
    return bytes;
}

TEST_F(NetworkInference, RowsWithWeightsBeyondAByteGiveTheFileValues) {
    LoadedNetwork net(
        with_some_wide_rows(Eval::NNUE::Generator::network_bytes(recipe_of(Style::Typical, 71))));
    ASSERT_TRUE(net.loaded);
    // Feature 77 is a multiple of 7, so it was widened: its second value, -20077, belongs in lane
    // 174. This confirms that the changed bytes reached the engine before any games are played.
    EXPECT_EQ(Eval::NNUE::feature_transformer->weight(7 * 11, (7 * 11 + 97) % 256),
              int16_t(-20000 - 7 * 11));
    for (Eval::NNUE::SimdPath path : Eval::NNUE::available_simd_paths()) {
        ASSERT_TRUE(Eval::NNUE::use_simd_path(path));
        for (size_t g = 0; g < StartPositions.size(); ++g) {
            Game game(StartPositions[g], 110 + g);
            for (int ply = 0; ply < 50 && game.play_random(true); ++ply) {
                // Marking both perspectives as ACC_INIT forces a refresh at every fifth ply; the
                // plies between are updated from the previous record. Both ways thus meet the wide
                // rows.
                if (ply % 5 == 4) {
                    game.pos().state()->accumulator.state[WHITE] = Eval::NNUE::ACC_INIT;
                    game.pos().state()->accumulator.state[BLACK] = Eval::NNUE::ACC_INIT;
                }
                ASSERT_EQ(Eval::NNUE::evaluate(game.pos()), net.reference.evaluate(game.pos()))
                    << Eval::NNUE::simd_path_name(path) << " " << game.pos().fen();
            }
        }
    }
}

// Compares the sums held by an evaluated position with those of a copy that has no earlier records
// to update from. The position must have been evaluated already, or the state checks fail. A
// failed ASSERT leaves only this function, so callers in loops look at HasFatalFailure.
void expect_same_accumulator(const Position& kept, const char* path) {
    FreshCopy fresh(kept);
    Eval::NNUE::evaluate(fresh.position);
    const auto& a = kept.state()->accumulator;
    const auto& b = fresh.position.state()->accumulator;
    ASSERT_EQ(a.state[WHITE], Eval::NNUE::ACC_COMPUTED);
    ASSERT_EQ(a.state[BLACK], Eval::NNUE::ACC_COMPUTED);
    ASSERT_EQ(std::memcmp(a.accumulation, b.accumulation, sizeof(a.accumulation)), 0)
        << path << " " << kept.fen();
}

// Random games with null moves and stretches of up to twenty plies between evaluations.
TEST_F(NetworkInference, IncrementalAccumulatorsEqualAFullRefresh) {
    for (Style style : {Style::Typical, Style::Extreme}) {
        LoadedNetwork net(recipe_of(style, 31));
        ASSERT_TRUE(net.loaded);
        for (Eval::NNUE::SimdPath path : Eval::NNUE::available_simd_paths()) {
            ASSERT_TRUE(Eval::NNUE::use_simd_path(path));
            std::mt19937_64 gaps(7);
            for (size_t g = 0; g < StartPositions.size(); ++g)
                for (uint64_t seed = 0; seed < 3; ++seed) {
                    Game game(StartPositions[g], 50 * g + seed);
                    for (int evaluations = 0; evaluations < 25; ++evaluations) {
                        // One draw in four allows a gap of 0 to 19, the others 0 to 2, and the
                        // loop below plays one ply more than the gap. The generator is seeded anew
                        // for each path, so all paths get the same sequence.
                        const int gap = gaps() % 4 == 0 ? int(gaps() % 20) : int(gaps() % 3);
                        bool alive = true;
                        for (int i = 0; i <= gap && alive; ++i) alive = game.play_random(true);
                        Eval::NNUE::evaluate(game.pos());
                        expect_same_accumulator(game.pos(), Eval::NNUE::simd_path_name(path));
                        if (!alive || HasFatalFailure()) break;
                    }
                    if (HasFatalFailure()) return;
                }
        }
    }
}

// The search prefetches after every move it makes, null moves and king moves included; that
// must leave every record as it was, so the values stay those of the reference.
TEST_F(NetworkInference, PrefetchAfterEveryMoveChangesNothing) {
    LoadedNetwork net(recipe_of(Style::Typical, 61));
    ASSERT_TRUE(net.loaded);
    for (size_t g = 0; g < StartPositions.size(); ++g) {
        Game game(StartPositions[g], 90 + g);
        for (int ply = 0; ply < 40 && game.play_random(true); ++ply) {
            Eval::NNUE::prefetch(game.pos());
            // The move has just created this record, so it is still empty. Prefetching may bring
            // data closer but must not compute or mark anything.
            ASSERT_EQ(game.pos().state()->accumulator.state[WHITE], Eval::NNUE::ACC_EMPTY);
            ASSERT_EQ(game.pos().state()->accumulator.state[BLACK], Eval::NNUE::ACC_EMPTY);
            // Evaluating at every third ply only leaves records without sums in between, which the
            // next evaluation has to pass through.
            if (ply % 3 == 0) {
                ASSERT_EQ(Eval::NNUE::evaluate(game.pos()), net.reference.evaluate(game.pos()))
                    << game.pos().fen();
            }
        }
    }
}

void expect_reference_accumulator(const Position& pos, const ReferenceNetwork& reference,
                                  const char* path) {
    for (Color c : {WHITE, BLACK}) {
        int16_t expected[256];
        reference.accumulate(pos, c, expected);
        // The accumulator keeps the file's lanes in the loader's order.
        int16_t inFileOrder[256];
        for (int j = 0; j < 256; ++j)
            inFileOrder[j] =
                pos.state()
                    ->accumulator
                    .accumulation[c][Eval::NNUE::feature_transformer->place_of_lane(j)];
        ASSERT_EQ(std::memcmp(expected, inFileOrder, sizeof(expected)), 0)
            << path << " perspective " << int(c) << " " << pos.fen();
    }
}

// Every evaluation refreshes, so each one starts from the sums cached for its king squares and
// changes only the pieces that differ: after king moves, castling, captures and promotions, the
// king returning to squares it left long before, and across a change of network.
TEST_F(NetworkInference, RefreshFromTheCacheEqualsTheReference) {
    for (uint64_t seed : {51, 52}) {
        LoadedNetwork net(recipe_of(seed == 51 ? Style::Typical : Style::Extreme, seed));
        ASSERT_TRUE(net.loaded);
        for (Eval::NNUE::SimdPath path : Eval::NNUE::available_simd_paths()) {
            ASSERT_TRUE(Eval::NNUE::use_simd_path(path));
            for (size_t g = 0; g < StartPositions.size(); ++g) {
                Game game(StartPositions[g], 70 * g + seed);
                for (int ply = 0; ply < 80; ++ply) {
                    // Without this, the evaluation would update from the previous record and the
                    // refresh would hardly be exercised.
                    game.pos().state()->accumulator.state[WHITE] = Eval::NNUE::ACC_INIT;
                    game.pos().state()->accumulator.state[BLACK] = Eval::NNUE::ACC_INIT;
                    Eval::NNUE::evaluate(game.pos());
                    expect_reference_accumulator(game.pos(), net.reference,
                                                 Eval::NNUE::simd_path_name(path));
                    if (HasFatalFailure() || !game.play_random(false)) break;
                }
                if (HasFatalFailure()) return;
            }
        }
    }
}

class AccumulatorChain : public NetworkInference {
protected:
    // This hides the base function of the same name, so the base set-up has to be called
    // explicitly. One network serves the whole suite, since no test here loads another.
    static void SetUpTestSuite() {
        NetworkInference::SetUpTestSuite();
        net = new LoadedNetwork(recipe_of(Style::Typical, 41));
    }
    static void TearDownTestSuite() {
        delete net;
        net = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(net->loaded);
        states.clear();
    }

    Position& set(const char* fen) {
        states.emplace_back();
        pos.set(fen, false, &states.back(), nullptr);
        return pos;
    }
    // Plays the legal move with the given text and returns its new record, so that a test can look
    // at it after later moves. Without a match it reports a failure and returns null. Castling is
    // spelled with the rook's square as the target, as in e1h1.
    StateInfo* play(const char* uci) {
        for (const ExtMove& m : MoveList<LEGAL>(pos))
            if (move_text(m) == uci) {
                states.emplace_back();
                pos.do_move(m, states.back());
                return &states.back();
            }
        ADD_FAILURE() << "no move " << uci << " in " << pos.fen();
        return nullptr;
    }
    StateInfo* null_move() {
        states.emplace_back();
        pos.do_null_move(states.back());
        return &states.back();
    }
    static std::string move_text(Move m) {
        auto sq = [](Square s) {
            return std::string{char('a' + file_of(s)), char('1' + rank_of(s))};
        };
        std::string text = sq(from_sq(m)) + sq(to_sq(m));
        // The text is indexed by piece type, with the pawn at 1, so a knight, type 2, picks n.
        if (type_of(m) == PROMOTION) text += " pnbrqk"[promotion_type(m)];
        return text;
    }
    static int state_of(const StateInfo* st, Color c) { return st->accumulator.state[c]; }

    static LoadedNetwork* net;
    Position pos;
    // A deque, because the position and the chain of earlier records keep pointers to the
    // elements. Appending to a deque leaves them where they are, while a growing vector would move
    // them.
    std::deque<StateInfo> states;
};

LoadedNetwork* AccumulatorChain::net = nullptr;

TEST_F(AccumulatorChain, SetUpRefreshesOnceThenNeedsNoWork) {
    set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(state_of(pos.state(), WHITE), Eval::NNUE::ACC_INIT);
    const Value first = Eval::NNUE::evaluate(pos);
    EXPECT_EQ(state_of(pos.state(), WHITE), Eval::NNUE::ACC_COMPUTED);
    EXPECT_EQ(state_of(pos.state(), BLACK), Eval::NNUE::ACC_COMPUTED);

    Eval::NNUE::Accumulator before = pos.state()->accumulator;
    EXPECT_EQ(Eval::NNUE::evaluate(pos), first);
    EXPECT_EQ(std::memcmp(&before, &pos.state()->accumulator, sizeof(before)), 0);
    EXPECT_EQ(first, net->reference.evaluate(pos));
}

TEST_F(AccumulatorChain, OwnKingMoveRefreshesOnlyThatPerspective) {
    set("r3k2r/pppq1ppp/2n2n2/4p3/4P3/2N2N2/PPPQ1PPP/R3K2R w KQkq - 0 1");
    Eval::NNUE::evaluate(pos);
    StateInfo* kingMove = play("e1e2");
    // The reply makes the king move an intermediate record, so its state shows which perspectives
    // walked through it.
    play("a8b8");
    Eval::NNUE::evaluate(pos);

    // Black's walk passes through the king move and updates it as the first record; White's
    // stops at its own king and refreshes the current record only.
    EXPECT_EQ(state_of(kingMove, BLACK), Eval::NNUE::ACC_COMPUTED);
    EXPECT_EQ(state_of(kingMove, WHITE), Eval::NNUE::ACC_EMPTY);
    expect_same_accumulator(pos, "king move");
}

TEST_F(AccumulatorChain, CastlingCountsAsAKingMove) {
    set("r3k2r/pppq1ppp/2n2n2/4p3/4P3/2N2N2/PPPQ1PPP/R3K2R w KQkq - 0 1");
    Eval::NNUE::evaluate(pos);
    // Castling is written as the king taking its own rook.
    StateInfo* castle = play("e1h1");
    play("e8a8");
    Eval::NNUE::evaluate(pos);
    EXPECT_EQ(state_of(castle, WHITE), Eval::NNUE::ACC_EMPTY);
    // Black's own castling is the newest move, so its walk stops there and never gets back to
    // White's castling. White's walk does get back, but stops because its own king moved.
    EXPECT_EQ(state_of(castle, BLACK), Eval::NNUE::ACC_EMPTY);
    expect_same_accumulator(pos, "castling");
}

TEST_F(AccumulatorChain, NullMoveCopiesTheAccumulatorAndSwapsTheSide) {
    set("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    Eval::NNUE::evaluate(pos);
    const Eval::NNUE::Accumulator before = pos.state()->accumulator;
    null_move();
    const Value afterNull = Eval::NNUE::evaluate(pos);

    EXPECT_EQ(std::memcmp(before.accumulation, pos.state()->accumulator.accumulation,
                          sizeof(before.accumulation)),
              0);
    Position swapped;
    StateInfo st;
    swapped.set("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 2 3", false, &st,
                nullptr);
    // The sums are the same, so the value can differ from the one before the null move only
    // because the two halves of the input change places.
    EXPECT_EQ(afterNull, Eval::NNUE::evaluate(swapped));
}

TEST_F(AccumulatorChain, TwoPliesUpdateTheIntermediateRecordToo) {
    set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    Eval::NNUE::evaluate(pos);
    StateInfo* middle = play("e2e4");
    StateInfo* last = play("d7d5");
    Eval::NNUE::evaluate(pos);
    for (Color c : {WHITE, BLACK}) {
        EXPECT_EQ(state_of(middle, c), Eval::NNUE::ACC_COMPUTED);
        EXPECT_EQ(state_of(last, c), Eval::NNUE::ACC_COMPUTED);
    }

    // The intermediate record holds its own position's sums.
    pos.undo_move(make_move(SQ_D7, SQ_D5));
    expect_same_accumulator(pos, "intermediate");
}

TEST_F(AccumulatorChain, ExhaustedBudgetRefreshesWithTheSameResult) {
    // Four pieces are left, a budget of two: the quiet move and the king move exhaust it.
    set("4k3/8/8/3r4/8/3R4/3N4/4K3 w - - 0 1");
    Eval::NNUE::evaluate(pos);
    StateInfo* first = play("d3d5");
    play("e8e7");
    play("d2e4");
    // The budget follows from the number of pieces, so the count is checked after the capture. The
    // walk goes back from the newest move: White runs out of budget at the black king move, and
    // Black stops there because its own king moved.
    ASSERT_EQ(popcount(pos.pieces()), 4);
    Eval::NNUE::evaluate(pos);

    // A refresh computes the current record only.
    EXPECT_EQ(state_of(first, WHITE), Eval::NNUE::ACC_EMPTY);
    EXPECT_EQ(state_of(first, BLACK), Eval::NNUE::ACC_EMPTY);
    expect_same_accumulator(pos, "budget");
    EXPECT_EQ(Eval::NNUE::evaluate(pos), net->reference.evaluate(pos));
}

// Each kind of move, evaluated right after it, on every path: they take away and add different
// numbers of rows (none after the other king's moves), or refresh the mover's perspective.
TEST_F(AccumulatorChain, EveryKindOfMoveUpdatesExactlyOnEveryPath) {
    struct Case {
        const char* fen;
        const char* move; // null: a null move
    };
    const char* const castling = "r3k2r/pppq1ppp/2n2n2/4p3/4P3/2N2N2/PPPQ1PPP/R3K2R w KQkq - 0 1";
    const char* const promotions = "r3k3/1P6/8/3pP3/8/8/6p1/4K2R w - d6 0 1";
    // Kings have no rows, so the moves differ in what they change. A quiet move takes away one row
    // and adds one, and a capture takes away two. For Black, e1e2 changes nothing, while e1d2
    // takes away the pawn's row and adds none. White refreshes after each of its king moves.
    const Case cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "g1f3"},
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", "e4d5"},
        {promotions, "e5d6"},
        {promotions, "b7b8q"},
        {promotions, "b7a8n"},
        {castling, "e1h1"},
        {castling, "e1e2"},
        {"4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", "e1d2"},
        {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", nullptr},
    };
    for (Eval::NNUE::SimdPath path : Eval::NNUE::available_simd_paths()) {
        ASSERT_TRUE(Eval::NNUE::use_simd_path(path));
        for (const Case& c : cases) {
            const std::string what = std::string(Eval::NNUE::simd_path_name(path)) + " " +
                                     (c.move ? c.move : "null move") + " in " + c.fen;
            set(c.fen);
            // This first evaluation leaves computed sums in the root record, so the one after the
            // move has something to update from.
            Eval::NNUE::evaluate(pos);
            if (c.move)
                ASSERT_NE(play(c.move), nullptr) << what;
            else
                null_move();
            EXPECT_EQ(Eval::NNUE::evaluate(pos), net->reference.evaluate(pos)) << what;
            expect_same_accumulator(pos, what.c_str());
            // The position still refers to the last record, so set must run before it is used
            // again, as it does at the start of the next case.
            states.clear();
        }
    }
}

TEST_F(AccumulatorChain, PromotionsAndEnPassantUpdateExactly) {
    set("r3k3/1P6/8/3pP3/8/8/6p1/4K2R w - d6 0 1");
    Eval::NNUE::evaluate(pos);
    play("e5d6"); // en passant
    Eval::NNUE::evaluate(pos);
    expect_same_accumulator(pos, "en passant");
    play("g2h1q"); // promotion with capture
    // This king move and the black one after it make both perspectives refresh at the next
    // evaluation, whereas the en passant capture above was checked as an update.
    play("e1d2");
    play("e8f7");
    play("b7a8n"); // underpromotion with capture
    Eval::NNUE::evaluate(pos);
    expect_same_accumulator(pos, "promotions");
    EXPECT_EQ(Eval::NNUE::evaluate(pos), net->reference.evaluate(pos));
}

} // namespace
} // namespace Halvane
