/*
 * Converts between a GameRecord and its one-line text form. parse_game_line() cuts the line at its
 * two semicolons, checks the three fields from left to right and fills the record as it goes,
 * stopping at the first error; game_line() joins the same fields again. Both rely on moves and
 * scores running in parallel, one score for each move.
 */
#include "tools/common/game_record.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace Halvane::Common {

namespace {

// Reads two characters from at on, so the caller must have checked the length first.
bool is_square(const std::string& s, size_t at) {
    return s[at] >= 'a' && s[at] <= 'h' && s[at + 1] >= '1' && s[at + 1] <= '8';
}

bool is_move_text(const std::string& s) {
    if (s.size() != 4 && s.size() != 5) return false;
    if (!is_square(s, 0) || !is_square(s, 2)) return false;
    return s.size() == 4 || std::string("nbrq").find(s[4]) != std::string::npos;
}

// Whole-token integer parse: "12x" or "" is not a number.
bool parse_int(const std::string& s, long& value) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtol(s.c_str(), &end, 10);
    // strtol skips leading blanks by itself, hence the test of the first character. value may have
    // been written even when the result is false.
    return errno == 0 && *end == '\0' && !std::isspace(static_cast<unsigned char>(s[0]));
}

std::vector<std::string> split_blanks(const std::string& text) {
    std::vector<std::string> tokens;
    std::istringstream in(text);
    for (std::string token; in >> token;) tokens.push_back(token);
    return tokens;
}

} // namespace

bool parse_game_line(const std::string& line, GameRecord& game, std::string& error) {
    std::string text = line;
    if (!text.empty() && text.back() == '\r') text.pop_back();

    const size_t first = text.find(';');
    // With no first semicolon npos is passed on, so the one test below covers both none and a
    // single one.
    const size_t second = first == std::string::npos ? first : text.find(';', first + 1);
    if (second == std::string::npos) {
        error = "expected three fields separated by ';'";
        return false;
    }
    if (text.find(';', second + 1) != std::string::npos) {
        error = "more than three fields separated by ';'";
        return false;
    }

    game.startFen = text.substr(0, first);
    if (split_blanks(game.startFen).size() != 6) {
        error = "the start FEN does not have six fields";
        return false;
    }

    const std::vector<std::string> tokens =
        split_blanks(text.substr(first + 1, second - first - 1));
    // Zero tokens are even too: a game with no moves is well formed.
    if (tokens.size() % 2 != 0) {
        error = "the last move has no score";
        return false;
    }
    game.moves.clear();
    game.scores.clear();
    for (size_t i = 0; i < tokens.size(); i += 2) {
        // Two tokens make a ply and plies count from 1, so the move at token 4 is reported as ply
        // 3.
        const std::string ply = " at ply " + std::to_string(i / 2 + 1);
        long score = 0;
        if (!is_move_text(tokens[i])) {
            error = "bad move '" + tokens[i] + "'" + ply;
            return false;
        }
        // The range check on the long comes before the cast below, so the score always fits an
        // int.
        if (!parse_int(tokens[i + 1], score) || score < -MaxRecordScore || score > MaxRecordScore) {
            error = "bad score '" + tokens[i + 1] + "'" + ply;
            return false;
        }
        game.moves.push_back(tokens[i]);
        game.scores.push_back(int(score));
    }

    const std::vector<std::string> resultTokens = split_blanks(text.substr(second + 1));
    long result = 0;
    if (resultTokens.size() != 1 || !parse_int(resultTokens[0], result) || result < -1 ||
        result > 1) {
        error = "the result is not 1, 0 or -1";
        return false;
    }
    game.result = int(result);
    return true;
}

std::string game_line(const GameRecord& game) {
    std::string line = game.startFen + ";";
    // The loop runs over the moves and indexes scores alike, so scores must be at least as long.
    for (size_t i = 0; i < game.moves.size(); ++i) {
        if (i) line += ' ';
        line += game.moves[i] + ' ' + std::to_string(game.scores[i]);
    }
    return line + ";" + std::to_string(game.result);
}

} // namespace Halvane::Common
