#include "board/position.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <deque>
#include <iomanip>
#include <map>
#include <mutex>
#include <sstream>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/prng.h"

namespace Halvane {

namespace Zobrist {

Key psq[PIECE_NB][SQUARE_NB];
Key enpassant[FILE_NB];
Key castling[CASTLING_RIGHT_NB];
Key side, noPawns;

} // namespace Zobrist

Key cuckoo[CuckooSize];
Move cuckooMove[CuckooSize];

namespace {

const std::string PieceToChar(" PNBRQK  pnbrqk");

constexpr Piece Pieces[] = {W_PAWN, W_KNIGHT, W_BISHOP, W_ROOK, W_QUEEN, W_KING,
                            B_PAWN, B_KNIGHT, B_BISHOP, B_ROOK, B_QUEEN, B_KING};

// Counters beyond these are no real game; the caps keep ply arithmetic far from overflow.
constexpr int MaxRule50 = 1000;
constexpr int MaxFullMoves = 100000;

// The record standing for the ply before a FEN's en-passant double step. Its content depends
// only on the board, so equal records are shared and kept for the whole run: every state
// chain that links to one stays valid however it is copied between threads.
StateInfo* shared_previous_record(const StateInfo& record) {
    using Content = std::array<Bitboard, 5>;
    static std::mutex mutex;
    static std::deque<StateInfo> records;
    static std::map<Content, StateInfo*> index;

    const Content content = {record.checkersBB, record.blockersForKing[WHITE],
                             record.blockersForKing[BLACK], record.pinners[WHITE],
                             record.pinners[BLACK]};

    std::lock_guard<std::mutex> lock(mutex);
    auto it = index.find(content);
    if (it != index.end()) return it->second;

    records.push_back(record);
    return index[content] = &records.back();
}

// The number of pieces that must have come from promotions, against the pawns missing.
bool impossible_material(const int count[PIECE_NB], Color c) {
    auto excess = [&](PieceType pt, int normal) {
        return std::max(count[make_piece(c, pt)] - normal, 0);
    };
    const int promoted = excess(QUEEN, 1) + excess(ROOK, 2) + excess(BISHOP, 2) + excess(KNIGHT, 2);
    return promoted > 8 - count[make_piece(c, PAWN)];
}

} // namespace

std::ostream& operator<<(std::ostream& os, const Position& pos) {
    os << "\n +---+---+---+---+---+---+---+---+\n";

    for (Rank r = RANK_8; r >= RANK_1; --r) {
        for (File f = FILE_A; f <= FILE_H; ++f)
            os << " | " << PieceToChar[pos.piece_on(make_square(f, r))];

        os << " | " << (1 + r) << "\n +---+---+---+---+---+---+---+---+\n";
    }

    os << "   a   b   c   d   e   f   g   h\n"
       << "\nFen: " << pos.fen() << "\nKey: " << std::hex << std::uppercase << std::setfill('0')
       << std::setw(16) << pos.table_key() << std::setfill(' ') << std::dec << std::nouppercase
       << "\nCheckers: ";

    for (Bitboard b = pos.checkers(); b;) os << square_text(pop_lsb(b)) << " ";

    return os;
}

// Draws the Zobrist keys in a fixed order from a fixed seed: stored keys (experience files)
// depend on these exact values.
void Position::init() {
    PRNG rng(1070372);

    for (Piece pc : Pieces)
        for (Square s = SQ_A1; s <= SQ_H8; ++s) Zobrist::psq[pc][s] = rng.rand<Key>();

    for (File f = FILE_A; f <= FILE_H; ++f) Zobrist::enpassant[f] = rng.rand<Key>();

    // A set of rights hashes as the XOR of its single rights, each drawn when first needed.
    for (int cr = NO_CASTLING; cr <= ANY_CASTLING; ++cr) {
        Zobrist::castling[cr] = 0;
        Bitboard b = Bitboard(cr);
        while (b) {
            const Key k = Zobrist::castling[1 << pop_lsb(b)];
            Zobrist::castling[cr] ^= k ? k : rng.rand<Key>();
        }
    }

    Zobrist::side = rng.rand<Key>();
    Zobrist::noPawns = rng.rand<Key>();

    std::fill(std::begin(cuckoo), std::end(cuckoo), 0);
    std::fill(std::begin(cuckooMove), std::end(cuckooMove), MOVE_NONE);

    for (Piece pc : Pieces) {
        if (type_of(pc) == PAWN) continue;

        for (Square s1 = SQ_A1; s1 <= SQ_H8; ++s1)
            for (Square s2 = Square(s1 + 1); s2 <= SQ_H8; ++s2) {
                if (!(attacks_bb(type_of(pc), s1, 0) & s2)) continue;

                Move move = make_move(s1, s2);
                Key key = Zobrist::psq[pc][s1] ^ Zobrist::psq[pc][s2] ^ Zobrist::side;
                int i = cuckoo_h1(key);
                while (true) {
                    std::swap(cuckoo[i], key);
                    std::swap(cuckooMove[i], move);
                    if (move == MOVE_NONE) break;
                    i = (i == cuckoo_h1(key)) ? cuckoo_h2(key) : cuckoo_h1(key);
                }
            }
    }
}

bool Position::set(const std::string& fenStr, bool isChess960, StateInfo* si,
                   Eval::Context* context, std::string& error) {
    // Parse aside, so that a refused FEN leaves the current position and record untouched.
    Position next;
    StateInfo nextState;
    if (!next.parse(fenStr, isChess960, &nextState, context, error)) return false;

    *si = nextState;
    *this = next;
    st = si;
    return true;
}

Position& Position::set(const std::string& fenStr, bool isChess960, StateInfo* si,
                        Eval::Context* context) {
    std::string error;
    const bool ok = set(fenStr, isChess960, si, context, error);
    assert(ok);
    (void)ok;
    return *this;
}

bool Position::parse(const std::string& fenStr, bool isChess960, StateInfo* si,
                     Eval::Context* context, std::string& error) {
    auto refuse = [&](const char* reason) {
        error = reason;
        return false;
    };

    unsigned char token = 0;
    std::istringstream ss(fenStr);

    *this = Position();
    std::memset(static_cast<void*>(si), 0, sizeof(StateInfo));
    st = si;

    ss >> std::noskipws;

    // 1. Piece placement: exactly 8 ranks of 8 squares; unknown characters are skipped.
    int file = 0, ranksDone = 0;
    bool shapeOk = true;
    int parsed[PIECE_NB] = {};
    while (shapeOk && (ss >> token) && !isspace(token)) {
        size_t idx;
        if (isdigit(token))
            file += token - '0';
        else if (token == '/') {
            shapeOk = file == 8;
            file = 0;
            ++ranksDone;
        } else if ((idx = PieceToChar.find(char(token))) != std::string::npos) {
            if (file >= 8) {
                shapeOk = false;
                break;
            }
            // Material no game can reach is refused below; placing it could overflow the
            // piece-square sum first, so such a piece is only counted.
            const Color c = color_of(Piece(idx));
            ++parsed[idx], ++parsed[make_piece(c, ALL_PIECES)];
            if (parsed[make_piece(c, ALL_PIECES)] <= 16 && !impossible_material(parsed, c))
                put_piece(Piece(idx), make_square(File(file), Rank(RANK_8 - ranksDone)));
            ++file;
        }
        shapeOk = shapeOk && file <= 8 && ranksDone <= 7;
    }
    if (!shapeOk || file != 8 || ranksDone != 7)
        return refuse("the board does not have 8 ranks of 8 squares");

    for (Color c : {WHITE, BLACK}) {
        const bool white = c == WHITE;
        if (parsed[make_piece(c, KING)] != 1)
            return refuse(white ? "white does not have exactly one king"
                                : "black does not have exactly one king");
        if (parsed[make_piece(c, ALL_PIECES)] > 16)
            return refuse(white ? "white has more than 16 pieces"
                                : "black has more than 16 pieces");
        if (parsed[make_piece(c, PAWN)] > 8)
            return refuse(white ? "white has more than 8 pawns" : "black has more than 8 pawns");
        if (impossible_material(parsed, c))
            return refuse(white ? "white has more promoted pieces than missing pawns"
                                : "black has more promoted pieces than missing pawns");
    }
    if (pieces(PAWN) & (Rank1BB | Rank8BB))
        return refuse("a pawn stands on the first or last rank");

    // 2. Active colour
    token = 0;
    ss >> token;
    sideToMove = (token == 'w' ? WHITE : BLACK);
    ss >> token;

    if (attackers_to(square<KING>(~sideToMove)) & pieces(sideToMove))
        return refuse("the side not to move is in check");

    // 3. Castling: a right needs its rook on the king's first rank, on that side of the king.
    // Standard chess castles only from the e-file with a corner rook: anything else would write
    // a king step ("g1g1") or another move's text.
    while ((ss >> token) && !isspace(token)) {
        const Color c = islower(token) ? BLACK : WHITE;
        const Piece rook = make_piece(c, ROOK);
        const Square ksq = square<KING>(c);
        const char letter = char(toupper(token));
        Square rsq = SQ_NONE;

        if (relative_rank(c, ksq) != RANK_1) continue;

        if (letter == 'K') {
            for (Square s = relative_square(c, SQ_H1); s > ksq; --s)
                if (piece_on(s) == rook) {
                    rsq = s;
                    break;
                }
        } else if (letter == 'Q') {
            for (Square s = relative_square(c, SQ_A1); s < ksq; ++s)
                if (piece_on(s) == rook) {
                    rsq = s;
                    break;
                }
        } else if (letter >= 'A' && letter <= 'H') {
            const Square s = make_square(File(letter - 'A'), relative_rank(c, RANK_1));
            if (piece_on(s) == rook) rsq = s;
        }

        if (!isChess960 && rsq != SQ_NONE &&
            (ksq != relative_square(c, SQ_E1) ||
             (rsq != relative_square(c, SQ_A1) && rsq != relative_square(c, SQ_H1))))
            rsq = SQ_NONE;

        if (rsq != SQ_NONE) set_castling_right(c, rsq);
    }

    // 4. En-passant square, kept only where a capture there is possible.
    unsigned char col = 0, row = 0;
    st->epSquare = SQ_NONE;
    if (((ss >> col) && (col >= 'a' && col <= 'h')) &&
        ((ss >> row) && (row == (sideToMove == WHITE ? '6' : '3')))) {
        const Square ep = make_square(File(col - 'a'), Rank(row - '1'));
        const Color us = sideToMove, them = ~us;

        if ((pawn_attacks_bb(them, ep) & pieces(us, PAWN)) &&
            (pieces(them, PAWN) & (ep + pawn_push(them))) &&
            !(pieces() & (ep | (ep + pawn_push(us)))))
            st->previous = position_before_double_step(ep);

        if (st->previous) st->epSquare = ep;
    }

    // 5-6. Halfmove clock and fullmove number
    int rule50 = 0, fullMoves = 0;
    ss >> std::skipws >> rule50 >> fullMoves;
    st->rule50 = std::clamp(rule50, 0, MaxRule50);
    fullMoves = std::clamp(fullMoves, 0, MaxFullMoves);

    // Convert from fullmove starting from 1 to gamePly starting from 0; a fullmove number of 0
    // is taken as 1.
    gamePly = std::max(2 * (fullMoves - 1), 0) + (sideToMove == BLACK);

    chess960 = isChess960;
    evalContext = context;
    set_state(st);
    st->accumulator.state[WHITE] = st->accumulator.state[BLACK] = Eval::NNUE::ACC_INIT;

    return true;
}

// The ply before a FEN's double step, with the pawn back on its start square: what en-passant
// legality and check detection consult. None when that ply would have left the side now to
// move in check, since then the double step cannot have been played.
StateInfo* Position::position_before_double_step(Square ep) {
    const Color us = sideToMove, them = ~us;
    const Square landed = ep + pawn_push(them), start = ep + pawn_push(us);

    move_piece(landed, start);

    StateInfo before;
    std::memset(static_cast<void*>(&before), 0, sizeof(StateInfo));
    before.epSquare = SQ_NONE;
    before.checkersBB = attackers_to(square<KING>(them)) & pieces(us);
    set_check_info(&before);
    const bool possible = !(attackers_to(square<KING>(us)) & pieces(them));

    move_piece(start, landed);

    return possible ? shared_previous_record(before) : nullptr;
}

void Position::set_castling_right(Color c, Square rfrom) {
    const Square kfrom = square<KING>(c);
    const CastlingRights cr = c & (kfrom < rfrom ? KING_SIDE : QUEEN_SIDE);

    st->castlingRights |= cr;
    castlingRightsMask[kfrom] |= cr;
    castlingRightsMask[rfrom] |= cr;
    castlingRookSquare[cr] = rfrom;

    const Square kto = relative_square(c, cr & KING_SIDE ? SQ_G1 : SQ_C1);
    const Square rto = relative_square(c, cr & KING_SIDE ? SQ_F1 : SQ_D1);

    castlingPath[cr] = (between_bb(rfrom, rto) | between_bb(kfrom, kto)) & ~(kfrom | rfrom);
}

Bitboard Position::slider_blockers(Bitboard sliders, Square s, Bitboard& pinners) const {
    Bitboard blockers = 0;
    pinners = 0;

    // Snipers are sliders that attack 's' when a piece and other snipers are removed
    Bitboard snipers = ((attacks_bb<ROOK>(s) & pieces(QUEEN, ROOK)) |
                        (attacks_bb<BISHOP>(s) & pieces(QUEEN, BISHOP))) &
                       sliders;
    const Bitboard occupancy = pieces() ^ snipers;

    while (snipers) {
        const Square sniperSq = pop_lsb(snipers);
        const Bitboard b = between_bb(s, sniperSq) & occupancy;

        if (b && !more_than_one(b)) {
            blockers |= b;
            if (b & pieces(color_of(piece_on(s)))) pinners |= sniperSq;
        }
    }
    return blockers;
}

void Position::set_check_info(StateInfo* si) const {
    si->blockersForKing[WHITE] =
        slider_blockers(pieces(BLACK), square<KING>(WHITE), si->pinners[BLACK]);
    si->blockersForKing[BLACK] =
        slider_blockers(pieces(WHITE), square<KING>(BLACK), si->pinners[WHITE]);

    const Square ksq = square<KING>(~sideToMove);

    si->checkSquares[PAWN] = pawn_attacks_bb(~sideToMove, ksq);
    si->checkSquares[KNIGHT] = attacks_bb<KNIGHT>(ksq);
    si->checkSquares[BISHOP] = attacks_bb<BISHOP>(ksq, pieces());
    si->checkSquares[ROOK] = attacks_bb<ROOK>(ksq, pieces());
    si->checkSquares[QUEEN] = si->checkSquares[BISHOP] | si->checkSquares[ROOK];
    si->checkSquares[KING] = 0;
}

// Everything the record holds that can be computed from the board; moves keep it up to date
// incrementally.
void Position::set_state(StateInfo* si) const {
    si->key = si->materialKey = 0;
    si->pawnKey = Zobrist::noPawns;
    si->nonPawnMaterial[WHITE] = si->nonPawnMaterial[BLACK] = VALUE_ZERO;
    si->checkersBB = attackers_to(square<KING>(sideToMove)) & pieces(~sideToMove);

    set_check_info(si);

    for (Bitboard b = pieces(); b;) {
        const Square s = pop_lsb(b);
        const Piece pc = piece_on(s);
        si->key ^= Zobrist::psq[pc][s];

        if (type_of(pc) == PAWN)
            si->pawnKey ^= Zobrist::psq[pc][s];
        else if (type_of(pc) != KING)
            si->nonPawnMaterial[color_of(pc)] += PieceValue[MG][pc];
    }

    if (si->epSquare != SQ_NONE) si->key ^= Zobrist::enpassant[file_of(si->epSquare)];

    if (sideToMove == BLACK) si->key ^= Zobrist::side;

    si->key ^= Zobrist::castling[si->castlingRights];

    // The square keys double as a count table for the material signature.
    for (Piece pc : Pieces)
        for (int cnt = 0; cnt < pieceCount[pc]; ++cnt) si->materialKey ^= Zobrist::psq[pc][cnt];
}

Position& Position::set(const std::string& code, Color c, StateInfo* si) {
    assert(code[0] == 'K');

    std::string sides[] = {code.substr(code.find('K', 1)),                               // Weak
                           code.substr(0, std::min(code.find('v'), code.find('K', 1)))}; // Strong

    assert(sides[0].length() > 0 && sides[0].length() < 8);
    assert(sides[1].length() > 0 && sides[1].length() < 8);

    std::transform(sides[c].begin(), sides[c].end(), sides[c].begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });

    const std::string fenStr = "8/" + sides[0] + char(8 - sides[0].length() + '0') + "/8/8/8/8/" +
                               sides[1] + char(8 - sides[1].length() + '0') + "/8 w - - 0 10";

    return set(fenStr, false, si, nullptr);
}

std::string Position::fen() const {
    std::ostringstream ss;

    for (Rank r = RANK_8; r >= RANK_1; --r) {
        for (File f = FILE_A; f <= FILE_H; ++f) {
            int emptyCnt = 0;
            for (; f <= FILE_H && empty(make_square(f, r)); ++f) ++emptyCnt;

            if (emptyCnt) ss << emptyCnt;

            if (f <= FILE_H) ss << PieceToChar[piece_on(make_square(f, r))];
        }

        if (r > RANK_1) ss << '/';
    }

    ss << (sideToMove == WHITE ? " w " : " b ");

    if (can_castle(WHITE_OO))
        ss << (chess960 ? char('A' + file_of(castling_rook_square(WHITE_OO))) : 'K');

    if (can_castle(WHITE_OOO))
        ss << (chess960 ? char('A' + file_of(castling_rook_square(WHITE_OOO))) : 'Q');

    if (can_castle(BLACK_OO))
        ss << (chess960 ? char('a' + file_of(castling_rook_square(BLACK_OO))) : 'k');

    if (can_castle(BLACK_OOO))
        ss << (chess960 ? char('a' + file_of(castling_rook_square(BLACK_OOO))) : 'q');

    if (!can_castle(ANY_CASTLING)) ss << '-';

    ss << (ep_square() == SQ_NONE ? " - " : " " + square_text(ep_square()) + " ") << st->rule50
       << " " << 1 + (gamePly - (sideToMove == BLACK)) / 2;

    return ss.str();
}

void Position::flip() {
    std::string f, token;
    std::stringstream ss(fen());

    for (Rank r = RANK_8; r >= RANK_1; --r) // Piece placement
    {
        std::getline(ss, token, r > RANK_1 ? '/' : ' ');
        f.insert(0, token + (f.empty() ? " " : "/"));
    }

    ss >> token;                       // Active color
    f += (token == "w" ? "B " : "W "); // Will be lowercased later

    ss >> token; // Castling availability
    f += token + " ";

    std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) {
        return char(std::islower(c) ? std::toupper(c) : std::tolower(c));
    });

    ss >> token; // En passant square
    f += (token == "-" ? token : token.replace(1, 1, token[1] == '3' ? "6" : "3"));

    std::getline(ss, token); // Half and full moves
    f += token;

    set(f, is_chess960(), st, eval_context());
}

bool Position::legal_in_full(Move m) const {
    const Color us = sideToMove;
    const Square from = from_sq(m);
    const Square to = to_sq(m);
    const Square ksq = square<KING>(us);

    if (type_of(m) == CASTLING) {
        // Castling is king takes rook: the king's real target and every square it crosses
        // must be safe.
        const Square kto = relative_square(us, to > from ? SQ_G1 : SQ_C1);
        const Direction step = kto > from ? WEST : EAST;

        for (Square s = kto; s != from; s += step)
            if (attackers_to(s) & pieces(~us)) return false;

        // The castling rook may be what shields the king from a rank attack: always so in
        // Chess960, and in standard mode too when a FEN grants a right to a rook off the corner.
        return !(blockers_for_king(us) & to);
    }

    // The previous record still has the captured pawn behind its double step, so a pawn that
    // shields the king together with it shows up there as the only blocker.
    if (type_of(m) == EN_PASSANT)
        return !(st->previous->blockersForKing[us] & from) || aligned(from, to, ksq);

    if (type_of(piece_on(from)) == KING) return !(attackers_to(to) & pieces(~us));

    return !(blockers_for_king(us) & from) || aligned(from, to, ksq);
}

bool Position::pseudo_legal(const Move m) const {
    const Color us = sideToMove;
    const Square from = from_sq(m);
    const Square to = to_sq(m);
    const Piece pc = moved_piece(m);

    // Rare kinds: a lookup in the generated list is simplest and surely right.
    if (type_of(m) != NORMAL)
        return checkers() ? MoveList<EVASIONS>(*this).contains(m)
                          : MoveList<NON_EVASIONS>(*this).contains(m);

    if ((m >> 12) & 3) return false;

    if (pc == NO_PIECE || color_of(pc) != us) return false;

    if (pieces(us) & to) return false;

    if (type_of(pc) == PAWN) {
        if ((Rank8BB | Rank1BB) & to) return false;

        if (!(pawn_attacks_bb(us, from) & pieces(~us) & to) &&
            !((from + pawn_push(us) == to) && empty(to)) &&
            !((from + 2 * pawn_push(us) == to) && (relative_rank(us, from) == RANK_2) &&
              empty(to) && empty(to - pawn_push(us))))
            return false;
    } else if (!(attacks_bb(type_of(pc), from, pieces()) & to))
        return false;

    // Evasions are generated separately, so a move from elsewhere must address the check.
    if (checkers()) {
        if (type_of(pc) != KING) {
            if (more_than_one(checkers())) return false;

            if (!(between_bb(square<KING>(us), lsb(checkers())) & to)) return false;
        } else if (attackers_to(to, pieces() ^ from) & pieces(~us))
            return false;
    }

    return true;
}

bool Position::gives_check_in_full(Move m) const {
    const Square from = from_sq(m);
    const Square to = to_sq(m);
    const Square ksq = square<KING>(~sideToMove);

    if (check_squares(type_of(piece_on(from))) & to) return true;

    if ((blockers_for_king(~sideToMove) & from) && !aligned(from, to, ksq)) return true;

    switch (type_of(m)) {
    case NORMAL: return false;

    case PROMOTION: return attacks_bb(promotion_type(m), to, pieces() ^ from) & ksq;

    // The previous record is the ply before the double step. If the enemy king was in check
    // there, the double step blocked it and taking the pawn reopens the line. Otherwise only a
    // rank line screened by both pawns together can open.
    case EN_PASSANT:
        if (st->previous->checkersBB) return true;
        return rank_of(from) == rank_of(ksq) && (st->previous->blockersForKing[~sideToMove] & from);

    default: { // CASTLING
        const Square rfrom = to;
        const Square kto = relative_square(sideToMove, rfrom > from ? SQ_G1 : SQ_C1);
        const Square rto = relative_square(sideToMove, rfrom > from ? SQ_F1 : SQ_D1);

        return (attacks_bb<ROOK>(rto) & ksq) &&
               (attacks_bb<ROOK>(rto, (pieces() ^ from ^ rfrom) | rto | kto) & ksq);
    }
    }
}

namespace {

// How far back a position can repeat: only since the last irreversible or null move. Past 100
// plies the fifty-move rule has drawn the game already, so a longer walk (a huge move list of a
// hostile input) decides nothing and would cost a walk per node.
int repetition_window(const StateInfo* st) {
    return std::min({st->rule50, st->pliesFromNull, 100});
}

} // namespace

void Position::do_move(Move m, StateInfo& newSt, bool givesCheck) {
    assert(is_ok(m));
    assert(&newSt != st);

    Key k = st->key ^ Zobrist::side;

    std::memcpy(static_cast<void*>(&newSt), st, offsetof(StateInfo, key));
    newSt.previous = st;
    st = &newSt;

    ++gamePly;
    ++st->rule50;
    ++st->pliesFromNull;

    st->accumulator.state[WHITE] = st->accumulator.state[BLACK] = Eval::NNUE::ACC_EMPTY;
    DirtyPiece& dp = st->dirtyPiece;
    dp.dirty_num = 1;

    const Color us = sideToMove;
    const Color them = ~us;
    const Square from = from_sq(m);
    Square to = to_sq(m);
    const Piece pc = piece_on(from);
    Piece captured = type_of(m) == EN_PASSANT ? make_piece(them, PAWN) : piece_on(to);

    if (type_of(m) == CASTLING) {
        Square rfrom, rto;
        do_castling<true>(us, from, to, rfrom, rto);

        k ^= Zobrist::psq[captured][rfrom] ^ Zobrist::psq[captured][rto];
        captured = NO_PIECE;
    }

    if (captured) remove_captured(captured, type_of(m) == EN_PASSANT ? to - pawn_push(us) : to, k);

    k ^= Zobrist::psq[pc][from] ^ Zobrist::psq[pc][to];

    if (st->epSquare != SQ_NONE) {
        k ^= Zobrist::enpassant[file_of(st->epSquare)];
        st->epSquare = SQ_NONE;
    }

    if (st->castlingRights && (castlingRightsMask[from] | castlingRightsMask[to])) {
        k ^= Zobrist::castling[st->castlingRights];
        st->castlingRights &= ~(castlingRightsMask[from] | castlingRightsMask[to]);
        k ^= Zobrist::castling[st->castlingRights];
    }

    if (type_of(m) != CASTLING) {
        dp.piece[0] = pc;
        dp.from[0] = from;
        dp.to[0] = to;

        move_piece(from, to);
    }

    if (type_of(pc) == PAWN) {
        // An en-passant square only where an enemy pawn could take there
        if ((int(to) ^ int(from)) == 16 &&
            (pawn_attacks_bb(us, to - pawn_push(us)) & pieces(them, PAWN))) {
            st->epSquare = to - pawn_push(us);
            k ^= Zobrist::enpassant[file_of(st->epSquare)];
        } else if (type_of(m) == PROMOTION)
            promote(pc, make_piece(us, promotion_type(m)), to, k);

        st->pawnKey ^= Zobrist::psq[pc][from] ^ Zobrist::psq[pc][to];
        st->rule50 = 0;
    }

    st->capturedPiece = captured;
    st->key = k;

    st->checkersBB = givesCheck ? attackers_to(square<KING>(them)) & pieces(us) : 0;

    sideToMove = ~sideToMove;

    set_check_info(st);
    set_repetition();
}

// The piece taken by the move, from the side not to move.
void Position::remove_captured(Piece captured, Square capsq, Key& k) {
    const Color them = color_of(captured);
    DirtyPiece& dp = st->dirtyPiece;

    if (type_of(captured) == PAWN)
        st->pawnKey ^= Zobrist::psq[captured][capsq];
    else
        st->nonPawnMaterial[them] -= PieceValue[MG][captured];

    dp.dirty_num = 2;
    dp.piece[1] = captured;
    dp.from[1] = capsq;
    dp.to[1] = SQ_NONE;

    remove_piece(capsq);

    k ^= Zobrist::psq[captured][capsq];
    st->materialKey ^= Zobrist::psq[captured][pieceCount[captured]];

    st->rule50 = 0;
}

// The pawn that arrived on the last rank becomes the promotion piece.
void Position::promote(Piece pawn, Piece promotion, Square to, Key& k) {
    DirtyPiece& dp = st->dirtyPiece;

    remove_piece(to);
    put_piece(promotion, to);

    dp.to[0] = SQ_NONE;
    dp.piece[dp.dirty_num] = promotion;
    dp.from[dp.dirty_num] = SQ_NONE;
    dp.to[dp.dirty_num] = to;
    dp.dirty_num++;

    k ^= Zobrist::psq[pawn][to] ^ Zobrist::psq[promotion][to];
    st->pawnKey ^= Zobrist::psq[pawn][to];
    st->materialKey ^=
        Zobrist::psq[promotion][pieceCount[promotion] - 1] ^ Zobrist::psq[pawn][pieceCount[pawn]];

    st->nonPawnMaterial[color_of(promotion)] += PieceValue[MG][promotion];
}

// Distance to the last occurrence of this position, negative if that one was a repetition too.
// Only positions since the last irreversible move or null move can be the same.
void Position::set_repetition() {
    st->repetition = 0;
    const int end = repetition_window(st);
    if (end >= 4) {
        const StateInfo* stp = st->previous->previous;
        for (int i = 4; i <= end; i += 2) {
            stp = stp->previous->previous;
            if (stp->key == st->key) {
                st->repetition = stp->repetition ? -i : i;
                break;
            }
        }
    }
}

void Position::undo_move(Move m) {
    sideToMove = ~sideToMove;

    const Color us = sideToMove;
    const Square from = from_sq(m);
    Square to = to_sq(m);

    if (type_of(m) == PROMOTION) {
        remove_piece(to);
        put_piece(make_piece(us, PAWN), to);
    }

    if (type_of(m) == CASTLING) {
        Square rfrom, rto;
        do_castling<false>(us, from, to, rfrom, rto);
    } else {
        move_piece(to, from);

        if (st->capturedPiece) {
            Square capsq = to;

            if (type_of(m) == EN_PASSANT) capsq -= pawn_push(us);

            put_piece(st->capturedPiece, capsq);
        }
    }

    st = st->previous;
    --gamePly;
}

// King and rook leave their squares before either lands, which keeps Chess960 castles with
// overlapping squares right.
template <bool Do>
void Position::do_castling(Color us, Square from, Square& to, Square& rfrom, Square& rto) {
    const bool kingSide = to > from;
    rfrom = to;
    rto = relative_square(us, kingSide ? SQ_F1 : SQ_D1);
    to = relative_square(us, kingSide ? SQ_G1 : SQ_C1);

    if (Do) {
        DirtyPiece& dp = st->dirtyPiece;
        dp.piece[0] = make_piece(us, KING);
        dp.from[0] = from;
        dp.to[0] = to;
        dp.piece[1] = make_piece(us, ROOK);
        dp.from[1] = rfrom;
        dp.to[1] = rto;
        dp.dirty_num = 2;
    }

    remove_piece(Do ? from : to);
    remove_piece(Do ? rfrom : rto);
    put_piece(make_piece(us, KING), Do ? to : from);
    put_piece(make_piece(us, ROOK), Do ? rto : rfrom);
}

void Position::do_null_move(StateInfo& newSt) {
    assert(!checkers());
    assert(&newSt != st);

    std::memcpy(static_cast<void*>(&newSt), st, offsetof(StateInfo, accumulator));

    newSt.previous = st;
    st = &newSt;

    st->dirtyPiece.dirty_num = 0;
    st->dirtyPiece.piece[0] = NO_PIECE;
    st->accumulator.state[WHITE] = st->accumulator.state[BLACK] = Eval::NNUE::ACC_EMPTY;

    if (st->epSquare != SQ_NONE) {
        st->key ^= Zobrist::enpassant[file_of(st->epSquare)];
        st->epSquare = SQ_NONE;
    }

    st->key ^= Zobrist::side;
    ++st->rule50;

    st->pliesFromNull = 0;

    sideToMove = ~sideToMove;

    set_check_info(st);

    st->repetition = 0;
}

void Position::undo_null_move() {
    assert(!checkers());

    st = st->previous;
    sideToMove = ~sideToMove;
}

// Static exchange evaluation: whether the exchange sequence on the target square, each side
// taking with its least valuable attacker, wins at least the threshold.
bool Position::see_ge(Move m, Value threshold) const {
    if (type_of(m) != NORMAL) return VALUE_ZERO >= threshold;

    const Square from = from_sq(m), to = to_sq(m);

    int swap = PieceValue[MG][piece_on(to)] - threshold;
    if (swap < 0) return false;

    swap = PieceValue[MG][piece_on(from)] - swap;
    if (swap <= 0) return true;

    Bitboard occupied = pieces() ^ from ^ to;
    Color stm = color_of(piece_on(from));
    Bitboard attackers = attackers_to(to, occupied);
    Bitboard stmAttackers, bb;
    int res = 1;

    while (true) {
        stm = ~stm;
        attackers &= occupied;

        if (!(stmAttackers = attackers & pieces(stm))) break;

        // Pinned pieces may not take while their pinner is still on the board
        if (pinners(~stm) & occupied) {
            stmAttackers &= ~blockers_for_king(stm);
            if (!stmAttackers) break;
        }

        res ^= 1;

        // Locate and remove the next least valuable attacker, adding the sliders behind it.
        if ((bb = stmAttackers & pieces(PAWN))) {
            if ((swap = PawnValueMg - swap) < res) break;

            occupied ^= lsb(bb);
            attackers |= attacks_bb<BISHOP>(to, occupied) & pieces(BISHOP, QUEEN);
        } else if ((bb = stmAttackers & pieces(KNIGHT))) {
            if ((swap = KnightValueMg - swap) < res) break;

            occupied ^= lsb(bb);
        } else if ((bb = stmAttackers & pieces(BISHOP))) {
            if ((swap = BishopValueMg - swap) < res) break;

            occupied ^= lsb(bb);
            attackers |= attacks_bb<BISHOP>(to, occupied) & pieces(BISHOP, QUEEN);
        } else if ((bb = stmAttackers & pieces(ROOK))) {
            if ((swap = RookValueMg - swap) < res) break;

            occupied ^= lsb(bb);
            attackers |= attacks_bb<ROOK>(to, occupied) & pieces(ROOK, QUEEN);
        } else if ((bb = stmAttackers & pieces(QUEEN))) {
            if ((swap = QueenValueMg - swap) < res) break;

            occupied ^= lsb(bb);
            attackers |= (attacks_bb<BISHOP>(to, occupied) & pieces(BISHOP, QUEEN)) |
                         (attacks_bb<ROOK>(to, occupied) & pieces(ROOK, QUEEN));
        } else // KING
               // If we "capture" with the king but the opponent still has attackers,
               // reverse the result.
            return (attackers & ~pieces(stm)) ? res ^ 1 : res;
    }

    return bool(res);
}

bool Position::is_draw(int ply) const {
    if (st->rule50 > 99 && (!checkers() || MoveList<LEGAL>(*this).size())) return true;

    // A repetition inside the search tree counts at once; one before the root only when it
    // happened twice.
    return st->repetition && st->repetition < ply;
}

bool Position::has_repeated() const {
    const StateInfo* stc = st;
    int end = repetition_window(st);
    while (end-- >= 4) {
        if (stc->repetition) return true;

        stc = stc->previous;
    }
    return false;
}

// Whether the side to move has a move that reaches an earlier position of the line, found
// through the cuckoo tables of reversible moves.
bool Position::has_game_cycle(int ply) const {
    const int end = repetition_window(st);

    if (end < 3) return false;

    const Key originalKey = st->key;
    const StateInfo* stp = st->previous;

    for (int i = 3; i <= end; i += 2) {
        stp = stp->previous->previous;

        const Key moveKey = originalKey ^ stp->key;
        int j;
        if ((j = cuckoo_h1(moveKey), cuckoo[j] == moveKey) ||
            (j = cuckoo_h2(moveKey), cuckoo[j] == moveKey)) {
            const Move move = cuckooMove[j];
            const Square s1 = from_sq(move);
            const Square s2 = to_sq(move);

            if (!((between_bb(s1, s2) ^ s2) & pieces())) {
                if (ply > i) return true;

                // At or before the root the move must be ours to make; a slot serves a move
                // and its reverse, so look at whichever of its squares is occupied.
                if (color_of(piece_on(empty(s1) ? s2 : s1)) != side_to_move()) continue;

                // An earlier position before the root counts only if it had itself repeated.
                if (stp->repetition) return true;
            }
        }
    }
    return false;
}

bool Position::pos_is_ok(std::string* failure) const {
    auto fail = [&](const char* what) {
        if (failure) *failure = what;
        return false;
    };

    if ((sideToMove != WHITE && sideToMove != BLACK) || count<KING>(WHITE) != 1 ||
        count<KING>(BLACK) != 1 || piece_on(square<KING>(WHITE)) != W_KING ||
        piece_on(square<KING>(BLACK)) != B_KING ||
        (ep_square() != SQ_NONE && relative_rank(sideToMove, ep_square()) != RANK_6))
        return fail("basic");

    if (attackers_to(square<KING>(~sideToMove)) & pieces(sideToMove)) return fail("king capture");

    if ((pieces(WHITE) & pieces(BLACK)) || (pieces(WHITE) | pieces(BLACK)) != pieces() ||
        popcount(pieces(WHITE)) > 16 || popcount(pieces(BLACK)) > 16)
        return fail("bitboards");

    for (PieceType p1 = PAWN; p1 <= KING; ++p1)
        for (PieceType p2 = PAWN; p2 <= KING; ++p2)
            if (p1 != p2 && (pieces(p1) & pieces(p2))) return fail("bitboards");

    Score score = SCORE_ZERO;
    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        const Piece pc = board[s];
        if (pc == NO_PIECE) {
            if (pieces() & s) return fail("board");
            continue;
        }
        if (!(pieces(color_of(pc), type_of(pc)) & s)) return fail("board");
        score += PSQT::psq[pc][s];
    }
    if (score != psq) return fail("psq");

    for (Piece pc : Pieces)
        if (pieceCount[pc] != popcount(pieces(color_of(pc), type_of(pc)))) return fail("counts");
    for (Color c : {WHITE, BLACK})
        if (pieceCount[make_piece(c, ALL_PIECES)] != popcount(pieces(c))) return fail("counts");

    StateInfo si;
    std::memset(static_cast<void*>(&si), 0, sizeof(StateInfo));
    si.epSquare = st->epSquare;
    si.castlingRights = st->castlingRights;
    set_state(&si);
    if (si.key != st->key || si.pawnKey != st->pawnKey || si.materialKey != st->materialKey ||
        si.nonPawnMaterial[WHITE] != st->nonPawnMaterial[WHITE] ||
        si.nonPawnMaterial[BLACK] != st->nonPawnMaterial[BLACK])
        return fail("keys or material");
    if (si.checkersBB != st->checkersBB) return fail("checkers");
    if (std::memcmp(si.blockersForKing, st->blockersForKing, sizeof(si.blockersForKing)) ||
        std::memcmp(si.pinners, st->pinners, sizeof(si.pinners)))
        return fail("blockers or pinners");
    for (PieceType pt = PAWN; pt <= KING; ++pt)
        if (si.checkSquares[pt] != st->checkSquares[pt]) return fail("check squares");

    for (Color c : {WHITE, BLACK})
        for (CastlingRights cr : {c & KING_SIDE, c & QUEEN_SIDE}) {
            if (!can_castle(cr)) continue;

            if (piece_on(castlingRookSquare[cr]) != make_piece(c, ROOK) ||
                castlingRightsMask[castlingRookSquare[cr]] != cr ||
                (castlingRightsMask[square<KING>(c)] & cr) != cr)
                return fail("castling");
        }

    return true;
}

} // namespace Halvane
