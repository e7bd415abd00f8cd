/*
 * Supplies openings from two sources, a text file and a Polyglot book. load_openings() hands each
 * line that is neither blank nor a comment to parse_opening(), which tells a FEN from a move list
 * and has check_moves() play it on a board. book_openings() vets the book with load_book(), then
 * walks from the start position through moves found by book_moves() and keeps the walks that end
 * in a new position. Failures return false with a reason in error.
 */
#include "tools/common/openings.h"

#include <fstream>
#include <set>
#include <sstream>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/prng.h"
#include "book/pg_move.h"
#include "book/polybook.h"
#include "book/polyglot_key.h"
#include "util/paths.h"

namespace Halvane::Common {

const char* const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

namespace {

bool is_number(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Checks every move against the rules, so a bad opening fails at load time, not mid-match.
bool check_moves(Opening& opening, std::string& error) {
    StateInfo start;
    // Sized before the first move because the position links these records into a chain; growing
    // the vector during play could move them.
    std::vector<StateInfo> more(opening.moves.size());
    Position pos;
    if (!pos.set(opening.fen, false, &start, nullptr, error)) return false;
    for (size_t i = 0; i < opening.moves.size(); ++i) {
        // to_move() works on a copy, so a refusal quotes the word as it was read, while on success
        // the copy's text is stored.
        std::string text = opening.moves[i];
        const Move m = UCI::to_move(pos, text);
        if (m == MOVE_NONE) {
            error = "illegal move " + opening.moves[i];
            return false;
        }
        opening.moves[i] = text;
        pos.do_move(m, more[i]);
    }
    return true;
}

} // namespace

// the terminal.
std::string printable(const std::string& text) {
    static const char* const hex = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        // char may be signed, and a byte such as 0xe9 would then be negative and index outside the
        // digits. As unsigned it gives \xe9, from 14 and 9.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\')
            out += c;
        else
            out += std::string("\\x") + hex[byte >> 4] + hex[byte & 15];
    }
    return out;
}

bool parse_opening(const std::string& line, Opening& opening, std::string& error) {
    opening = Opening();
    const std::string body = line.substr(0, line.find(';'));
    std::istringstream in(body);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) {
        error = "empty opening";
        return false;
    }
    // A slash separates the ranks of a FEN and does not occur in a UCI move, so the first word
    // decides the form.
    if (words[0].find('/') != std::string::npos) {
        if (words.size() < 4) {
            error = "a FEN needs at least four fields";
            return false;
        }
        std::string fen = words[0] + " " + words[1] + " " + words[2] + " " + words[3];
        size_t next = 4;
        // EPD has no move counters; a FEN's two come next.
        if (words.size() >= 6 && is_number(words[4]) && is_number(words[5])) {
            fen += " " + words[4] + " " + words[5];
            next = 6;
        } else
            fen += " 0 1";
        if (next != words.size()) {
            error = "unexpected text after the FEN: " + words[next];
            return false;
        }
        opening.fen = fen;
    } else
        opening.moves = words;
    return check_moves(opening, error);
}

bool load_openings(const std::string& path, std::vector<Opening>& openings, std::string& error) {
    // A FIFO would block the opening, a device be read for ever.
    std::ifstream in;
    if (Utility::file_exists(path)) in.open(path);
    if (!in.is_open()) {
        error = "cannot open " + path;
        return false;
    }
    openings.clear();
    std::string line;
    // The number also advances on skipped lines, so an error names the line as an editor shows it.
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The blank test comes first, which makes line[0] valid. A '#' after leading blanks does
        // not mark a comment.
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
        Opening opening;
        std::string reason;
        if (!parse_opening(line, opening, reason)) {
            error = path + ":" + std::to_string(number) + ": " + printable(reason);
            return false;
        }
        openings.push_back(opening);
    }
    if (openings.empty()) {
        error = path + " holds no openings";
        return false;
    }
    return true;
}

std::vector<WeightedMove> book_moves(PolyBook& book, const Position& pos) {
    std::vector<WeightedMove> moves;
    const int count = book.find_first_key(Polyglot::polyglot_key(pos));
    if (count <= 0) return moves;
    const MoveList<LEGAL> legal(pos);
    // The entries for one key form a single run from first_index() on; an entry that matches no
    // legal move is dropped.
    for (int i = book.first_index(); i < book.first_index() + count; ++i) {
        const auto& entry = book.entry(i);
        const Move m = Polyglot::match_pg_move(entry.move, legal.begin(), legal.end());
        if (entry.weight && m != MOVE_NONE) moves.push_back({m, entry.weight});
    }
    return moves;
}

namespace {

// Each move the book gives a weight is as likely as the others: the book's weights favour a
// few main lines so strongly that weighted walks keep finding the same openings.
Move book_move(PolyBook& book, const Position& pos, PRNG& rng) {
    const auto moves = book_moves(book, pos);
    return moves.empty() ? MOVE_NONE : moves[rng.rand<uint64_t>() % moves.size()].move;
}

} // namespace

bool load_book(PolyBook& book, const std::string& path, std::string& error) {
    book.init(path);
    if (!book.is_enabled() || book.entry_count() == 0) {
        error = "cannot read the book " + path;
        return false;
    }
    // Sorting puts all entries of a key side by side, which book_moves() depends on. Equal
    // neighbours are fine, since a position may have several moves.
    for (int i = 1; i < book.entry_count(); ++i)
        if (book.entry(i - 1).key > book.entry(i).key) {
            error = path + " is no Polyglot book: its entries are not sorted by key";
            return false;
        }
    return true;
}

bool book_openings(const std::string& path, int plies, int count, uint64_t seed,
                   std::vector<Opening>& openings, std::string& error) {
    PolyBook book;
    if (!load_book(book, path, error)) return false;
    // xorshift needs a seed other than zero.
    PRNG rng(seed * 0x9E3779B97F4A7C15ULL + 1);

    openings.clear();
    std::set<Key> seen;
    // One record for the start and one for each ply, reused by every walk; plies must not be
    // negative.
    std::vector<StateInfo> states(size_t(plies) + 1);
    // Give up after enough walks that found nothing new: a small book has only so many lines.
    for (int walk = 0; walk < count * 50 && int(openings.size()) < count; ++walk) {
        Position pos;
        pos.set(StartFen, false, &states[0], nullptr);
        Opening opening;
        for (int ply = 0; ply < plies; ++ply) {
            const Move m = book_move(book, pos, rng);
            if (m == MOVE_NONE) break;
            opening.moves.push_back(UCI::move(m, false));
            pos.do_move(m, states[size_t(ply) + 1]);
        }
        // A walk the book cut short is dropped before its key is recorded. Comparing final
        // positions also drops transpositions: g1f3 d7d5 g2g3 and g2g3 d7d5 g1f3 count once.
        if (int(opening.moves.size()) == plies && seen.insert(pos.key()).second)
            openings.push_back(opening);
    }
    if (openings.empty()) {
        error = "no line of " + std::to_string(plies) + " plies in the book " + path;
        return false;
    }
    return true;
}

} // namespace Halvane::Common
