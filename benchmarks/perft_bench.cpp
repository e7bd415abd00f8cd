// Times perft from the start position: leaf nodes per second on one core.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "board/bitboard.h"
#include "board/perft.h"
#include "board/position.h"
#include "eval/context.h"
#include "eval/psqt.h"

using namespace Halvane;

int main(int argc, char* argv[]) {
    const int depth = argc > 1 ? std::atoi(argv[1]) : 6;
    // A FEN can only be given after a depth, as the second argument.
    const std::string fen =
        argc > 2 ? argv[2] : "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

    PSQT::init();
    Bitboards::init();
    Position::init();

    auto context = std::make_unique<Eval::Context>();
    StateInfo st;
    Position pos;
    std::string error;
    // The text may come from the command line, so this uses the form of set that reports an error
    // instead of assuming a valid position.
    if (!pos.set(fen, false, &st, context.get(), error)) {
        std::fprintf(stderr, "Invalid FEN: %s\n", error.c_str());
        return 1;
    }

    // Table set-up and FEN parsing are done by now, so only the perft call lies between the two
    // clock readings.
    const auto start = std::chrono::steady_clock::now();
    const uint64_t nodes = perft<false>(pos, depth);
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);

    std::printf("perft %d: %llu leaf nodes in %.3f s, %.1f million leaf nodes per second\n", depth,
                (unsigned long long)nodes, elapsed.count(), nodes / elapsed.count() / 1e6);
    return 0;
}
