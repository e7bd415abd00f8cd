#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "board/bitboard.h"
#include "board/position.h"
#include "tablebases/tables.h"
#include "tablebases/tbfile.h"
#include "tablebases/tbprobe.h"

namespace Halvane::Tablebases {

TBTables TBRegistry;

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
    bool blackLeads = blackPawns && (!whitePawns || blackPawns < whitePawns);
    pawnsPerSide[0] = uint8_t(blackLeads ? blackPawns : whitePawns);
    pawnsPerSide[1] = uint8_t(blackLeads ? whitePawns : blackPawns);

    mirrorKey = pos.set(code, BLACK, &st).material_key();
}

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
        TBFile file(code + ".rtbw");
        if (!file.is_open()) return;
    }

    wdlTable.emplace_back(code);
    MaxCardinality = std::max(MaxCardinality, wdlTable.back().totalPieces);
    dtzTable.emplace_back(wdlTable.back());
    TBTable* wdl = &wdlTable.back();
    TBTable* dtz = &dtzTable.back();

    insert(wdl->key, wdl, dtz);
    insert(wdl->mirrorKey, wdl, dtz);
}

} // namespace Halvane::Tablebases
