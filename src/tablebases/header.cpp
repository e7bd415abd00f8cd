#include "tablebases/header.h"

#include "tablebases/index_tables.h"

namespace Halvane::Tablebases {

namespace {

// Limits that keep every shift, table row and offset of the decoder in range.
constexpr int MaxGroupLength = 5;     // rows of Binomial and LeadPawnsSize
constexpr int MaxCodeLength = 32;     // the bit reader refills 32 bits at a time
constexpr int MaxSizeLog = 31;        // block size and index span
constexpr uint32_t MaxSymbols = 4095; // 12-bit children; 4095 marks a leaf
constexpr int NoOrder = 15;

// A cursor over the mapping that never moves past its end; the first overrun sticks.
class Reader {
public:
    Reader(const uint8_t* base, uint64_t size, const uint8_t* start)
        : base(base), size(size), offset(uint64_t(start - base)) {}

    bool ok() const { return good; }
    uint64_t position() const { return offset; }
    const uint8_t* at(uint64_t pos) const { return base + pos; }

    const uint8_t* take(uint64_t n) {
        if (!good || n > size - offset) {
            good = false;
            return nullptr;
        }
        const uint8_t* p = base + offset;
        offset += n;
        return p;
    }

    // Offsets are counted from the start of the file, whose mapping is page aligned.
    void align(uint64_t alignment) {
        uint64_t aligned = (offset + alignment - 1) / alignment * alignment;
        if (aligned > size)
            good = false;
        else
            offset = aligned;
    }

private:
    const uint8_t* base;
    uint64_t size;
    uint64_t offset;
    bool good = true;
};

uint64_t table_size(const PairsData& d) {
    int g = 0;
    while (d.groupLength[g]) ++g;
    return d.groupFactor[g];
}

bool pieces_match(const TBTable& e, const PairsData& d) {
    int count[PIECE_NB] = {};
    for (int i = 0; i < e.totalPieces; ++i) ++count[d.pieces[i]];
    for (int pc = 0; pc < PIECE_NB; ++pc)
        if (count[pc] != e.pieceCount[pc]) return false;
    return true;
}

// Splits the pieces into encoding groups and computes each group's index multiplier.
bool set_groups(const TBTable& e, PairsData& d, const int order[2], int file) {
    if (!pieces_match(e, d)) return false;

    int n = 0, firstLen = e.withPawns ? 0 : e.withUniquePieces ? 3 : 2;
    d.groupLength[n] = 1;
    for (int i = 1; i < e.totalPieces; ++i)
        if (--firstLen > 0 || d.pieces[i] == d.pieces[i - 1])
            d.groupLength[n]++;
        else
            d.groupLength[++n] = 1;
    d.groupLength[++n] = 0;

    for (int g = 0; g < n; ++g)
        if (d.groupLength[g] > MaxGroupLength) return false;

    bool pp = e.withPawns && e.pawnsPerSide[1];

    // The decoder takes the leading group to be all pawns of one colour, the same colour in
    // every part, and the next group (when both sides have pawns) all pawns of the other.
    if (e.withPawns) {
        Piece lead = d.pieces[0];
        if (type_of(lead) != PAWN || lead != e.parts[0][0].pieces[0] ||
            d.groupLength[0] != e.pieceCount[lead])
            return false;
        if (pp && (n < 2 || d.pieces[d.groupLength[0]] != ~lead ||
                   d.groupLength[1] != e.pieceCount[~lead]))
            return false;
    }

    // Each slot of the index product is taken by exactly one group.
    if (order[0] >= n || (pp ? order[1] >= n || order[1] == order[0] : order[1] != NoOrder))
        return false;

    int next = pp ? 2 : 1;
    int freeSquares = 64 - d.groupLength[0] - (pp ? d.groupLength[1] : 0);
    uint64_t idx = 1;

    for (int k = 0; next < n || k == order[0] || k == order[1]; ++k)
        if (k == order[0]) {
            d.groupFactor[0] = idx;
            idx *= e.withPawns          ? LeadPawnsSize[d.groupLength[0]][file]
                   : e.withUniquePieces ? UniqueLeadCases
                                        : KingPairCases;
        } else if (k == order[1]) {
            d.groupFactor[1] = idx;
            idx *= Binomial[d.groupLength[1]][48 - d.groupLength[0]];
        } else {
            d.groupFactor[next] = idx;
            idx *= Binomial[d.groupLength[next]][freeSquares];
            freeSquares -= d.groupLength[next++];
        }

    d.groupFactor[n] = idx;
    return true;
}

enum SymbolMark : uint8_t { Unvisited, InProgress, Done };

uint32_t left_child(const PairsData& d, uint32_t s) {
    const uint8_t* w = d.pairTree + 3 * s;
    return w[0] | (w[1] & 0xF) << 8;
}

uint32_t right_child(const PairsData& d, uint32_t s) {
    const uint8_t* w = d.pairTree + 3 * s;
    return w[1] >> 4 | w[2] << 4;
}

// Computes how many values symbol s stands for (minus one). A child out of range, a cycle or
// a length beyond 8 bits means the tree is damaged.
bool set_symlen(PairsData& d, uint32_t s, std::vector<uint8_t>& visited) {
    visited[s] = InProgress;

    uint32_t right = right_child(d, s);
    if (right == MaxSymbols) {
        d.expandedLength[s] = 0;
        visited[s] = Done;
        return true;
    }

    uint32_t left = left_child(d, s);
    for (uint32_t child : {left, right}) {
        if (child >= d.symbolCount || visited[child] == InProgress) return false;
        if (visited[child] == Unvisited && !set_symlen(d, child, visited)) return false;
    }

    int length = d.expandedLength[left] + d.expandedLength[right] + 1;
    if (length > 255) return false;
    d.expandedLength[s] = uint8_t(length);
    visited[s] = Done;
    return true;
}

bool set_sizes(PairsData& d, Reader& r, uint64_t tableSize) {
    const uint8_t* h = r.take(2);
    if (!h) return false;

    d.flags = h[0];
    if (d.flags & SingleValue) {
        d.minCodeLength = h[1];
        d.blockCount = d.blockLengthCount = 0;
        d.sparseIndexCount = 0;
        return true;
    }

    const uint8_t* rest = r.take(8);
    if (!rest) return false;

    int blockSizeLog = h[1], indexSpanLog = rest[0];
    d.maxCodeLength = rest[6];
    d.minCodeLength = rest[7];
    if (blockSizeLog > MaxSizeLog || indexSpanLog > MaxSizeLog || d.minCodeLength < 1 ||
        d.maxCodeLength < d.minCodeLength || d.maxCodeLength > MaxCodeLength)
        return false;

    d.blockSize = uint64_t(1) << blockSizeLog;
    d.indexSpan = uint64_t(1) << indexSpanLog;
    d.sparseIndexCount = (tableSize + d.indexSpan - 1) / d.indexSpan;
    d.blockCount = read_le32(rest + 2);
    d.blockLengthCount = d.blockCount + rest[1];
    if (d.blockLengthCount < d.blockCount) return false;

    int codeLengths = d.maxCodeLength - d.minCodeLength + 1;
    d.lowestCode = r.take(2 * uint64_t(codeLengths));
    if (!d.lowestCode) return false;

    d.codeBase[codeLengths - 1] = 0;
    for (int i = codeLengths - 2; i >= 0; --i)
        d.codeBase[i] = (d.codeBase[i + 1] + read_le16(d.lowestCode + 2 * i) -
                         read_le16(d.lowestCode + 2 * (i + 1))) /
                        2;
    for (int i = 0; i < codeLengths; ++i) d.codeBase[i] <<= 64 - d.minCodeLength - i;

    const uint8_t* symbols = r.take(2);
    if (!symbols) return false;
    d.symbolCount = read_le16(symbols);
    if (d.symbolCount == 0 || d.symbolCount > MaxSymbols) return false;

    d.pairTree = r.take(3 * uint64_t(d.symbolCount));
    if (!d.pairTree || ((d.symbolCount & 1) && !r.take(1))) return false;

    d.expandedLength.assign(d.symbolCount, 0);
    std::vector<uint8_t> visited(d.symbolCount, Unvisited);
    for (uint32_t s = 0; s < d.symbolCount; ++s)
        if (visited[s] == Unvisited && !set_symlen(d, s, visited)) return false;

    return true;
}

// The value maps of the distance table, one group of four per file that uses them.
bool set_dtz_map(TBTable& e, Reader& r, int files) {
    uint64_t start = r.position();
    e.dtzMap = r.at(start);

    for (int f = 0; f < files; ++f) {
        PairsData& d = e.parts[0][f];
        if (!(d.flags & Mapped)) continue;

        bool wide = d.flags & Wide;
        if (wide) r.align(2);
        for (int i = 0; i < 4; ++i) {
            uint64_t entry = wide ? (r.position() - start) / 2 : r.position() - start;
            const uint8_t* count = r.take(wide ? 2 : 1);
            if (!count) return false;
            d.valueMapIndex[i] = uint32_t(entry + 1);
            d.valueMapCount[i] = wide ? read_le16(count) : count[0];
            if (!r.take(uint64_t(d.valueMapCount[i]) * (wide ? 2 : 1))) return false;
        }
    }

    r.align(2);
    return r.ok();
}

} // namespace

bool set(TBTable& e, TBType type, const uint8_t* data) {
    Reader r(static_cast<const uint8_t*>(e.baseAddress), e.mappingSize, data);

    r.take(1); // flags of the file, not needed
    int sides = type == WDL && !e.symmetric() ? 2 : 1;
    int files = e.withPawns ? 4 : 1;
    bool pp = e.withPawns && e.pawnsPerSide[1];

    for (int f = 0; f < files; ++f) {
        const uint8_t* orderBytes = r.take(pp ? 2 : 1);
        const uint8_t* pieceBytes = r.take(uint64_t(e.totalPieces));
        if (!pieceBytes) return false;

        int order[2][2] = {{orderBytes[0] & 0xF, pp ? orderBytes[1] & 0xF : NoOrder},
                           {orderBytes[0] >> 4, pp ? orderBytes[1] >> 4 : NoOrder}};

        for (int k = 0; k < e.totalPieces; ++k) {
            e.parts[0][f].pieces[k] = Piece(pieceBytes[k] & 0xF);
            e.parts[1][f].pieces[k] = Piece(pieceBytes[k] >> 4);
        }

        for (int i = 0; i < sides; ++i)
            if (!set_groups(e, e.parts[i][f], order[i], f)) return false;
    }

    r.align(2);

    for (int f = 0; f < files; ++f)
        for (int i = 0; i < sides; ++i)
            if (!set_sizes(e.parts[i][f], r, table_size(e.parts[i][f]))) return false;

    if (type == DTZ && !set_dtz_map(e, r, files)) return false;

    for (int f = 0; f < files; ++f)
        for (int i = 0; i < sides; ++i) {
            PairsData& d = e.parts[i][f];
            d.sparseIndex = r.take(d.sparseIndexCount * 6);
        }

    for (int f = 0; f < files; ++f)
        for (int i = 0; i < sides; ++i) {
            PairsData& d = e.parts[i][f];
            d.blockLengths = r.take(uint64_t(d.blockLengthCount) * 2);
        }

    for (int f = 0; f < files; ++f)
        for (int i = 0; i < sides; ++i) {
            PairsData& d = e.parts[i][f];
            // A part without blocks (a single value) has no data to align.
            if (!d.blockCount) continue;
            r.align(64);
            d.blockData = r.take(uint64_t(d.blockCount) * d.blockSize);
        }

    return r.ok();
}

} // namespace Halvane::Tablebases
