/*
 * Prepares start positions in two stages. init reads the settings, turns the FEN file or the
 * default start into a list of bases, and checks that the book has a move for at least one of
 * them. pick then draws a base, follows the book by weight, adds random legal moves and hands back
 * the FEN if the game can go on. init must have succeeded before pick is called, since pick
 * divides by the number of bases.
 */
#include "tools/datagen/start_positions.h"

#include <deque>
#include <fstream>

#include "board/movegen.h"
#include "board/position.h"
#include "book/polybook.h"
#include "tools/common/openings.h"
#include "tools/common/rules.h"
#include "util/paths.h"

namespace Halvane::Datagen {

// Both are defined here because the header only declares PolyBook, and the unique_ptr needs the
// full type to delete it.
StartPositions::StartPositions() = default;
StartPositions::~StartPositions() = default;

bool StartPositions::init(const DatagenConfig& config, std::string& error) {
    // Without a book the walk has no plies, so pick does not touch the null book_.
    bookPlies_ = config.book.empty() ? 0 : config.bookPlies;
    randomMin_ = config.randomMin;
    randomMax_ = config.randomMax;
    bases_.clear();
    if (!config.book.empty()) {
        book_ = std::make_unique<PolyBook>();
        if (!Common::load_book(*book_, config.book, error)) return false;
    }
    if (!read_bases(config.fens, error)) return false;
    if (book_ && !book_moves_from_a_base()) {
        error = "the book " + config.book + " has no move for " +
                (config.fens.empty() ? "the start position" : "any position of " + config.fens);
        return false;
    }
    return true;
}

bool StartPositions::book_moves_from_a_base() const {
    for (const std::string& base : bases_) {
        StateInfo st;
        Position pos;
        pos.set(base, false, &st, nullptr);
        if (!Common::book_moves(*book_, pos).empty()) return true;
    }
    return false;
}

bool StartPositions::read_bases(const std::string& fens, std::string& error) {
    if (fens.empty()) {
        bases_.push_back(Common::StartFen);
        return true;
    }
    // A FIFO would block the opening, a device be read for ever.
    std::ifstream in;
    if (Utility::file_exists(fens)) in.open(fens);
    if (!in.is_open()) {
        error = "cannot open " + fens;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
        StateInfo st;
        Position pos;
        std::string reason;
        if (!pos.set(line, false, &st, nullptr, reason)) {
            error = fens + ":" + std::to_string(number) + ": " + Common::printable(reason);
            return false;
        }
        bases_.push_back(pos.fen());
    }
    if (bases_.empty()) {
        error = fens + " holds no positions";
        return false;
    }
    return true;
}

namespace {

// Draws a move with a chance proportional to its weight. With weights 3 and 1 the total is 4: r
// from 0 to 2 takes the first move, while 3 drops to 0 after the subtraction and takes the second.
// No moves, or weights that are all zero, give MOVE_NONE, which ends the walk.
Move weighted_book_move(PolyBook& book, const Position& pos, PRNG& rng) {
    const auto moves = Common::book_moves(book, pos);
    uint64_t total = 0;
    for (const auto& m : moves) total += uint64_t(m.weight);
    if (!total) return MOVE_NONE;
    uint64_t r = rng.rand<uint64_t>() % total;
    for (const auto& m : moves) {
        if (r < uint64_t(m.weight)) return m.move;
        r -= uint64_t(m.weight);
    }
    return MOVE_NONE;
}

} // namespace

bool StartPositions::pick(PRNG& rng, std::string& fen) const {
    // Only bases that are over already, with no random plies to leave them, fail every try.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string& base = bases_[rng.rand<uint64_t>() % bases_.size()];
        std::deque<StateInfo> states(1);
        Position pos;
        pos.set(base, false, &states.back(), nullptr);

        for (int ply = 0; ply < bookPlies_; ++ply) {
            const Move m = weighted_book_move(*book_, pos, rng);
            if (m == MOVE_NONE) break;
            // The position refers to these records, and a deque leaves the earlier ones in place
            // as it grows; a vector could move them.
            states.emplace_back();
            pos.do_move(m, states.back());
        }
        // Both ends are included: 4 and 6 give 4 plus a remainder of division by 3, so 4, 5 or 6
        // plies. randomMax_ must not be below randomMin_.
        const int randomPlies =
            randomMin_ + int(rng.rand<uint64_t>() % uint64_t(randomMax_ - randomMin_ + 1));
        bool over = false;
        for (int ply = 0; ply < randomPlies && !over; ++ply) {
            const MoveList<LEGAL> moves(pos);
            if (!moves.size()) {
                over = true;
                break;
            }
            states.emplace_back();
            pos.do_move(*(moves.begin() + rng.rand<uint64_t>() % moves.size()), states.back());
        }
        // The loop looks for legal moves before a move, not after the last one, so the final
        // position is tested here.
        if (!over && Common::rules_outcome(pos).result == Common::GameResult::None) {
            fen = pos.fen();
            return true;
        }
    }
    return false;
}

} // namespace Halvane::Datagen
