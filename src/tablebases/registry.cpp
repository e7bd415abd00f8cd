/*
 * Builds the registry that leads from a material key to its pair of descriptors. init generates
 * every material code, add keeps those whose .rtbw file opens, and insert files the pair under
 * both colour assignments. The hash table only points into the two deques, which own the
 * descriptors. No file is mapped here, so registration costs one open per table found.
 */
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <utility>

#include "board/bitboard.h"
#include "board/position.h"
#include "tablebases/index_tables.h"
#include "tablebases/tables.h"
#include "tablebases/tbfile.h"
#include "tablebases/tbprobe.h"
#include "util/sync_out.h"

namespace Halvane::Tablebases {

TBTable::TBTable(const std::string& code) {
    StateInfo st;
    Position pos;

    pos.set(code, WHITE, &st);
    key = pos.material_key();
    totalPieces = popcount(pos.pieces());
    withPawns = pos.pieces(PAWN) != 0;

    for (Color c : {WHITE, BLACK})
        for (PieceType pt = PAWN; pt <= KING; ++pt) {
            int count = popcount(pos.pieces(c, pt));
            pieceCount[make_piece(c, pt)] = uint8_t(count);
            if (pt != KING && count == 1) withUniquePieces = true;
        }

    int whitePawns = pieceCount[W_PAWN], blackPawns = pieceCount[B_PAWN];
    // The side with fewer pawns leads, provided it has one, and a tie goes to white. KPPvKP stores
    // {1, 2}, while KPvK stores {1, 0} because black has no pawn to lead with.
    bool blackLeads = blackPawns && (!whitePawns || blackPawns < whitePawns);
    pawnsPerSide[0] = uint8_t(blackLeads ? blackPawns : whitePawns);
    pawnsPerSide[1] = uint8_t(blackLeads ? whitePawns : blackPawns);

    // Setting up the second position overwrites pos, so all counts must be taken before this.
    mirrorKey = pos.set(code, BLACK, &st).material_key();
}

// The mapping fields and ready keep their defaults: each descriptor maps its own file and unmaps
// it in its destructor.
TBTable::TBTable(const TBTable& wdl)
    : key(wdl.key), mirrorKey(wdl.mirrorKey), totalPieces(wdl.totalPieces),
      withPawns(wdl.withPawns), withUniquePieces(wdl.withUniquePieces) {
    pawnsPerSide[0] = wdl.pawnsPerSide[0];
    pawnsPerSide[1] = wdl.pawnsPerSide[1];
    for (int pc = 0; pc < PIECE_NB; ++pc) pieceCount[pc] = wdl.pieceCount[pc];
}

TBTable::~TBTable() { TBFile::unmap(baseAddress, mappingSize); }

void TBTables::clear() {
    for (Entry& e : hashTable) e = Entry{};
    wdlTable.clear();
    dtzTable.clear();
    maxCardinality = 0;
}

void TBTables::init(const std::string& directories) {
    clear();
    searchPaths = directories;
    // Shared by every engine's tables, and read by their searches: made once.
    static std::once_flag indexTablesMade;
    std::call_once(indexTablesMade, init_index_tables);

    if (directories.empty() || directories == "<empty>") return;

    // Every material of 3 to 7 pieces once: strongest side first, pieces strongest first.
    const std::string Letters = "QRBNP";
    std::string sides[512];
    int sideCount = 0;
    // Starting each level at from keeps letters in order, so QR appears but RQ does not. Zero to
    // five pieces of five kinds give 252 strings, within the 512 slots.
    auto addSides = [&](auto&& self, const std::string& pieces, size_t from) -> void {
        sides[sideCount++] = pieces;
        if (pieces.size() == TBPieces - 2) return;
        for (size_t i = from; i < Letters.size(); ++i) self(self, pieces + Letters[i], i);
    };
    addSides(addSides, "", 0);

    // More pieces win, then the first differing letter: PP beats Q, and QP beats RR. Equal sides
    // count as stronger, so KQvKQ is still added, once.
    auto stronger = [&](const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return a.size() > b.size();
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return Letters.find(a[i]) < Letters.find(b[i]);
        return true;
    };

    for (int w = 0; w < sideCount; ++w)
        for (int b = 0; b < sideCount; ++b) {
            size_t total = 2 + sides[w].size() + sides[b].size();
            if (total >= 3 && total <= TBPieces && stronger(sides[w], sides[b]))
                add("K" + sides[w] + "vK" + sides[b]);
        }

    sync_cout << "info string Found " << size() << " tablebases" << sync_endl;
}

void TBTables::insert(Key key, TBTable* wdl, TBTable* dtz) {
    Entry entry{key, wdl, dtz};
    int homeSlot = int(key & (Size - 1));

    // Robin Hood: an entry far from home takes the slot of one nearer to its own.
    for (int slot = homeSlot; slot < Size; ++slot) {
        Entry& occupant = hashTable[slot];
        if (occupant.key == entry.key || !occupant.wdl) {
            occupant = entry;
            return;
        }
        int occupantHome = int(occupant.key & (Size - 1));
        // If homes 5 and 6 sit in their own slots, a second entry with home 5 takes slot 6 and the
        // displaced one moves on to slot 7. Probing does not wrap, and the spare slot past Size is
        // never filled, which is what ends a failed lookup in get.
        if (occupantHome > homeSlot) {
            std::swap(entry, occupant);
            homeSlot = occupantHome;
        }
    }

    std::cerr << "TB hash table size too low!" << std::endl;
    std::exit(EXIT_FAILURE);
}

void TBTables::add(const std::string& code) {
    {
        TBFile file(searchPaths, code + ".rtbw");
        if (!file.is_open()) return;
    }

    // A deque keeps its elements in place as it grows at the end, so the pointers stored below
    // stay valid.
    wdlTable.emplace_back(code);
    maxCardinality = std::max(maxCardinality, wdlTable.back().totalPieces);
    dtzTable.emplace_back(wdlTable.back());
    TBTable* wdl = &wdlTable.back();
    TBTable* dtz = &dtzTable.back();

    insert(wdl->key, wdl, dtz);
    // For symmetric material both keys are equal, and this overwrites the same slot.
    insert(wdl->mirrorKey, wdl, dtz);
}

} // namespace Halvane::Tablebases
