#include "experience/compact_pgn.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "board/notation.h"
#include "board/position.h"
#include "experience/game_judge.h"

using namespace Halvane;

namespace Halvane::Experience {

namespace {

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

    GameJudge judge(settings, counts, result);
    for (size_t i = 2; i < fields.size(); ++i) {
        PlyField ply;
        if (!parse_ply(fields[i], ply)) {
            ++counts.errors;
            return false;
        }
        const Move m = UCI::to_move(pos, ply.move);
        if (m == MOVE_NONE) {
            ++counts.errors;
            return false;
        }
        if (!judge.before_move(pos, m, {ply.scored, ply.value, ply.depth})) return false;
        states.emplace_back();
        pos.do_move(m, states.back());
        if (!judge.after_move(pos)) return false;
    }
    if (!judge.finish()) return false;
    records = judge.records();
    return true;
}

} // namespace Halvane::Experience