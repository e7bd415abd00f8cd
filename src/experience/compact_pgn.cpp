#include "experience/compact_pgn.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "board/bitboard.h"
#include "board/notation.h"
#include "board/position.h"

using namespace Halvane;

namespace Experience {

namespace {

// Far beyond the longest game the 75-move rule allows; a longer line is hostile input, and each
// ply keeps a state record of its own.
constexpr int MaxGamePlies = 20000;

// Evidence bands of an evaluation, in internal units.
constexpr int DecisiveValue = 10000;
constexpr int ClearValue = 624;
constexpr int FairValue = 312;
constexpr int LevelValue = 50;
constexpr int EvidenceNeeded = 16;
constexpr int DrawEvidenceNeeded = 8;

// "12abc" reads as 12 and "abc" as 0, saturating instead of overflowing.
int lenient_int(const char* s) {
    const long v = std::strtol(s, nullptr, 10);
    return int(std::clamp(v, long(INT_MIN), long(INT_MAX)));
}

// A whole decimal integer with an optional sign, whose magnitude fits an int.
bool strict_int(const std::string& s, int& result) {
    if (s.empty() || s.size() > 12) return false;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (*end || end == s.c_str() || !(std::isdigit(static_cast<unsigned char>(s.back()))) ||
        v < -INT_MAX || v > INT_MAX)
        return false;
    result = int(v);
    return true;
}

// Fields as the format counts them: an empty field between two separators counts, a separator
// at the end adds none.
std::vector<std::string> split(const std::string& s, char separator) {
    std::vector<std::string> fields;
    for (size_t from = 0; from < s.size();) {
        const size_t to = std::min(s.find(separator, from), s.size());
        fields.push_back(s.substr(from, to - from));
        from = to + 1;
    }
    return fields;
}

bool insufficient_material(const Position& pos) {
    const int pieces = popcount(pos.pieces());
    if (pieces == 2) return true;
    if (pieces == 3) return popcount(pos.pieces(KNIGHT, BISHOP)) == 1;
    return pieces == 4 && pos.count<BISHOP>(WHITE) == 1 && pos.count<BISHOP>(BLACK) == 1 &&
           !opposite_colors(pos.square<BISHOP>(WHITE), pos.square<BISHOP>(BLACK));
}

// What the evaluations of one game have said so far.
struct Evidence {
    int winner = COLOR_NB; // none yet
    bool drawFlag = false;
    int winScore[COLOR_NB] = {0, 0};
    int drawScore = 0;

    // Folds in value v of the side to move; false when a decisive value contradicts the winner
    // already declared or the game's result.
    bool add(const Position& pos, int v, int result);
};

bool Evidence::add(const Position& pos, int v, int result) {
    const int a = std::abs(v);
    const Color us = pos.side_to_move(), them = ~us;

    if (a >= DecisiveValue) {
        const int favoured = v > 0 ? us : them;
        if (winner == COLOR_NB) {
            winner = favoured;
            if (favoured != result) return false;
        } else if (favoured != winner)
            return false;
    }

    // Read for every scored ply, decisive ones included: a side cannot be winning in a position
    // the rules have drawn. A move follows, so the position is never checkmate here.
    if (pos.rule50_count() >= 100 || pos.state()->repetition < 0) drawFlag = true;

    if (a >= ClearValue) {
        drawScore = 0;
        if (v > 0)
            winScore[us] += 2, winScore[them] = 0;
        else
            winScore[them] += 4, winScore[us] = 0;
    } else if (a >= FairValue) {
        drawScore /= 2;
        if (v > 0)
            winScore[us] += 1, winScore[them] /= 2;
        else
            winScore[them] += 2, winScore[us] /= 2;
    } else if (a > LevelValue) {
        drawScore += 1;
        winScore[us] /= 2, winScore[them] /= 2;
    } else {
        drawScore += 2;
        winScore[us] = winScore[them] = 0;
    }
    return true;
}

// One ply field split into its parts; false when it is malformed.
struct PlyField {
    std::string move;
    bool scored = false;
    int value = 0, depth = 0;
};

bool parse_ply(const std::string& field, PlyField& ply) {
    const std::vector<std::string> parts = split(field, ':');
    if (parts.empty() || parts.size() >= 4) return false;

    ply.move = parts[0];
    while (!ply.move.empty() && std::string("+#\r\n").find(ply.move.back()) != std::string::npos)
        ply.move.pop_back();
    if (ply.move.empty()) return false;

    // An empty part is a missing one; a part that is there must be a number.
    int value = VALUE_NONE, depth = DEPTH_NONE;
    if (parts.size() > 1 && !parts[1].empty() && !strict_int(parts[1], value)) return false;
    if (parts.size() > 2 && !parts[2].empty() && !strict_int(parts[2], depth)) return false;

    ply.scored = value != VALUE_NONE && depth != DEPTH_NONE;
    ply.value = value;
    ply.depth = depth;
    return true;
}

} // namespace

CompactPgnSettings parse_compact_pgn_settings(int argc, const char* const args[]) {
    CompactPgnSettings s;
    if (argc > 0) s.maxPly = lenient_int(args[0]);
    if (argc > 1) s.maxValue = lenient_int(args[1]);
    if (argc > 2) s.minDepth = lenient_int(args[2]);
    if (argc > 3) s.maxDepth = lenient_int(args[3]);
    if (s.minDepth < 5) s.minDepth = 4;
    if (s.maxDepth < 5) s.maxDepth = 4;
    s.maxValue = std::min(s.maxValue, int(VALUE_INFINITE));
    s.maxDepth = std::min(s.maxDepth, MaxEntryDepth);
    s.minDepth = std::min(s.minDepth, MaxEntryDepth);
    return s;
}

bool game_text(const std::string& line, std::string& text) {
    size_t end = line.size();
    if (end && line[end - 1] == '\r') --end;
    if (end < 2 || line[0] != '{' || line[end - 1] != '}') return false;
    text = line.substr(1, end - 2);
    return true;
}

bool convert_game(const std::string& text, const CompactPgnSettings& settings,
                  CompactPgnCounts& counts, std::vector<ExpEntry>& records) {
    records.clear();
    ++counts.games;

    const std::vector<std::string> fields = split(text, ',');
    if (fields.size() <= 2 || fields.size() - 2 > size_t(MaxGamePlies)) {
        ++counts.errors;
        return false;
    }

    // One record per ply and one for the start, in one allocation: they must never move.
    std::vector<StateInfo> states(1);
    states.reserve(fields.size() - 1);
    Position pos;
    std::string error;
    if (!pos.set(fields[0], false, &states.back(), nullptr, error)) {
        ++counts.errors;
        return false;
    }

    const int result = fields[1] == "w"   ? WHITE
                       : fields[1] == "b" ? BLACK
                       : fields[1] == "d" ? 2
                                          : -1;
    if (result < 0) return false;

    Evidence evidence;
    auto reject = [&](uint64_t& counter) {
        ++counter;
        records.clear();
        return false;
    };

    int plies = 0;
    for (size_t i = 2; i < fields.size(); ++i) {
        PlyField ply;
        if (!parse_ply(fields[i], ply)) return reject(counts.errors);
        const Move m = UCI::to_move(pos, ply.move);
        if (m == MOVE_NONE) return reject(counts.errors);

        if (ply.scored) {
            ExpEntry e = ExpEntry::empty();
            e.key = pos.table_key();
            e.move = uint32_t(m);
            e.value = ply.value;
            e.depth = ply.depth;
            if (ply.depth < settings.minDepth || ply.depth > settings.maxDepth ||
                std::abs(ply.value) > settings.maxValue || !is_valid(e))
                ++counts.ignored;
            else {
                ++counts.withScores;
                records.push_back(e);
            }
            if (!evidence.add(pos, ply.value, result)) return reject(counts.rejected);
        } else
            ++counts.withoutScores;

        states.emplace_back();
        pos.do_move(m, states.back());
        ++plies;

        if (!evidence.drawFlag && insufficient_material(pos)) evidence.drawFlag = true;
        if (evidence.drawFlag && evidence.winner != COLOR_NB) return reject(counts.rejected);
    }

    if (plies < 16) return reject(counts.rejected);

    if (evidence.winner == COLOR_NB) {
        if (evidence.winScore[WHITE] >= EvidenceNeeded)
            evidence.winner = WHITE;
        else if (evidence.winScore[BLACK] >= EvidenceNeeded)
            evidence.winner = BLACK;
    }

    const bool accepted =
        result == 2 ? evidence.winner == COLOR_NB &&
                          (evidence.drawFlag || evidence.drawScore >= DrawEvidenceNeeded)
                    : evidence.winner == result && evidence.winScore[result] >= EvidenceNeeded;
    if (!accepted) return reject(counts.rejected);

    ++(result == WHITE ? counts.whiteWins : result == BLACK ? counts.blackWins : counts.draws);
    return true;
}

} // namespace Experience
