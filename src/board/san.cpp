/*
 * Turns the text of one move into the single legal move of a position that it describes. parse
 * strips trailing marks, lets read_castling and then read_move fill a Request, and runs fits over
 * the list of legal moves. Legality comes from the move generator, so the readers judge only the
 * form of the text. The number of fitting moves decides the result.
 */
#include "board/san.h"

#include <cctype>

#include "board/movegen.h"
#include "board/position.h"

namespace Halvane::SAN {

namespace {

// What the text asks for; -1 where it leaves a part open.
struct Request {
    bool castling = false, kingSide = false, capture = false;
    PieceType piece = PAWN, promotion = NO_PIECE_TYPE;
    int fromFile = -1, fromRank = -1;
    Square to = SQ_NONE;
};

bool is_file(char c) { return c >= 'a' && c <= 'h'; }
bool is_rank(char c) { return c >= '1' && c <= '8'; }

// Upper case only, because "bxc3" starts with a file and "Bxc3" with a bishop.
PieceType piece_of(char c) {
    switch (c) {
    case 'N': return KNIGHT;
    case 'B': return BISHOP;
    case 'R': return ROOK;
    case 'Q': return QUEEN;
    case 'K': return KING;
    default: return NO_PIECE_TYPE;
    }
}

std::string_view without_suffix(std::string_view text) {
    while (!text.empty() && std::string_view("+#!?").find(text.back()) != std::string_view::npos)
        text.remove_suffix(1);
    return text;
}

// Leaves r untouched on failure, so read_move starts from the defaults.
bool read_castling(std::string_view t, Request& r) {
    if (t == "O-O" || t == "0-0")
        r.kingSide = true;
    else if (t != "O-O-O" && t != "0-0-0")
        return false;
    r.castling = true;
    return true;
}

// [piece] [file] [rank] [x|-] file rank [[=]promotion]; the origin parts only as far as given.
bool read_move(std::string_view t, Request& r) {
    if (t.empty()) return false;
    if (piece_of(t[0]) != NO_PIECE_TYPE) r.piece = piece_of(t[0]), t.remove_prefix(1);

    if (t.size() >= 2) {
        // A lower-case letter could be a file: only after '=' does it name a promotion.
        const bool marked = t[t.size() - 2] == '=';
        const char p = marked ? char(std::toupper(static_cast<unsigned char>(t.back()))) : t.back();
        // A king is never taken off as a promotion: "e8=K" keeps its tail and fails the square
        // test below.
        if (p != 'K' && piece_of(p) != NO_PIECE_TYPE) {
            r.promotion = piece_of(p);
            t.remove_suffix(marked ? 2 : 1);
        }
    }

    if (t.size() < 2 || !is_file(t[t.size() - 2]) || !is_rank(t.back())) return false;
    r.to = make_square(File(t[t.size() - 2] - 'a'), Rank(t.back() - '1'));
    t.remove_suffix(2);

    // Read from the back, rank before file: "Qh4xe1" has "h4x" left here, which gives capture,
    // fromRank 3 and fromFile 7.
    if (!t.empty() && (t.back() == 'x' || t.back() == '-')) {
        r.capture = t.back() == 'x';
        t.remove_suffix(1);
    }
    if (!t.empty() && is_rank(t.back())) r.fromRank = t.back() - '1', t.remove_suffix(1);
    if (!t.empty() && is_file(t.back())) r.fromFile = t.back() - 'a', t.remove_suffix(1);
    return t.empty() && (r.promotion == NO_PIECE_TYPE || r.piece == PAWN);
}

bool fits(const Position& pos, Move m, const Request& r) {
    // A castling move's destination is the rook's square, so a rook to the right of the king means
    // king side, in Chess960 too.
    if (r.castling) return type_of(m) == CASTLING && (to_sq(m) > from_sq(m)) == r.kingSide;
    if (type_of(m) == CASTLING || to_sq(m) != r.to || type_of(pos.moved_piece(m)) != r.piece)
        return false;
    if (r.fromFile >= 0 && file_of(from_sq(m)) != r.fromFile) return false;
    if (r.fromRank >= 0 && rank_of(from_sq(m)) != r.fromRank) return false;
    if (r.capture && !pos.capture(m)) return false;
    const PieceType promotion = type_of(m) == PROMOTION ? promotion_type(m) : NO_PIECE_TYPE;
    // Equality also rejects a missing piece: "e8" fits no promotion.
    return promotion == r.promotion;
}

} // namespace

Match parse(const Position& pos, std::string_view text, Move& move) {
    Request r;
    const std::string_view t = without_suffix(text);
    if (!read_castling(t, r) && !read_move(t, r)) return Match::Unreadable;

    int found = 0;
    Move candidate = MOVE_NONE;
    // Counts past the first fit, so two rooks that can both reach e2 make "Re2" ambiguous.
    for (const auto& m : MoveList<LEGAL>(pos))
        if (fits(pos, m, r) && ++found == 1) candidate = m;
    if (found == 1) move = candidate;
    return found == 0 ? Match::NoMove : found == 1 ? Match::Found : Match::Ambiguous;
}

} // namespace Halvane::SAN
