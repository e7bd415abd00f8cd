#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "board/bitboard.h"
#include "eval/bitbase.h"
#include "eval/evalcore_support.h"

namespace Halvane {
namespace {

// King and pawn against king solved from the rules of the game alone: successors are the legal
// moves, a promotion wins when the new queen cannot be taken, a capture of the pawn or a
// stalemate draws, and a win is the least fixed point (every win has a finite path to
// promotion). Only pawns on files a to d are solved, as the bitbase covers.
class KpkSolver {
public:
    KpkSolver() {
        for (int stm = WHITE; stm <= BLACK; ++stm)
            for (Square p = SQ_A2; p <= SQ_H7; ++p) {
                if (file_of(p) > FILE_D) continue;
                for (Square wk = SQ_A1; wk <= SQ_H8; ++wk)
                    for (Square bk = SQ_A1; bk <= SQ_H8; ++bk)
                        if (valid(Color(stm), wk, bk, p)) add_state(Color(stm), wk, bk, p);
            }
        solve();
    }

    static bool valid(Color stm, Square wk, Square bk, Square p) {
        return distance(wk, bk) > 1 && wk != p && bk != p &&
               !(stm == WHITE && (pawn_attacks_bb(WHITE, p) & bk));
    }

    bool win(Color stm, Square wk, Square bk, Square p) const {
        int id = slot[id_of(stm, wk, bk, p)];
        return id >= 0 && states[id].win;
    }

    int states_count() const { return int(states.size()); }
    int wins_count() const {
        int n = 0;
        for (const State& s : states) n += s.win;
        return n;
    }

private:
    struct State {
        Color stm;
        bool win = false;
        bool terminalWin = false;  // White promotes safely
        bool terminalDraw = false; // Black takes the pawn
        bool inCheck = false;
        std::vector<int> next; // ids of successor positions
    };

    static int id_of(Color stm, Square wk, Square bk, Square p) {
        return ((int(stm) * 64 + p) * 64 + wk) * 64 + bk;
    }

    void add_state(Color stm, Square wk, Square bk, Square p) {
        if (slot.empty()) slot.assign(2 * 64 * 64 * 64, -1);
        slot[id_of(stm, wk, bk, p)] = int(states.size());
        states.push_back(State());
        State& st = states.back();
        st.stm = stm;
        keys.push_back({wk, bk, p});
    }

    struct Key3 {
        Square wk, bk, p;
    };

    void link() {
        for (size_t i = 0; i < states.size(); ++i) {
            State& st = states[i];
            auto [wk, bk, p] = keys[i];

            if (st.stm == WHITE) {
                for (Square to = SQ_A1; to <= SQ_H8; ++to)
                    if (distance(wk, to) == 1 && to != p && distance(to, bk) > 1)
                        st.next.push_back(slot[id_of(BLACK, to, bk, p)]);

                Square push = p + NORTH;
                if (push != wk && push != bk) {
                    if (rank_of(push) == RANK_8)
                        st.terminalWin |= distance(bk, push) > 1 || distance(wk, push) == 1;
                    else
                        st.next.push_back(slot[id_of(BLACK, wk, bk, push)]);

                    Square twice = push + NORTH;
                    if (rank_of(p) == RANK_2 && twice != wk && twice != bk)
                        st.next.push_back(slot[id_of(BLACK, wk, bk, twice)]);
                }
            } else {
                st.inCheck = pawn_attacks_bb(WHITE, p) & bk;
                for (Square to = SQ_A1; to <= SQ_H8; ++to) {
                    if (distance(bk, to) != 1 || distance(to, wk) <= 1 ||
                        (pawn_attacks_bb(WHITE, p) & to))
                        continue;
                    if (to == p)
                        st.terminalDraw = true;
                    else
                        st.next.push_back(slot[id_of(WHITE, wk, to, p)]);
                }
            }
            for (int n : st.next) EXPECT_GE(n, 0) << "a legal move led outside the solved set";
        }
    }

    void solve() {
        link();
        for (bool changed = true; changed;) {
            changed = false;
            for (State& st : states) {
                if (st.win) continue;
                bool w;
                if (st.stm == WHITE) {
                    w = st.terminalWin;
                    for (int n : st.next) w = w || states[n].win;
                } else if (st.next.empty() && !st.terminalDraw) {
                    w = st.inCheck; // checkmate, or stalemate
                } else {
                    w = !st.terminalDraw;
                    for (int n : st.next) w = w && states[n].win;
                }
                if (w) changed = st.win = true;
            }
        }
    }

    std::vector<int> slot;
    std::vector<State> states;
    std::vector<Key3> keys;
};

TEST(Bitbase, AgreesWithIndependentSolutionEverywhere) {
    TestSupport::init_evalcore();
    static const KpkSolver solver;

    int checked = 0, mismatches = 0;
    for (Color stm : {WHITE, BLACK})
        for (Square p = SQ_A2; p <= SQ_H7; ++p) {
            if (file_of(p) > FILE_D) continue;
            for (Square wk = SQ_A1; wk <= SQ_H8; ++wk)
                for (Square bk = SQ_A1; bk <= SQ_H8; ++bk) {
                    bool expected = solver.win(stm, wk, bk, p);
                    bool actual = Bitbases::lookup(wk, p, bk, stm);
                    if (actual != expected && ++mismatches <= 10)
                        ADD_FAILURE() << "wk " << int(wk) << " bk " << int(bk) << " p " << int(p)
                                      << " stm " << int(stm) << ": bitbase " << actual;
                    if (!KpkSolver::valid(stm, wk, bk, p)) {
                        EXPECT_FALSE(actual) << "an impossible position is marked won";
                    }
                    ++checked;
                }
        }
    EXPECT_EQ(checked, 196608);
    EXPECT_EQ(mismatches, 0);
    // Sanity of the test itself: most positions are won, a sizeable share is drawn.
    EXPECT_GT(solver.wins_count(), solver.states_count() / 2);
    EXPECT_LT(solver.wins_count(), solver.states_count() * 9 / 10);
}

struct KpkCase {
    Square wk, p, bk;
    Color stm;
    bool won;
    const char* why;
};

TEST(Bitbase, ClassicPositions) {
    TestSupport::init_evalcore();
    const KpkCase cases[] = {
        // Rook pawns: the defender in the corner cannot be driven out.
        {SQ_B5, SQ_A5, SQ_A8, WHITE, false, "rook pawn, king in the corner"},
        {SQ_B6, SQ_A6, SQ_A8, BLACK, false, "rook pawn, king in the corner"},
        {SQ_C8, SQ_A6, SQ_A8, WHITE, false, "rook pawn, the defender is stalemated"},
        {SQ_B6, SQ_A5, SQ_C8, WHITE, false, "rook pawn, king reaches b8"},
        // The king on the sixth in front of its pawn wins with either side to move.
        {SQ_D6, SQ_D5, SQ_D8, WHITE, true, "king on the sixth ahead of the pawn"},
        {SQ_D6, SQ_D5, SQ_D8, BLACK, true, "king on the sixth ahead of the pawn"},
        // One rank ahead of the pawn: the opposition decides.
        {SQ_D5, SQ_D4, SQ_D7, WHITE, false, "defender has the opposition"},
        {SQ_D5, SQ_D4, SQ_D7, BLACK, true, "attacker has the opposition"},
        // Two ranks ahead of the pawn wins whoever moves.
        {SQ_D5, SQ_D3, SQ_D7, WHITE, true, "king two ranks ahead"},
        {SQ_D5, SQ_D3, SQ_D7, BLACK, true, "king two ranks ahead"},
        // Pawn on the seventh with the defender on the queening square.
        {SQ_D6, SQ_D7, SQ_D8, BLACK, false, "stalemate"},
        {SQ_C7, SQ_D6, SQ_E8, WHITE, true, "the king covers the queening path"},
        // The defender in front of the pawn with the opposition on the back ranks.
        {SQ_D1, SQ_D2, SQ_D8, WHITE, true, "the king reaches a key square first"},
        // The rule of the square.
        {SQ_H1, SQ_A4, SQ_F4, WHITE, true, "pawn outruns the king"},
        {SQ_H1, SQ_A4, SQ_E5, BLACK, false, "king steps into the square"},
        {SQ_H1, SQ_B2, SQ_H5, WHITE, true, "double step escapes the square"},
        {SQ_H1, SQ_B3, SQ_G5, WHITE, false, "the king steps into the square"},
        // A lost pawn.
        {SQ_H1, SQ_C4, SQ_C5, BLACK, false, "the king takes the pawn"},
    };
    for (const KpkCase& c : cases)
        EXPECT_EQ(Bitbases::lookup(c.wk, c.p, c.bk, c.stm), c.won) << c.why;
}

} // namespace
} // namespace Halvane
