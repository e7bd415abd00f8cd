/*
 * Checks the match tool's short move text in two ways: against fixed strings for chosen positions,
 * and by reading it back with the board's own SAN parser along pseudo-random games. Each test
 * fills the board tables before it sets up a position, and asks for the text while the move has
 * yet to be played.
 */
#include <gtest/gtest.h>

#include <deque>

#include "board/movegen.h"
#include "board/position.h"
#include "board/san.h"
#include "support/board_tables.h"
#include "tools/match/san.h"
#include "uci/uci.h"

using namespace Halvane;

TEST(MatchSan, WritesEachKindOfMove) {
    TestSupport::init_board_tables();
    struct Case {
        const char* fen;
        const char* move;
        const char* san;
    };
    // With three queens, a4 shares its file with a2 and its rank with c4, so only the whole square
    // will do. In the pinned case the rook on a1 holds the b1 knight to its king, which leaves f1
    // alone able to reach d2.
    const Case cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "g1f3", "Nf3"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e2e4", "e4"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "O-O"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "O-O-O"},
        // Two knights reach d2: the files tell them apart.
        {"4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", "b1d2", "Nbd2"},
        // Two rooks on one file: the ranks do.
        {"4k3/R7/8/8/8/8/8/R3K3 w - - 0 1", "a1a4", "R1a4"},
        // Three queens: neither alone is enough.
        {"7k/8/8/8/Q1Q5/8/Q7/4K3 w - - 0 1", "a4b3", "Qa4b3"},
        // A pinned knight does not need telling apart.
        {"4k3/8/8/8/8/8/8/rN2KN2 w - - 0 1", "f1d2", "Nd2"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "exd6"},
        {"8/4P1k1/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", "e8=Q"},
        {"3r2k1/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8n", "exd8=N"},
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", "Ra8#"},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a8", "Ra8+"},
    };
    for (const auto& c : cases) {
        StateInfo st;
        Position pos;
        pos.set(c.fen, false, &st, nullptr);
        std::string text = c.move;
        const Move m = UCI::to_move(pos, text);
        ASSERT_NE(m, MOVE_NONE) << c.fen << " " << c.move;
        const std::string before = pos.fen();
        EXPECT_EQ(Match::san(pos, m), c.san) << c.fen;
        // Writing must leave the position as it was; a trial move that is not taken back would
        // show up here.
        EXPECT_EQ(pos.fen(), before);
    }
}

// What the match writes, the experience importer must read back: every legal move, along
// random games in both kinds of chess, as the same move.
TEST(MatchSan, EveryMoveWrittenReadsBackAsItself) {
    TestSupport::init_board_tables();
    const std::pair<const char*, bool> starts[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
        {"r3k2r/1P4P1/8/3pP3/8/8/1p4p1/R3K2R w KQkq d6 0 1", false},
        {"7k/8/8/8/Q1Q5/8/Q7/4K3 w - - 0 1", false},
        {"nrk1qrbb/pppp1ppp/4p3/8/5P2/8/PPPPP1PP/NR1KQRBB w KQkq - 0 2", true},
        {"r5kr/8/8/8/8/8/8/RK5R w HAha - 0 1", true},
    };
    uint64_t seed = 0x9E3779B97F4A7C15ULL;
    for (const auto& [fen, chess960] : starts) {
        // Growing a deque at its end leaves its elements in place, so states given to earlier
        // do_move calls stay valid.
        std::deque<StateInfo> states(1);
        Position pos;
        pos.set(fen, chess960, &states.back(), nullptr);
        for (int ply = 0; ply < 120; ++ply) {
            const MoveList<LEGAL> moves(pos);
            // Mate or stalemate ends the game early, which also keeps the modulo below from
            // dividing by zero.
            if (!moves.size()) break;
            for (const auto& m : moves) {
                const std::string written = Match::san(pos, m);
                Move read = MOVE_NONE;
                ASSERT_EQ(SAN::parse(pos, written, read), SAN::Match::Found)
                    << pos.fen() << " " << written;
                ASSERT_EQ(read, m.move) << pos.fen() << " " << written;
            }
            // Unsigned overflow wraps, so the games are the same in every run.
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            states.emplace_back();
            // The high bits choose the move: bit 0 of this generator merely alternates, since
            // multiplier and increment are both odd.
            pos.do_move(moves.begin()[(seed >> 33) % moves.size()], states.back());
        }
    }
}
