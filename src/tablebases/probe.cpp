#include <mutex>
#include <string>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "tablebases/decode.h"
#include "tablebases/header.h"
#include "tablebases/tables.h"
#include "tablebases/tbfile.h"
#include "tablebases/tbprobe.h"

namespace Halvane::Tablebases {

namespace {

std::mutex MappingMutex[2]; // one for all win/draw/loss tables, one for all distance tables

constexpr int NoDTZ = 65535;

int sign_of(int v) { return (v > 0) - (v < 0); }

std::string material_name(const Position& pos, Color c) {
    static const char Letters[] = " PNBRQK";
    std::string s;
    for (PieceType pt = KING; pt >= PAWN; --pt)
        s.append(size_t(popcount(pos.pieces(c, pt))), Letters[pt]);
    return s;
}

// Maps and parses the table's file on its first use; null when it cannot be used.
template <TBType Type>
void* mapped(const TBTables& tables, TBTable& e, const Position& pos) {
    if (e.ready.load(std::memory_order_acquire)) return e.baseAddress;

    std::lock_guard<std::mutex> lock(MappingMutex[Type]);
    if (e.ready.load(std::memory_order_relaxed)) return e.baseAddress;

    std::string white = material_name(pos, WHITE), black = material_name(pos, BLACK);
    std::string fname = (e.key == pos.material_key() ? white + 'v' + black : black + 'v' + white) +
                        (Type == WDL ? ".rtbw" : ".rtbz");

    TBFile file(tables.paths(), fname);
    uint8_t* data = file.map(&e.baseAddress, &e.mappingSize, Type);
    if (data && !set(e, Type, data)) {
        report_corrupted(file.name());
        TBFile::unmap(e.baseAddress, e.mappingSize);
        e.baseAddress = nullptr;
        e.mappingSize = 0;
    }

    e.ready.store(true, std::memory_order_release);
    return e.baseAddress;
}

template <TBType Type>
int probe_table(const TBTables& tables, const Position& pos, ProbeState* result,
                WDLScore wdl = WdlDraw) {
    // Bare kings are a draw that no table holds.
    if (pos.pieces() == pos.pieces(KING)) return 0;

    TBTable* e = tables.get<Type>(pos.material_key());

    // Pawns on the back ranks (possible only from a damaged FEN) have no index.
    if (!e || popcount(pos.pieces()) != e->totalPieces ||
        (pos.pieces(PAWN) & (Rank1BB | Rank8BB)) || !mapped<Type>(tables, *e, pos)) {
        *result = ProbeFailed;
        return 0;
    }

    return do_probe_table<Type>(pos, *e, wdl, result);
}

// Tables leave out positions where a capture (or, with CheckZeroingMoves, a pawn move) is
// best or en passant is possible, so those moves are searched before the table is read.
template <bool CheckZeroingMoves>
WDLScore search(const TBTables& tables, Position& pos, ProbeState* result) {
    WDLScore value, bestValue = WdlLoss;
    StateInfo st;

    auto moveList = MoveList<LEGAL>(pos);
    size_t totalCount = moveList.size(), moveCount = 0;

    for (const Move move : moveList) {
        if (!pos.capture(move) && (!CheckZeroingMoves || type_of(pos.moved_piece(move)) != PAWN))
            continue;

        ++moveCount;

        pos.do_move(move, st);
        value = WDLScore(-search<false>(tables, pos, result));
        pos.undo_move(move);

        if (*result == ProbeFailed) return WdlDraw;

        if (value > bestValue) {
            bestValue = value;
            if (value >= WdlWin) {
                *result = ProbeZeroingBest;
                return value;
            }
        }
    }

    // When every legal move was searched, the table cannot be trusted (en passant, say).
    bool noMoreMoves = moveCount && moveCount == totalCount;

    if (noMoreMoves)
        value = bestValue;
    else {
        value = WDLScore(probe_table<WDL>(tables, pos, result));
        if (*result == ProbeFailed) return WdlDraw;
    }

    if (bestValue >= value) {
        *result = bestValue > WdlDraw || noMoreMoves ? ProbeZeroingBest : ProbeOk;
        return bestValue;
    }

    *result = ProbeOk;
    return value;
}

} // namespace

WDLScore probe_wdl(const TBTables& tables, Position& pos, ProbeState* result) {
    *result = ProbeOk;
    return search<false>(tables, pos, result);
}

int probe_dtz(const TBTables& tables, Position& pos, ProbeState* result) {
    *result = ProbeOk;
    WDLScore wdl = search<true>(tables, pos, result);

    if (*result == ProbeFailed || wdl == WdlDraw) return 0;

    if (*result == ProbeZeroingBest) return dtz_before_zeroing(wdl);

    int dtz = probe_table<DTZ>(tables, pos, result, wdl);

    if (*result == ProbeFailed) return 0;

    if (*result != ProbeOtherSide)
        return (dtz + 100 * (wdl == WdlBlessedLoss || wdl == WdlCursedWin)) * sign_of(wdl);

    // The table holds the other side to move: take the best of the moves' distances.
    StateInfo st;
    int minDTZ = NoDTZ;

    for (const Move move : MoveList<LEGAL>(pos)) {
        bool zeroing = pos.capture(move) || type_of(pos.moved_piece(move)) == PAWN;

        pos.do_move(move, st);

        dtz = zeroing ? -dtz_before_zeroing(search<false>(tables, pos, result))
                      : -probe_dtz(tables, pos, result);

        // A mate found here must be taken, even if another move seems as quick.
        if (dtz == 1 && pos.checkers() && MoveList<LEGAL>(pos).size() == 0) minDTZ = 1;

        if (!zeroing) dtz += sign_of(dtz);

        if (dtz < minDTZ && sign_of(dtz) == sign_of(wdl)) minDTZ = dtz;

        pos.undo_move(move);

        if (*result == ProbeFailed) return 0;
    }

    return minDTZ == NoDTZ ? -1 : minDTZ;
}

const char* wdl_name(int wdl) {
    switch (wdl) {
    case WdlLoss: return "Loss";
    case WdlBlessedLoss: return "Blessed loss";
    case WdlDraw: return "Draw";
    case WdlCursedWin: return "Cursed win";
    case WdlWin: return "Win";
    default: return "None";
    }
}

const char* probe_state_name(int state) {
    switch (state) {
    case ProbeOtherSide: return "Probed opponent side";
    case ProbeFailed: return "Failed";
    case ProbeOk: return "Success";
    case ProbeZeroingBest: return "Best move zeroes DTZ";
    default: return "None";
    }
}

} // namespace Halvane::Tablebases
