/*
 * Turns the text of a move comment into a score in internal units. parse_eval_comment() tries the
 * bracketed command first and "score/depth" second, and both rely on read_signed_score() to tell
 * pawns from mate distances. The small readers take the text by reference and drop what they have
 * used from its front, so each starts where the last one stopped. The result is assigned only once
 * a form has matched in full, so a failed attempt leaves side None.
 */
#include "experience/pgn_eval.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "board/types.h"

using namespace Halvane;

namespace Halvane::Experience {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits as a number, saturating far above any score or depth.
bool read_count(std::string_view& s, long& n) {
    if (s.empty() || !is_digit(s[0])) return false;
    n = 0;
    while (!s.empty() && is_digit(s[0])) {
        // The cap is applied at each digit, so n cannot overflow: "12345678" gives 1000000, and
        // its remaining digits are still consumed.
        n = std::min(n * 10 + (s[0] - '0'), 1000000L);
        s.remove_prefix(1);
    }
    return true;
}

// Moves to mate for the side the score is for, or against it when negative.
bool read_mate(std::string_view& s, bool negative, int& value) {
    long moves;
    if (!read_count(s, moves) || moves == 0) return false;
    // The mating side also makes the last move: "M5" is 9 plies, "-M5" is 10.
    const long plies = std::min(negative ? 2 * moves : 2 * moves - 1, long(MaxPly));
    value = negative ? mated_in(int(plies)) : mate_in(int(plies));
    return true;
}

// Pawns: "1", "1.25", ".5".
bool read_pawns(std::string_view& s, bool negative, int& value) {
    long whole = 0;
    const bool hasWhole = read_count(s, whole);
    double fraction = 0, scale = 0.1;
    bool hasFraction = false;
    if (!s.empty() && s[0] == '.') {
        s.remove_prefix(1);
        for (; !s.empty() && is_digit(s[0]); s.remove_prefix(1), scale /= 10)
            fraction += (s[0] - '0') * scale, hasFraction = true;
    }
    // A lone "." or a bare sign holds no digit and is not a score.
    if (!hasWhole && !hasFraction) return false;

    // One below the mate range, so that a huge pawn score is never taken for a mate.
    const double limit = int(VALUE_MATE_IN_MAX_PLY) - 1;
    const double v = std::min(std::round((double(whole) + fraction) * int(PawnValueEg)), limit);
    value = int(negative ? -v : v);
    return true;
}

// "+0.35", "-1", "M5", "-M5", "#3", "#-3".
bool read_signed_score(std::string_view& s, int& value) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) negative = s[0] == '-', s.remove_prefix(1);
    if (s.empty() || (s[0] != 'M' && s[0] != '#')) return read_pawns(s, negative, value);
    s.remove_prefix(1);
    // "#-3" writes the sign after the mate mark.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        // Two minus signs cancel out: "-#-3" is a mate for the side.
        negative ^= s[0] == '-';
        s.remove_prefix(1);
    }
    return read_mate(s, negative, value);
}

void skip_blanks(std::string_view& s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s[0]))) s.remove_prefix(1);
}

bool read_eval_command(std::string_view c, PgnEval& eval) {
    const size_t at = c.find("[%eval");
    if (at == std::string_view::npos) return false;
    std::string_view s = c.substr(at + 6);
    // The blank keeps longer command names that begin the same way from matching.
    if (s.empty() || !std::isspace(static_cast<unsigned char>(s[0]))) return false;
    skip_blanks(s);
    int value;
    if (!read_signed_score(s, value)) return false;
    skip_blanks(s);
    if (s.empty() || s[0] != ']') return false;
    eval = {PgnEval::White, value, -1};
    return true;
}

bool read_score_depth(std::string_view s, PgnEval& eval) {
    skip_blanks(s);
    int value;
    long depth;
    if (!read_signed_score(s, value) || s.empty() || s[0] != '/') return false;
    s.remove_prefix(1);
    if (!read_count(s, depth)) return false;
    // The depth must end its word. Otherwise "1/2-1/2" would pass as a score of 1 at depth 2.
    if (!s.empty() && !std::isspace(static_cast<unsigned char>(s[0]))) return false;
    eval = {PgnEval::Mover, value, int(depth)};
    return true;
}

} // namespace

PgnEval parse_eval_comment(std::string_view comment) {
    PgnEval eval;
    if (!read_eval_command(comment, eval)) read_score_depth(comment, eval);
    return eval;
}

} // namespace Halvane::Experience
