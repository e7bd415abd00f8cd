/*
 * Finds the real tables, holds the registry that the tests probe, and makes random positions for a
 * given material. The generators drop pieces on a plain character board, turn it into a FEN and
 * let legal_fen judge it, starting afresh until one passes. They set up a Position to do so, which
 * is why init_board has to run first. The material names come from the file names in the table
 * directory.
 */
#include "tb_support.h"

#include "tablebases/tbprobe.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "support/board_tables.h"
#include "support/data_dir.h"

namespace Halvane::TbTest {

namespace fs = std::filesystem;

void init_board() { TestSupport::init_board_tables(); }

std::string syzygy_dir() {
    const std::string dir = TestSupport::data_dir() + "/syzygy";
    std::error_code ec;
    // KQvK.rtbw stands for the whole set. The error_code overload makes a file system error count
    // as absent instead of throwing.
    return fs::exists(dir + "/KQvK.rtbw", ec) ? dir : "";
}

const std::vector<std::string>& all_materials() {
    // Built on the first call and kept for the rest of the run, so files added later are not seen.
    static std::vector<std::string> materials = [] {
        std::vector<std::string> found;
        std::string dir = syzygy_dir();
        if (dir.empty()) return found;
        for (const auto& entry : fs::directory_iterator(dir)) {
            std::string name = entry.path().filename().string();
            if (name.size() > 5 && name.substr(name.size() - 5) == ".rtbw")
                found.push_back(name.substr(0, name.size() - 5));
        }
        // Directory order is unspecified. Sorting keeps the positions drawn from a fixed seed the
        // same from run to run.
        std::sort(found.begin(), found.end());
        return found;
    }();
    return materials;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

namespace {

// Indexed as rank * 8 + file, so a1 is 0 and h8 is 63. A space is an empty square, and a dot marks
// one that must stay free.
struct Placement {
    char board[64];
};

char piece_char(char letter, Color c) { return c == WHITE ? letter : char(letter - 'A' + 'a'); }

// Gives up after 1000 draws and returns false, so the caller can start over with an empty board.
bool place(Placement& p, char pc, std::mt19937_64& rng) {
    bool pawn = pc == 'P' || pc == 'p';
    for (int tries = 0; tries < 1000; ++tries) {
        int s = int(rng() % 64);
        // Indices below 8 are the first rank and those from 56 the last, where a pawn cannot
        // stand. A dot is not a space, so reserved squares are refused too.
        if (p.board[s] != ' ' || (pawn && (s < 8 || s >= 56))) continue;
        p.board[s] = pc;
        return true;
    }
    return false;
}

std::string to_fen(const Placement& p, Color stm, const std::string& ep) {
    std::string fen;
    for (int r = 7; r >= 0; --r) {
        int empty = 0;
        for (int f = 0; f < 8; ++f) {
            char c = p.board[r * 8 + f];
            if (c == ' ')
                ++empty;
            else {
                // Empty squares are counted and written before the next piece: a rank with just a
                // king on the c-file becomes 2K5.
                if (empty) fen += char('0' + empty);
                empty = 0;
                fen += c;
            }
        }
        if (empty) fen += char('0' + empty);
        if (r) fen += '/';
    }
    return fen + (stm == WHITE ? " w - " : " b - ") + ep + " 0 1";
}

// Kings apart, the side not to move not in check, and (when asked) the en-passant square kept.
bool legal_fen(const std::string& fen, Color stm, bool wantEp) {
    StateInfo st;
    Position pos;
    std::string error;
    if (!pos.set(fen, false, &st, nullptr, error)) return false;
    if (distance(pos.square<KING>(WHITE), pos.square<KING>(BLACK)) <= 1) return false;
    // If the side to move attacks the other king, the previous move left that king in check.
    if (pos.attackers_to(pos.square<KING>(~stm)) & pos.pieces(stm)) return false;
    // Position can drop an en-passant square that was in the FEN, so its survival is what shows
    // that the capture is there.
    return !wantEp || pos.ep_square() != SQ_NONE;
}

void split_material(const std::string& material, std::string& strong, std::string& weak) {
    size_t v = material.find('v');
    strong = material.substr(0, v);
    weak = material.substr(v + 1);
}

} // namespace

std::string random_fen(const std::string& material, Color strong, Color stm, std::mt19937_64& rng) {
    std::string strongSide, weakSide;
    split_material(material, strongSide, weakSide);

    while (true) {
        Placement p;
        std::fill(std::begin(p.board), std::end(p.board), ' ');
        bool ok = true;
        // Once one piece finds no square, ok stays false and the remaining calls are skipped.
        for (char c : strongSide) ok = ok && place(p, piece_char(c, strong), rng);
        for (char c : weakSide) ok = ok && place(p, piece_char(c, ~strong), rng);

        std::string fen = to_fen(p, stm, "-");
        if (ok && legal_fen(fen, stm, false)) return fen;
    }
}

std::string random_ep_fen(const std::string& material, Color strong, Color stm,
                          std::mt19937_64& rng) {
    std::string strongSide, weakSide;
    split_material(material, strongSide, weakSide);
    if (strongSide.find('P') == std::string::npos || weakSide.find('P') == std::string::npos)
        return "";

    // The side not to move has just made the double step, so its pawn is the one to be taken.
    Color pusher = ~stm;
    int pushedRank = pusher == WHITE ? 3 : 4;
    // Points back towards the pusher's home. A white pawn on e4 is index 28, with 20 (e3) and 12
    // (e2) behind it.
    int behind = pusher == WHITE ? -8 : 8;

    while (true) {
        Placement p;
        std::fill(std::begin(p.board), std::end(p.board), ' ');

        // The pawn that just made its double step, and a pawn beside it to take it.
        int file = int(rng() % 8);
        // The a- and h-files have a neighbour on one side only; elsewhere the side is random.
        int side = file == 0 ? 1 : file == 7 ? -1 : (rng() % 2 ? 1 : -1);
        int pushed = pushedRank * 8 + file;
        p.board[pushed] = piece_char('P', pusher);
        p.board[pushed + side] = piece_char('P', stm);
        // Keep the squares the pawn crossed free.
        p.board[pushed + behind] = '.';
        p.board[pushed + 2 * behind] = '.';

        std::string pusherSide = pusher == strong ? strongSide : weakSide;
        std::string moverSide = pusher == strong ? weakSide : strongSide;
        // One pawn from each side is already on the board, so it must not be placed again.
        pusherSide.erase(pusherSide.find('P'), 1);
        moverSide.erase(moverSide.find('P'), 1);

        bool ok = true;
        for (char c : pusherSide) ok = ok && place(p, piece_char(c, pusher), rng);
        for (char c : moverSide) ok = ok && place(p, piece_char(c, stm), rng);

        // The marks have served their purpose. to_fen would write a dot out as if it were a piece.
        p.board[pushed + behind] = ' ';
        p.board[pushed + 2 * behind] = ' ';

        File epFile = File(file);
        // The square that was jumped over: rank index 3 for White gives 2, so a pawn on e4 yields
        // e3.
        Rank epRank = Rank(pushedRank + (pusher == WHITE ? -1 : 1));
        std::string ep = {char('a' + epFile), char('1' + epRank)};
        std::string fen = to_fen(p, stm, ep);
        if (ok && legal_fen(fen, stm, true)) return fen;
    }
}

bool is_checkmate(const Position& pos) {
    // Having no legal move without being in check is stalemate.
    return pos.checkers() && MoveList<LEGAL>(pos).size() == 0;
}

Tablebases::TBTables& tables() {
    // Created on first use and shared by all callers, so a suite that loads tables has to empty
    // the registry for the next one.
    static const auto registry = std::make_unique<Tablebases::TBTables>();
    return *registry;
}

void WithRealTables::SetUpTestSuite() {
    init_board();
    if (!syzygy_dir().empty()) {
        ::testing::internal::CaptureStdout();
        tables().init(syzygy_dir());
        ::testing::internal::GetCapturedStdout();
    }
}

void WithRealTables::TearDownTestSuite() { tables().init("<empty>"); }

} // namespace Halvane::TbTest
