// Times book look-ups: the key search alone over every key of a book, and whole probes (key,
// search, move conversion and draw check) along the book's own lines.
//
// Usage: book_probe <book.bin>

#include <chrono>
#include <cstdio>
#include <deque>
#include <iostream>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "book/polybook.h"
#include "book/polyglot_key.h"
#include "eval/psqt.h"

using namespace Halvane;

namespace {

using Clock = std::chrono::steady_clock;

double nanoseconds_per(Clock::time_point start, long count) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " <book.bin>\n";
        return 1;
    }
    PSQT::init();
    Bitboards::init();
    Position::init();

    PolyBook book;
    book.init(argv[1]);
    if (!book.is_enabled()) return 1;

    const int rounds = 20;
    long found = 0;
    auto start = Clock::now();
    for (int r = 0; r < rounds; ++r)
        for (int i = 0; i < book.entry_count(); ++i)
            found += book.find_first_key(book.entry(i).key) > 0;
    const double lookup = nanoseconds_per(start, long(rounds) * book.entry_count());

    // Best-move lines from the start position, replayed many times.
    const int games = 2000;
    long probes = 0, hits = 0;
    start = Clock::now();
    for (int g = 0; g < games; ++g) {
        std::deque<StateInfo> states(1);
        Position pos;
        pos.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &states.back(),
                nullptr);
        for (int ply = 0; ply < 40; ++ply) {
            const Move m = book.probe(pos, g % 2 == 0);
            ++probes;
            if (m == MOVE_NONE) break;
            ++hits;
            states.emplace_back();
            pos.do_move(m, states.back());
        }
    }
    const double probe = nanoseconds_per(start, probes);

    std::printf("entries %d, key look-ups %ld: %.1f ns each\n", book.entry_count(), found, lookup);
    std::printf("probes %ld (%ld hits): %.1f ns each, including key, move and draw check\n", probes,
                hits, probe);
    return 0;
}
