/*
 * Supplies the evaluation tests with positions and FEN strings. Piece placements go into an array
 * of one letter per square, which is turned into text and, for random material, handed to
 * Position::set to be accepted or refused. Other helpers rewrite an existing FEN or play random
 * legal moves from fixed starts. Whatever sets up a Position runs the one-time table setup first;
 * the purely textual helpers do without it.
 */
#include "eval/evalcore_support.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "board/movegen.h"
#include "eval/bitbase.h"
#include "eval/endgame.h"
#include "support/board_tables.h"

namespace Halvane::TestSupport {

void init_evalcore() {
    static std::once_flag once;
    std::call_once(once, [] {
        init_board_tables();
        Bitbases::init();
        Endgames::init();
    });
}

// One context shared by every caller and never deleted, so it stays valid through static
// destruction at exit.
Eval::Context& test_thread() {
    static Eval::Context* thread = new Eval::Context();
    return *thread;
}

TestPosition::TestPosition(const std::string& fen, Eval::Context& owner) {
    init_evalcore();
    std::string error;
    if (!pos->set(fen, false, st.get(), &owner, error)) {
        ADD_FAILURE() << "refused test position " << fen << ": " << error;
        // Carry on with a sound position rather than an uninitialised one.
        pos->set("4k3/8/8/8/8/8/8/4K3 w - - 0 1", false, st.get(), &owner);
    }
}

std::string flipped_fen(const std::string& fen) {
    StateInfo st;
    Position pos;
    init_evalcore();
    pos.set(fen, false, &st, nullptr);
    pos.flip();
    return pos.fen();
}

// Works on the text alone: the castling and en passant fields are copied as they stand, so pass
// positions that have neither.
std::string file_mirrored_fen(const std::string& fen) {
    std::istringstream in(fen);
    std::string board, rest;
    in >> board;
    std::getline(in, rest);

    std::string out, rank;
    // The added slash flushes the last rank. Empty runs are single digits, so reversing characters
    // is enough: "4k3" becomes "3k4".
    for (char c : board + "/") {
        if (c != '/') {
            rank += c;
            continue;
        }
        std::reverse(rank.begin(), rank.end());
        out += (out.empty() ? "" : "/") + rank;
        rank.clear();
    }
    return out + rest;
}

namespace {

char piece_char(char letter, Color c) {
    return c == WHITE ? char(std::toupper(letter)) : char(std::tolower(letter));
}

// A zero entry is an empty square. A king alone on e1 gives "4K3": four empties are written before
// it and three at the end of the rank.
std::string board_fen(const char (&board)[SQUARE_NB]) {
    std::string fen;
    for (int r = RANK_8; r >= RANK_1; --r) {
        int empty = 0;
        for (int f = FILE_A; f <= FILE_H; ++f) {
            char c = board[make_square(File(f), Rank(r))];
            if (!c) {
                ++empty;
                continue;
            }
            if (empty) fen += char('0' + empty);
            empty = 0;
            fen += c;
        }
        if (empty) fen += char('0' + empty);
        if (r > RANK_1) fen += '/';
    }
    return fen;
}

} // namespace

std::string fen_from(const std::vector<std::pair<char, Square>>& pieces, Color stm) {
    char board[SQUARE_NB] = {};
    for (auto [letter, s] : pieces) board[s] = letter;
    return board_fen(board) + (stm == WHITE ? " w" : " b") + " - - 0 1";
}

std::string random_fen(const std::string& code, Color strong, std::mt19937& rng) {
    init_evalcore();
    // The second king starts the weak side: in "KRPKB" it is at index 3, so K, R and P are strong,
    // K and B weak.
    size_t weakStart = code.find('K', 1);

    for (;;) {
        char board[SQUARE_NB] = {};
        bool placed = true;

        for (size_t i = 0; i < code.size() && placed; ++i) {
            Color c = i < weakStart ? strong : ~strong;
            bool pawn = code[i] == 'P';
            int tries = 0;
            Square s;
            do {
                s = Square(rng() % 64);
            } while ((board[s] || (pawn && (rank_of(s) == RANK_1 || rank_of(s) == RANK_8))) &&
                     ++tries < 100);
            // An occupied square here means the tries ran out; overwriting it does no harm, as the
            // whole board is then discarded.
            placed = !board[s];
            board[s] = piece_char(code[i], c);
        }
        if (!placed) continue;

        Color stm = Color(rng() % 2);
        std::string fen = board_fen(board) + (stm == WHITE ? " w" : " b") + " - - 0 1";

        // Touching kings and the side not to move in check are refused here.
        StateInfo st;
        Position pos;
        std::string error;
        if (pos.set(fen, false, &st, nullptr, error)) return fen;
    }
}

std::vector<std::string> sample_fens(int count, unsigned seed) {
    init_evalcore();
    static const char* starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "2r3k1/5pp1/p3p2p/1p1bP3/3P4/P1R2N2/1P3PPP/6K1 b - - 0 28",
    };

    std::mt19937 rng(seed);
    std::vector<std::string> fens;

    while (int(fens.size()) < count) {
        // A deque keeps references to its elements valid as it grows at the end; a vector could
        // move the states pos was given.
        std::deque<StateInfo> states(1);
        Position pos;
        pos.set(starts[rng() % std::size(starts)], false, &states.back(), nullptr);

        for (int ply = 0; ply < 120 && int(fens.size()) < count; ++ply) {
            MoveList<LEGAL> moves(pos);
            if (!moves.size()) break;

            Move m = *(moves.begin() + rng() % moves.size());
            states.emplace_back();
            pos.do_move(m, states.back());
            // Positions in check are left out of the sample, but the game plays on through them.
            if (!pos.checkers()) fens.push_back(pos.fen());
        }
    }
    return fens;
}

} // namespace Halvane::TestSupport
