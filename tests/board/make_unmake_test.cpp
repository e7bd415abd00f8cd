/*
 * Checks that making and unmaking moves keeps a position exact. One test walks whole move trees:
 * at each node it cross-checks the move generators, makes each legal move, compares the updated
 * state with a fresh set-up from FEN, and after the undo compares raw bytes with a snapshot taken
 * before. Another plays long random games and recomputes the repetition field from a list of
 * earlier keys. The helpers report failures through gtest, and the callers look at the failure
 * flag to stop before one error repeats through the tree. Board tables must be filled before a
 * position is set up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/prng.h"
#include "eval/context.h"
#include "support/board_tables.h"

namespace Halvane {
namespace {

class MakeUnmakeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestSupport::init_board_tables(); }
};

// A byte copy of a position and of its current state, used just for comparing and not as a working
// position. Pointers inside are compared as addresses and padding counts too, so both snapshots
// must come from the same Position object with the same state current.
struct Snapshot {
    unsigned char position[sizeof(Position)];
    unsigned char state[sizeof(StateInfo)];

    explicit Snapshot(const Position& pos) {
        std::memcpy(position, static_cast<const void*>(&pos), sizeof(Position));
        std::memcpy(state, static_cast<const void*>(pos.state()), sizeof(StateInfo));
    }

    bool operator==(const Snapshot& o) const {
        return !std::memcmp(position, o.position, sizeof(position)) &&
               !std::memcmp(state, o.state, sizeof(state));
    }
};

// Sorting lets lists from different generators be compared whatever order they were produced in.
// Duplicates are kept, so a move generated twice still shows up as a difference.
std::vector<Move> moves_of(const ExtMove* begin, const ExtMove* end) {
    std::vector<Move> moves;
    for (const ExtMove* m = begin; m != end; ++m) moves.push_back(m->move);
    std::sort(moves.begin(), moves.end());
    return moves;
}

// The generator writes into the array and returns the end of what it wrote, so the array needs
// room for the largest possible list.
template <GenType T>
std::vector<Move> generated(const Position& pos) {
    ExtMove list[MaxMoves];
    return moves_of(list, generate<T>(pos, list));
}

// The incremental state after a move must equal what a fresh set-up of the same FEN computes.
void expect_same_as_fresh_setup(const Position& pos) {
    Position fresh;
    StateInfo st;
    std::string error;
    // The Chess960 flag has to be carried over with the FEN, since it is a separate argument of
    // set. A failed ASSERT leaves just this helper; the caller sees it through the failure flag.
    ASSERT_TRUE(fresh.set(pos.fen(), pos.is_chess960(), &st, nullptr, error)) << error;
    EXPECT_EQ(fresh.key(), pos.key()) << pos.fen();
    EXPECT_EQ(fresh.pawn_key(), pos.pawn_key()) << pos.fen();
    EXPECT_EQ(fresh.material_key(), pos.material_key()) << pos.fen();
    EXPECT_EQ(fresh.psq_score(), pos.psq_score()) << pos.fen();
    EXPECT_EQ(fresh.non_pawn_material(WHITE), pos.non_pawn_material(WHITE));
    EXPECT_EQ(fresh.non_pawn_material(BLACK), pos.non_pawn_material(BLACK));
    EXPECT_EQ(fresh.checkers(), pos.checkers()) << pos.fen();
    EXPECT_EQ(fresh.ep_square(), pos.ep_square()) << pos.fen();
    EXPECT_EQ(fresh.castling_rights(WHITE), pos.castling_rights(WHITE));
    EXPECT_EQ(fresh.castling_rights(BLACK), pos.castling_rights(BLACK));
}

// The changed-pieces record, applied to the board before the move, gives the board after it.
void expect_dirty_pieces_describe_the_move(const Piece (&before)[SQUARE_NB], const Position& pos) {
    const DirtyPiece& dp = pos.state()->dirtyPiece;
    // An entry holds one piece, so a plain move needs one entry, and a capture or a castling two.
    // A promotion that captures needs three: the pawn leaves, the new piece appears and the victim
    // leaves.
    ASSERT_GE(dp.dirty_num, 1);
    ASSERT_LE(dp.dirty_num, 3);

    Piece board[SQUARE_NB];
    std::copy(std::begin(before), std::end(before), board);
    // The from squares are cleared in a first pass and the to squares filled in a second, because
    // they can overlap. With a Chess960 king on f1 and rook on g1, castling swaps them: in a
    // single pass the king would be put on g1 and then wiped when the rook's from square is
    // cleared. SQ_NONE marks a piece that appears or leaves the board.
    for (int i = 0; i < dp.dirty_num; ++i)
        if (dp.from[i] != SQ_NONE) {
            EXPECT_EQ(board[dp.from[i]], dp.piece[i]);
            board[dp.from[i]] = NO_PIECE;
        }
    for (int i = 0; i < dp.dirty_num; ++i)
        if (dp.to[i] != SQ_NONE) board[dp.to[i]] = dp.piece[i];

    for (Square s = SQ_A1; s <= SQ_H8; ++s) EXPECT_EQ(board[s], pos.piece_on(s)) << pos.fen();
}

// Generation kinds must partition and agree with each other.
void expect_generation_kinds_agree(const Position& pos) {
    // In check just the evasions are looked at. The generator may list moves that leave the king
    // attacked, so those are dropped with legal before pseudo_legal is asked.
    if (pos.checkers()) {
        for (Move m : generated<EVASIONS>(pos))
            if (pos.legal(m)) {
                EXPECT_TRUE(pos.pseudo_legal(m)) << pos.fen() << " " << move_text(m, true);
            }
        return;
    }

    // Captures and quiets joined must give the non-evasions exactly: a move missing from both
    // lists, or present in both, makes the sorted vectors differ.
    std::vector<Move> parts = generated<CAPTURES>(pos);
    const std::vector<Move> quiets = generated<QUIETS>(pos);
    parts.insert(parts.end(), quiets.begin(), quiets.end());
    std::sort(parts.begin(), parts.end());
    EXPECT_EQ(parts, generated<NON_EVASIONS>(pos)) << pos.fen();

    // A promotion is accepted here even when it takes nothing.
    for (Move m : generated<CAPTURES>(pos))
        EXPECT_TRUE(pos.capture(m) || promotion_type(m) == QUEEN || type_of(m) == PROMOTION);

    // The quiets are already sorted, and filtering keeps their order, so the result can be
    // compared directly with the sorted list of quiet checks. Promotions are left out on this
    // side.
    std::vector<Move> checks;
    for (Move m : quiets)
        if (type_of(m) != PROMOTION && pos.gives_check(m)) checks.push_back(m);
    EXPECT_EQ(checks, generated<QUIET_CHECKS>(pos)) << pos.fen();

    for (Move m : generated<NON_EVASIONS>(pos)) EXPECT_TRUE(pos.pseudo_legal(m)) << pos.fen();
}

// pseudo_legal plus legal accepts exactly the legal moves among arbitrary codes.
void expect_pseudo_legal_filters_codes(const Position& pos, const std::vector<Move>& others) {
    // Codes are tried whether or not they make sense on this board, as a move remembered from
    // another position might not. The loop covers the 4096 lowest codes, and the list passed in
    // adds castling, en-passant and promotion moves met elsewhere in the walk.
    const MoveList<LEGAL> legal(pos);
    auto accepted = [&](Move m) { return pos.pseudo_legal(m) && pos.legal(m); };

    for (Move m : others) EXPECT_EQ(accepted(m), legal.contains(m)) << move_text(m, true);

    for (int code = 0; code < 4096; ++code)
        EXPECT_EQ(accepted(Move(code)), legal.contains(Move(code)))
            << pos.fen() << " " << move_text(Move(code), true);
}

// Checks one node, then goes through its legal moves: record the old state, make the move,
// compare, recurse, undo, compare again. The position must come back unchanged from each
// recursion, as the remaining moves of the list are made on it.
void walk(Position& pos, int depth, std::vector<Move>& seenSpecial) {
    const MoveList<LEGAL> legal(pos);
    expect_generation_kinds_agree(pos);
    // Trying thousands of codes is costly, so the nodes at depth 1, the most numerous ones, are
    // left out.
    if (depth >= 2) expect_pseudo_legal_filters_codes(pos, seenSpecial);
    if (::testing::Test::HasFailure()) return;

    for (const ExtMove& m : legal) {
        // Filled during the walk and capped at 200 moves, as each of them is tried again at the
        // deeper nodes.
        if (type_of(m) != NORMAL && seenSpecial.size() < 200) seenSpecial.push_back(m);

        const Snapshot before(pos);
        Piece board[SQUARE_NB];
        for (Square s = SQ_A1; s <= SQ_H8; ++s) board[s] = pos.piece_on(s);
        // Has to be worked out before the move. In en passant the to square is empty and the
        // victim is a pawn of the other side; in castling the to square holds the mover's own
        // rook, which is not a capture.
        const Piece victim = type_of(m.move) == EN_PASSANT ? make_piece(~pos.side_to_move(), PAWN)
                             : type_of(m.move) == CASTLING ? NO_PIECE
                                                           : pos.piece_on(to_sq(m));
        // The answer is handed to do_move as a fact and afterwards compared with the checkers
        // found on the board, so a wrong prediction shows up here.
        const bool checks = pos.gives_check(m);

        StateInfo st;
        pos.do_move(m, st, checks);

        EXPECT_EQ(checks, bool(pos.checkers())) << pos.fen() << " " << move_text(m, true);
        EXPECT_EQ(pos.captured_piece(), victim);
        EXPECT_EQ(pos.state()->accumulator.state[WHITE], 0);
        EXPECT_EQ(pos.state()->accumulator.state[BLACK], 0);
        std::string failure;
        EXPECT_TRUE(pos.pos_is_ok(&failure)) << failure << " " << pos.fen();
        expect_same_as_fresh_setup(pos);
        expect_dirty_pieces_describe_the_move(board, pos);

        if (depth > 1) walk(pos, depth - 1, seenSpecial);

        pos.undo_move(m);
        EXPECT_TRUE(Snapshot(pos) == before)
            << "after " << move_text(m, true) << " in " << pos.fen();
        if (::testing::Test::HasFailure()) return;
    }

    // A null move is tried just when the side to move is not in check, since passing would leave
    // its king attacked.
    if (!pos.checkers()) {
        const Snapshot before(pos);
        const Key key = pos.key();
        const Square ep = pos.ep_square();
        StateInfo st;
        pos.do_null_move(st);
        // Passing flips the side and drops a pending en-passant file from the key. With no
        // en-passant square the difference is Zobrist::side alone.
        EXPECT_EQ(pos.key(),
                  key ^ Zobrist::side ^ (ep == SQ_NONE ? 0 : Zobrist::enpassant[file_of(ep)]));
        EXPECT_EQ(pos.state()->dirtyPiece.dirty_num, 0);
        EXPECT_EQ(pos.state()->dirtyPiece.piece[0], NO_PIECE);
        EXPECT_EQ(pos.state()->pliesFromNull, 0);
        EXPECT_TRUE(pos.pos_is_ok());
        pos.undo_null_move();
        EXPECT_TRUE(Snapshot(pos) == before);
    }
}

struct TreeCase {
    const char* fen;
    bool chess960;
    int depth;
};

TEST_F(MakeUnmakeTest, WholeTreesRestoreEveryFieldAndMatchFreshSetUp) {
    const TreeCase cases[] = {
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10", false, 2},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false, 3},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false, 4},
        {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false, 2},
        {"4k3/1p6/8/K1P4r/8/8/8/8 b - - 0 1", false, 3},
        {"1r2k1r1/8/8/8/8/8/8/R3K2R w ABgb - 0 1", true, 3},
        {"rk2r3/pppbnppp/3p2n1/P2Pp3/4P2q/R5NP/1PP2PP1/1KNQ1BR1 b Aea - 0 1", true, 2},
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true, 2},
    };
    // Shared by the cases, so special moves collected in one position are also tried as foreign
    // codes in the later ones.
    std::vector<Move> special;
    for (const TreeCase& c : cases) {
        Position pos;
        StateInfo st;
        auto context = std::make_unique<Eval::Context>();
        std::string error;
        ASSERT_TRUE(pos.set(c.fen, c.chess960, &st, context.get(), error)) << error;
        EXPECT_EQ(st.accumulator.state[WHITE], 2);
        EXPECT_EQ(st.accumulator.state[BLACK], 2);
        walk(pos, c.depth, special);
        if (HasFailure()) return;
    }
}

// Nodes are the search's business: making moves leaves the owner's counter alone.
TEST_F(MakeUnmakeTest, MovesDoNotCountNodes) {
    Position pos;
    StateInfo st, st1, st2;
    auto context = std::make_unique<Eval::Context>();
    pos.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &st, context.get());
    // Moves are undone in the reverse order of making them, each with its own state object.
    pos.do_move(make_move(SQ_E2, SQ_E4), st1);
    pos.do_null_move(st2);
    pos.undo_null_move();
    pos.undo_move(make_move(SQ_E2, SQ_E4));
    EXPECT_EQ(context->nodes.load(), 0u);
}

// Random games with a taste for shuffling back and forth, so that repetitions happen; every
// ply the repetition field is compared with a search through the earlier keys.
TEST_F(MakeUnmakeTest, RandomGamesKeepIncrementalStateExact) {
    const char* const starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
        "rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w CAca - 0 1",
    };
    // The fixed seed gives the same games on each run. Games 2, 5, 8 and so on use the third
    // start, the one with Chess960 castling letters.
    PRNG rng(7);
    for (int game = 0; game < 60; ++game) {
        const bool chess960 = game % 3 == 2;
        Position pos;
        std::deque<StateInfo> states(1);
        pos.set(starts[game % 3], chess960, &states.back(), nullptr);
        // Both lists start with the root at index 0, so an index is the number of plies played
        // since the start.
        std::vector<Key> keys{pos.key()};
        std::vector<int> repetitions{0};
        std::vector<Move> played;

        for (int ply = 0; ply < 160; ++ply) {
            const MoveList<LEGAL> legal(pos);
            if (!legal.size()) break;

            Move m = legal.begin()[rng.rand<uint64_t>() % legal.size()];
            if (played.size() >= 2 && rng.rand<uint64_t>() % 2) {
                // The move two back in the list is this side's own previous one. Taking it back
                // about half of the time when it is legal brings earlier positions round again;
                // castling, promotions and en passant have no such reverse.
                const Move back = reverse_move(played[played.size() - 2]);
                if (type_of(played[played.size() - 2]) == NORMAL && legal.contains(back)) m = back;
            }

            states.emplace_back();
            pos.do_move(m, states.back());
            played.push_back(m);
            keys.push_back(pos.key());

            const StateInfo* s = pos.state();
            int expected = 0;
            // A position from before the last capture, pawn move or null move cannot come back, so
            // the search ends there.
            const int end = std::min(s->rule50, s->pliesFromNull);
            // The same side is to move at even distances, and the quickest return takes four
            // plies: both sides go out and back. The result for the current ply is not stored yet,
            // so repetitions is one shorter than keys: after four plies with i = 4, keys[5 - 1 -
            // 4] and repetitions[4 - 4] both mean the root.
            for (int i = 4; i <= end; i += 2)
                if (keys[keys.size() - 1 - i] == pos.key()) {
                    // The distance turns negative when the earlier position was itself a
                    // repetition. Shuffling knights from the start gives 4 at ply 4 and -4 at ply
                    // 8, the third occurrence.
                    expected = repetitions[repetitions.size() - i] ? -i : i;
                    break;
                }
            repetitions.push_back(s->repetition);
            ASSERT_EQ(s->repetition, expected) << pos.fen();
            ASSERT_TRUE(pos.pos_is_ok()) << pos.fen();
            expect_same_as_fresh_setup(pos);
            if (HasFailure()) return;
        }
    }
}

} // namespace
} // namespace Halvane
