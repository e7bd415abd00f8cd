#ifndef HALVANE_TABLEBASES_TABLES_H
#define HALVANE_TABLEBASES_TABLES_H

// Table descriptors, their decoding descriptors and the registry that finds them by material.

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "board/types.h"

namespace Halvane::Tablebases {

enum TBType : int { WDL, DTZ };

constexpr int TBPieces = 7;

// Header flag bits of a decoding descriptor.
enum TBFlag : uint8_t {
    STM = 1,          // the distance table is stored for black to move
    Mapped = 2,       // distance values go through the value map
    WinPlies = 4,     // won distances are stored in plies, not full moves
    LossPlies = 8,    // lost distances likewise
    Wide = 16,        // the value map has 16-bit entries
    SingleValue = 128 // the whole part holds one value
};

// Everything needed to decode the values of one side to move and one leading-pawn file.
struct PairsData {
    uint8_t flags = 0;
    uint8_t minCodeLength = 0; // the value itself for a single-value part
    uint8_t maxCodeLength = 0;
    uint64_t blockSize = 0;
    uint64_t indexSpan = 0;
    uint64_t sparseIndexCount = 0;
    uint32_t blockCount = 0;
    uint32_t blockLengthCount = 0;
    uint32_t symbolCount = 0;
    const uint8_t* lowestCode = nullptr;     // 16-bit LE per code length
    uint64_t codeBase[32] = {};              // left-aligned, per code length
    std::vector<uint8_t> expandedLength;     // per symbol: values it stands for, minus 1
    const uint8_t* pairTree = nullptr;       // 3 bytes per symbol
    const uint8_t* sparseIndex = nullptr;    // 6 bytes per entry
    const uint8_t* blockLengths = nullptr;   // 16-bit LE per block
    const uint8_t* blockData = nullptr;      // 64-byte aligned
    Piece pieces[TBPieces] = {};             // in encoding order, as the file lists them
    int groupLength[TBPieces + 1] = {};      // zero-terminated
    uint64_t groupFactor[TBPieces + 1] = {}; // after the last group: the number of positions
    uint32_t valueMapIndex[4] = {};          // per result class, into the value map
    uint32_t valueMapCount[4] = {};          // entries of each class's map
};

struct TBTable {
    explicit TBTable(const std::string& code);
    // The distance descriptor starts as a copy of the identity of the win/draw/loss one.
    explicit TBTable(const TBTable& wdl);
    TBTable& operator=(const TBTable&) = delete;
    ~TBTable();

    std::atomic<bool> ready{false};
    void* baseAddress = nullptr;
    const uint8_t* dtzMap = nullptr;
    uint64_t mappingSize = 0;
    Key key = 0;
    Key mirrorKey = 0;
    int totalPieces = 0;
    bool withPawns = false;
    bool withUniquePieces = false;
    uint8_t pawnsPerSide[2] = {};      // leading colour first
    uint8_t pieceCount[PIECE_NB] = {}; // with the first-named side as white
    PairsData parts[2][4];             // [side to move][leading-pawn file]

    bool symmetric() const { return key == mirrorKey; }
};

// One engine's tables: those found in the directories it was given. Finds the two descriptors
// of a material key: 4096 home slots and one spare that stays empty.
class TBTables {
public:
    static constexpr int Size = 1 << 12;

    // Rebuilds the registry from a ':'-separated list of directories ("<empty>" or "" for none)
    // and reports how many tables it found.
    void init(const std::string& directories);
    // Scans the directories of the last init again, for files added since.
    void rescan() { init(std::string(searchPaths)); }

    void clear();
    void add(const std::string& code);
    void insert(Key key, TBTable* wdl, TBTable* dtz);
    size_t size() const { return wdlTable.size(); }
    // Largest piece count among the registered tables, 0 when none.
    int max_cardinality() const { return maxCardinality; }
    // Where the table files are looked for, ':'-separated.
    const std::string& paths() const { return searchPaths; }

    // A descriptor is mapped on its first probe, so even a const registry hands out changeable
    // ones.
    template <TBType Type>
    TBTable* get(Key key) const {
        for (const Entry* e = &hashTable[key & (Size - 1)];; ++e) {
            TBTable* table = Type == WDL ? e->wdl : e->dtz;
            if (e->key == key || !table) return table;
        }
    }

private:
    struct Entry {
        Key key;
        TBTable* wdl;
        TBTable* dtz;
    };

    Entry hashTable[Size + 1] = {};
    std::deque<TBTable> wdlTable, dtzTable;
    int maxCardinality = 0;
    std::string searchPaths;
};

} // namespace Halvane::Tablebases

#endif // HALVANE_TABLEBASES_TABLES_H
