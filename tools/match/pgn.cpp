/*
 * Writes one game as PGN text: the tags, a blank line, then the moves with their comments, wrapped
 * at 79 characters. write_pgn drives the helpers, which fit each value to the place it goes to. No
 * state is kept between calls, so games can follow each other on one stream.
 */
#include "tools/match/pgn.h"

#include <cstdio>
#include <ostream>
#include <sstream>

namespace Halvane::Match {

namespace {

// Tag values escape backslashes and quotes; engine names come from the engines themselves.
std::string tag_value(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\' || c == '"') escaped += '\\';
        // Line breaks are dropped so that a tag stays on one line.
        if (c != '\n' && c != '\r') escaped += c;
    }
    return escaped;
}

// Comments end at the first '}', so none may appear inside one.
std::string comment_text(std::string text) {
    for (char& c : text)
        if (c == '}' || c == '{') c = ' ';
    return text;
}

std::string move_comment(const PlayedMove& m) {
    if (m.book) return "book";
    char text[96];
    std::snprintf(text, sizeof text, "%s/%d %.3fs, clock %.3fs",
                  m.score.empty() ? "?" : m.score.c_str(), m.depth, m.elapsedMs / 1000.0,
                  m.clockLeftMs / 1000.0);
    return text;
}

void tag(std::ostream& out, const char* name, const std::string& value) {
    out << '[' << name << " \"" << tag_value(value) << "\"]\n";
}

} // namespace

void write_pgn(std::ostream& out, const GameRecord& game, const PgnHeader& header) {
    const std::string result = Common::result_text(game.result);
    tag(out, "Event", header.event);
    tag(out, "Site", "?");
    tag(out, "Date", header.date.empty() ? "????.??.??" : header.date);
    tag(out, "Round", std::to_string(header.round));
    tag(out, "White", game.whiteName);
    tag(out, "Black", game.blackName);
    tag(out, "Result", result);
    if (game.startFen != Common::StartFen) {
        tag(out, "SetUp", "1");
        tag(out, "FEN", game.startFen);
    }
    if (!header.timeControl.empty()) tag(out, "TimeControl", header.timeControl);
    tag(out, "PlyCount", std::to_string(game.moves.size()));
    tag(out, "Termination", game.termination);
    out << '\n';

    // Move numbers follow the start FEN's counter and side to move.
    std::istringstream fen(game.startFen);
    std::string field, side;
    int fullMove = 1;
    // The sixth FEN field is the full-move counter. A FEN that ends before it leaves fullMove at
    // 1, and a missing side counts as White.
    fen >> field >> side >> field >> field >> field >> fullMove;
    bool whiteToMove = side != "b";

    std::string line;
    // Each word goes in whole, so a comment is not split at its spaces, and one beyond the limit
    // gets a line of its own. With 70 characters pending, a word of 8 makes 79 and fits; one of 9
    // starts a new line.
    auto word = [&](const std::string& w) {
        if (!line.empty() && line.size() + 1 + w.size() > 79) {
            out << line << '\n';
            line.clear();
        }
        line += (line.empty() ? "" : " ") + w;
    };
    for (size_t i = 0; i < game.moves.size(); ++i) {
        // Black's number is written only when Black makes the first move: a start at move 12 gives
        // "12..." and then "13." for White.
        if (whiteToMove)
            word(std::to_string(fullMove) + ".");
        else if (i == 0)
            word(std::to_string(fullMove) + "...");
        word(game.moves[i].san);
        word("{" + move_comment(game.moves[i]) + "}");
        if (!whiteToMove) ++fullMove;
        whiteToMove = !whiteToMove;
    }
    if (!game.reason.empty()) word("{" + comment_text(game.reason) + "}");
    word(result);
    out << line << "\n\n";
}

} // namespace Halvane::Match
