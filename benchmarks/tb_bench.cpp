// Times tablebase probes on random 4-piece positions, after every table has been used once.
// Usage: tb_bench [syzygy directory] (default: $ORVEK_DATA_DIR/syzygy or ../shared/data/syzygy)

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "tablebases/tables.h"
#include "tablebases/tbprobe.h"

using namespace Halvane;

namespace {

// Each entry names four pieces, one side before the v and the other after it. The sampling loop in
// main takes its index modulo 30, so that number must change with this list.
const char* const Materials[] = {
    "KQQvK", "KQRvK", "KQBvK", "KQNvK", "KQPvK", "KRRvK", "KRBvK", "KRNvK", "KRPvK", "KBBvK",
    "KBNvK", "KBPvK", "KNNvK", "KNPvK", "KPPvK", "KQvKQ", "KQvKR", "KQvKB", "KQvKN", "KQvKP",
    "KRvKR", "KRvKB", "KRvKN", "KRvKP", "KBvKB", "KBvKN", "KBvKP", "KNvKN", "KNvKP", "KPvKP"};

// The position is given the address of the record beside it, so a sample must stay where it is
// once it has been set.
struct Sample {
    StateInfo st;
    Position pos;
};

// Random placement until the side not to move is out of check.
bool set_random(Sample& s, const std::string& material, std::mt19937_64& rng) {
    char board[64];
    std::fill(board, board + 64, ' ');
    // Decides which colour gets the pieces before the v, so both colours play the stronger side:
    // KQPvK can become a black king, queen and pawn against a white king.
    bool whiteFirst = rng() % 2;
    bool second = false;
    for (char c : material) {
        if (c == 'v') {
            second = true;
            continue;
        }
        bool white = whiteFirst != second;
        int sq;
        // Draws again while the square is taken or a pawn would stand on the first or last rank,
        // squares 0 to 7 and 56 to 63.
        do sq = int(rng() % 64);
        while (board[sq] != ' ' || (c == 'P' && (sq < 8 || sq >= 56)));
        board[sq] = white ? c : char(c - 'A' + 'a');
    }

    std::string fen;
    // FEN starts at the eighth rank. Each empty square is written as its own 1, so an empty rank
    // reads 11111111 rather than 8.
    for (int r = 7; r >= 0; --r) {
        for (int f = 0; f < 8; ++f) fen += board[r * 8 + f] == ' ' ? '1' : board[r * 8 + f];
        fen += r ? "/" : "";
    }
    Color stm = Color(rng() % 2);
    fen += stm == WHITE ? " w - - 0 1" : " b - - 0 1";

    std::string error;
    if (!s.pos.set(fen, false, &s.st, nullptr, error)) return false;
    // Rejects a position where the side to move could capture the king, or where the kings touch.
    // This is a single attempt; the caller repeats it until one succeeds.
    return !(s.pos.attackers_to(s.pos.square<KING>(~stm)) & s.pos.pieces(stm)) &&
           distance(s.pos.square<KING>(WHITE), s.pos.square<KING>(BLACK)) > 1;
}

template <typename Probe>
double ns_per_probe(std::vector<Sample>& samples, int rounds, Probe probe) {
    auto start = std::chrono::steady_clock::now();
    long sink = 0;
    for (int r = 0; r < rounds; ++r)
        for (Sample& s : samples) sink += probe(s.pos);
    auto end = std::chrono::steady_clock::now();
    // Makes the output depend on the sum, so the compiler has to keep the probes.
    if (sink == 42) std::cout << "";
    return std::chrono::duration<double, std::nano>(end - start).count() /
           (double(rounds) * double(samples.size()));
}

} // namespace

int main(int argc, char** argv) {
    Bitboards::init();
    Position::init();

    const char* env = std::getenv("ORVEK_DATA_DIR");
    std::string dir = argc > 1 ? argv[1]
                      : env    ? std::string(env) + "/syzygy"
                               : std::string("../shared/data/syzygy");
    auto tables = std::make_unique<Tablebases::TBTables>();
    tables->init(dir);
    // The samples all have four pieces, so smaller tables could not answer them.
    if (tables->max_cardinality() < 4) {
        std::cerr << "No 4-piece tables in " << dir << std::endl;
        return 1;
    }

    constexpr int Count = 20000;
    std::mt19937_64 rng(2024);
    // Created at full size so the samples never move. Going round the materials gives each 666
    // positions, and the first 20 one more.
    std::vector<Sample> samples(Count);
    for (int i = 0; i < Count; ++i)
        while (!set_random(samples[i], Materials[i % 30], rng)) {
        }

    Tablebases::ProbeState state;
    auto wdl = [&](Position& pos) { return long(Tablebases::probe_wdl(*tables, pos, &state)); };
    auto dtz = [&](Position& pos) { return long(Tablebases::probe_dtz(*tables, pos, &state)); };

    // First use maps every table.
    ns_per_probe(samples, 1, wdl);
    // DTZ tables are files separate from the WDL ones, so they need a first pass of their own.
    ns_per_probe(samples, 1, dtz);

    std::cout << "positions " << Count << " (4 pieces, 30 materials)\n";
    std::cout << "WDL probe: " << ns_per_probe(samples, 10, wdl) << " ns\n";
    // Fewer rounds than for WDL, but the figure is per probe, so the two compare directly.
    std::cout << "DTZ probe: " << ns_per_probe(samples, 3, dtz) << " ns\n";
    return 0;
}
