/*
 * Finds the value an endgame table stores for a position. do_probe_table() turns and reorders the
 * position until it matches the table's own layout, then folds it into a single index.
 * decompress_pairs() uses that index to find a block and unpack one value, which becomes a
 * win/draw/loss score directly or goes through map_score() to become a distance. All of it relies
 * on set() in header.cpp having filled the PairsData and refused group sizes, code lengths and
 * symbol trees that are out of range. Damage that shows up later comes back as -1 and ends as
 * ProbeFailed.
 */
#include "tablebases/decode.h"

#include <cstring>
#include <utility>

#include "board/bitboard.h"
#include "board/position.h"
#include "tablebases/header.h"
#include "tablebases/index_tables.h"

namespace Halvane::Tablebases {

namespace {

// Reads a compressed block as big-endian 32-bit words; bytes past its end read as zero, so a
// damaged offset cannot lead the decoder outside the block.
class BlockReader {
public:
    BlockReader(const uint8_t* data, uint64_t size) : data(data), size(size) {}

    uint32_t next32() {
        uint32_t w = 0;
        if (pos + 4 <= size) {
            // memcpy copes with any alignment, and on a little-endian host the swap puts the first
            // byte highest, as the code comparisons need.
            std::memcpy(&w, data + pos, 4);
            w = __builtin_bswap32(w);
        } else
            for (int i = 0; i < 4; ++i) w = w << 8 | (pos + i < size ? data[pos + i] : 0);
        pos += 4;
        return w;
    }

private:
    const uint8_t* data;
    uint64_t size;
    uint64_t pos = 0;
};

// Two 12-bit children share three bytes: 34 12 AB (hex) gives left 0x234 and right 0xAB1.
uint32_t left_child(const PairsData& d, int s) {
    const uint8_t* w = d.pairTree + 3 * s;
    return w[0] | (w[1] & 0xF) << 8;
}

uint32_t right_child(const PairsData& d, int s) {
    const uint8_t* w = d.pairTree + 3 * s;
    return w[1] >> 4 | w[2] << 4;
}

int off_a1h8(Square s) { return int(rank_of(s)) - int(file_of(s)); }

// Swaps file and rank: b1 (1) becomes a2 (8).
Square flip_diagonal(Square s) { return Square(((s >> 3) | (s << 3)) & 63); }

// Stable, and without the temporary buffer a library stable sort may allocate.
template <typename Less>
void insertion_sort(Square* first, Square* last, Less less) {
    // Quadratic, but set_groups() caps a group at five squares. An empty range, as with a lone
    // lead pawn, is left alone.
    for (Square* i = first + 1; i < last; ++i)
        for (Square* j = i; j > first && less(*j, *(j - 1)); --j) std::swap(*j, *(j - 1));
}

} // namespace

int decompress_pairs(const PairsData& d, uint64_t idx) {
    // For such a part set_sizes() puts the value itself in minCodeLength, and there are no blocks
    // to read.
    if (d.flags & SingleValue) return d.minCodeLength;

    uint64_t k = idx / d.indexSpan;
    if (k >= d.sparseIndexCount) return -1;

    const uint8_t* entry = d.sparseIndex + 6 * k;
    uint32_t block = read_le32(entry);
    int64_t offset = int64_t(read_le16(entry + 4));
    // An entry describes the middle of its span, so the distance may be negative: with a span of
    // 64, index 200 falls in span 3 at place 8 and adds 8 - 32 = -24.
    offset += int64_t(idx % d.indexSpan) - int64_t(d.indexSpan / 2);

    if (block >= d.blockLengthCount) return -1;

    // The sparse entry points near the value; walk the block lengths to its block.
    while (offset < 0) {
        if (block == 0) return -1;
        --block;
        // Lengths are stored minus one, hence the + 1 here and in the forward walk.
        offset += read_le16(d.blockLengths + 2 * block) + 1;
    }
    while (offset > int64_t(read_le16(d.blockLengths + 2 * block))) {
        offset -= read_le16(d.blockLengths + 2 * block) + 1;
        if (++block >= d.blockLengthCount) return -1;
    }
    // The length list may run beyond the real blocks, so the block needs its own check before its
    // data is read.
    if (block >= d.blockCount) return -1;

    BlockReader bits(d.blockData + uint64_t(block) * d.blockSize, d.blockSize);
    uint64_t buf64 = uint64_t(bits.next32()) << 32;
    buf64 |= bits.next32();
    int buf64Size = 64;
    int sym;

    while (true) {
        // Codes are compared left-aligned in 64 bits, and longer codes have smaller bases. The
        // last base is 0, so the scan always stops.
        int len = 0;
        while (buf64 < d.codeBase[len]) ++len;

        uint64_t code = ((buf64 - d.codeBase[len]) >> (64 - len - d.minCodeLength)) +
                        read_le16(d.lowestCode + 2 * len);
        if (code >= d.symbolCount) return -1;
        sym = int(code);

        // expandedLength is the run length minus one. A run that ends before the offset is skipped
        // whole, without expanding it.
        if (offset < d.expandedLength[sym] + 1) break;
        offset -= d.expandedLength[sym] + 1;

        len += d.minCodeLength;
        buf64 <<= len;
        buf64Size -= len;
        // Refilling at 32 bits or fewer keeps more than 32 in the buffer, enough for the longest
        // code. With 24 left, the size becomes 56 and the new word is shifted by 8, right below
        // them.
        if (buf64Size <= 32) {
            buf64Size += 32;
            buf64 |= uint64_t(bits.next32()) << (64 - buf64Size);
        }
    }

    // The symbol stands for a run of values; descend to the one at the offset.
    while (d.expandedLength[sym]) {
        int left = int(left_child(d, sym));
        if (offset < d.expandedLength[left] + 1)
            sym = left;
        else {
            // If the left run holds 3 values, offset 4 becomes offset 1 in the right child.
            // set_symlen() has refused cycles, so the descent ends.
            offset -= d.expandedLength[left] + 1;
            sym = int(right_child(d, sym));
        }
    }

    // A leaf keeps its value in the bits of the left child.
    return int(left_child(d, sym));
}

int map_score(const TBTable& e, int file, int value, WDLScore wdl) {
    // Indexed by wdl + 2, so scores -2 to 2 select maps 1, 3, 0, 2, 0.
    constexpr int ClassOf[] = {1, 3, 0, 2, 0};

    const PairsData& d = e.parts[0][file];
    uint8_t flags = d.flags;

    if (flags & Mapped) {
        int cls = ClassOf[wdl + 2];
        if (uint32_t(value) >= d.valueMapCount[cls]) return -1;
        uint32_t entry = d.valueMapIndex[cls] + uint32_t(value);
        value = flags & Wide ? int(read_le16(e.dtzMap + 2 * entry)) : e.dtzMap[entry];
    }

    // Distances stored in full moves become plies; the fifty-move cases always are.
    if ((wdl == WdlWin && !(flags & WinPlies)) || (wdl == WdlLoss && !(flags & LossPlies)) ||
        wdl == WdlCursedWin || wdl == WdlBlessedLoss)
        value *= 2;

    // Stored distances start at zero: a win stored as 7 full moves gives 7 * 2 + 1 = 15 plies.
    return value + 1;
}

// *result is written only when no value is returned; the 0 that comes with it is not a score, so
// callers must check the state first.
template <TBType Type>
int do_probe_table(const Position& pos, const TBTable& e, WDLScore wdl, ProbeState* result) {
    Square squares[TBPieces];
    Piece pieces[TBPieces];
    int size = 0, leadPawnsCnt = 0;
    Bitboard leadPawns = 0;
    int tbFile = 0;

    // The table stores its material with the key side as white.
    bool flipColor = (e.symmetric() && pos.side_to_move() == BLACK) || pos.material_key() != e.key;
    // XOR with 0x38 mirrors the rank, e2 (12) becoming e7 (52); XOR with 8 swaps the colour.
    int flipSquares = flipColor ? 0x38 : 0;
    int flipPieces = flipColor ? 8 : 0;
    int stm = int(pos.side_to_move()) ^ int(flipColor);

    if (e.withPawns) {
        // set_groups() demands the same lead pawn in every part, so part 0 can be asked before the
        // file is known.
        Piece lead = Piece(e.parts[0][0].pieces[0] ^ flipPieces);
        Bitboard b = leadPawns = pos.pieces(color_of(lead), PAWN);
        do squares[size++] = Square(int(pop_lsb(b)) ^ flipSquares);
        while (b);
        leadPawnsCnt = size;

        Square* best = squares;
        for (int i = 1; i < leadPawnsCnt; ++i)
            if (MapPawns[squares[i]] > MapPawns[*best]) best = squares + i;
        // The lead pawn must stand first: its file, folded onto a to d, picks the part, and its
        // square picks the base index.
        std::swap(squares[0], *best);

        tbFile = file_of(squares[0]) > FILE_D ? FILE_H - file_of(squares[0]) : file_of(squares[0]);
    }

    const PairsData* d;
    if (Type == WDL)
        d = &e.parts[stm][tbFile];
    else {
        d = &e.parts[0][tbFile];
        if ((!e.symmetric() || e.withPawns) && (d->flags & STM) != stm) {
            *result = ProbeOtherSide;
            return 0;
        }
    }

    Bitboard b = pos.pieces() ^ leadPawns;
    do {
        Square s = pop_lsb(b);
        squares[size] = Square(int(s) ^ flipSquares);
        // Entries of pieces below leadPawnsCnt stay unset; the ordering loop starts after them.
        pieces[size++] = Piece(pos.piece_on(s) ^ flipPieces);
    } while (b);

    // Put the pieces in the order the table encodes them.
    for (int i = leadPawnsCnt; i < size - 1; ++i)
        for (int j = i + 1; j < size; ++j)
            if (d->pieces[i] == pieces[j]) {
                std::swap(pieces[i], pieces[j]);
                std::swap(squares[i], squares[j]);
                break;
            }

    if (file_of(squares[0]) > FILE_D)
        for (int i = 0; i < size; ++i) squares[i] = flip_file(squares[i]);

    uint64_t idx;
    if (e.withPawns) {
        idx = uint64_t(LeadPawnIdx[leadPawnsCnt][squares[0]]);
        insertion_sort(squares + 1, squares + leadPawnsCnt,
                       [](Square a, Square b) { return MapPawns[a] < MapPawns[b]; });
        for (int i = 1; i < leadPawnsCnt; ++i) idx += uint64_t(Binomial[i][MapPawns[squares[i]]]);
    } else {
        if (rank_of(squares[0]) > RANK_4)
            for (int i = 0; i < size; ++i) squares[i] = flip_rank(squares[i]);

        // Below the a1-h8 diagonal from the first piece off it on.
        for (int i = 0; i < d->groupLength[0]; ++i) {
            if (!off_a1h8(squares[i])) continue;
            // Earlier squares lie on the diagonal, where the flip changes nothing, so starting at
            // i is enough.
            if (off_a1h8(squares[i]) > 0)
                for (int j = i; j < size; ++j) squares[j] = flip_diagonal(squares[j]);
            break;
        }

        if (e.withUniquePieces) {
            Square s0 = squares[0], s1 = squares[1], s2 = squares[2];
            int adjust1 = s1 > s0;
            // Closes the gaps left by occupied squares: 9, 12, 20 count as 9, 11, 18.
            int adjust2 = (s2 > s0) + (s2 > s1);

            // The four cases follow one another without overlap: 6 * 63 * 62 = 23436, plus 4 * 28
            // * 62 = 30380, plus 4 * 7 * 28 = 31164.
            if (off_a1h8(s0))
                idx = (MapA1D1D4[s0] * 63 + (s1 - adjust1)) * 62 + s2 - adjust2;
            else if (off_a1h8(s1))
                idx = (6 * 63 + rank_of(s0) * 28 + MapB1H1H7[s1]) * 62 + s2 - adjust2;
            else if (off_a1h8(s2))
                idx = 30380 + rank_of(s0) * 196 + (rank_of(s1) - adjust1) * 28 + MapB1H1H7[s2];
            else
                idx = 31164 + rank_of(s0) * 42 + (rank_of(s1) - adjust1) * 6 +
                      (rank_of(s2) - adjust2);
        } else
            idx = uint64_t(MapKK[MapA1D1D4[squares[0]]][squares[1]]);
    }

    idx *= d->groupFactor[0];

    // Each further group is a set of squares among those its predecessors left free.
    bool remainingPawns = e.withPawns && e.pawnsPerSide[1];
    int groupSq = d->groupLength[0];
    for (int next = 1; d->groupLength[next]; ++next) {
        int len = d->groupLength[next];
        // Equal pieces are interchangeable, so sorting gives each set of squares just one index.
        insertion_sort(squares + groupSq, squares + groupSq + len,
                       [](Square a, Square b) { return a < b; });

        uint64_t n = 0;
        for (int i = 0; i < len; ++i) {
            Square s = squares[groupSq + i];
            int adjust = 0;
            for (int j = 0; j < groupSq; ++j) adjust += s > squares[j];
            // Squares 2 and 5, with nothing to adjust, give 2 + 10 = 12. Pawns of the second side
            // cannot stand on the first rank, so their squares drop by 8.
            n += uint64_t(Binomial[i + 1][s - adjust - 8 * remainingPawns]);
        }

        // Only the group right after the lead pawns can hold the other side's pawns.
        remainingPawns = false;
        idx += n * d->groupFactor[next];
        groupSq += len;
    }

    int value = decompress_pairs(*d, idx);

    if (Type == WDL) {
        if (value < 0 || value > 4) {
            *result = ProbeFailed;
            return 0;
        }
        return value - 2;
    }

    if (value >= 0) value = map_score(e, tbFile, value, wdl);
    if (value < 0) {
        *result = ProbeFailed;
        return 0;
    }
    return value;
}

// The template body is visible only here, so both versions must be instantiated for other files to
// link.
template int do_probe_table<WDL>(const Position&, const TBTable&, WDLScore, ProbeState*);
template int do_probe_table<DTZ>(const Position&, const TBTable&, WDLScore, ProbeState*);

} // namespace Halvane::Tablebases
