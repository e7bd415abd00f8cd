/*
 * Turns the bytes of a GameFile into one PgnGame per call of next. Bytes arrive block by block
 * through fill; peek shows the current one and get consumes it. next looks at the first byte of an
 * item and hands the item to read_tag, read_comment, skip_variation, or read_word followed by
 * take_word. A fault in the text does not stop the reading: the first is kept in the game, and the
 * rest is still read past so that the next call begins at the next game. The position in the block
 * and the line-start flag carry over between calls.
 */
#include "experience/pgn_reader.h"

#include <cctype>

#include "experience/game_judge.h"
#include "experience/import_files.h"

namespace Halvane::Experience {

namespace {

constexpr size_t BlockSize = 64 * 1024;
// Longer than any move ("Qh4xe1+!!"), short enough to quote in a message.
constexpr size_t MaxWordLength = 32;
// Evaluations stand at the start of a comment or in a command near it.
constexpr size_t MaxCommentLength = 1024;
// Far longer than any FEN.
constexpr size_t MaxTagValueLength = 1024;
// A name cut at this length cannot turn into a tag that is stored, as those names are far shorter.
constexpr size_t MaxTagNameLength = 64;

bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Must hold for each character that has its own case in next. Its default case then starts on a
// character that read_word consumes, so the loop there moves on.
bool ends_word(int c) {
    switch (c) {
    case -1:
    case '{':
    case '}':
    case '(':
    case ')':
    case '[':
    case ']':
    case ';':
    case '$':
    case '"': return true;
    default: return is_blank(c);
    }
}

bool is_result(const std::string& w) {
    return w == "1-0" || w == "0-1" || w == "1/2-1/2" || w == "*";
}

} // namespace

PgnReader::PgnReader(GameFile& in) : in(in), block(BlockSize) {}

// Overwrites the block, so it may run only when the bytes before have been consumed. A file of
// nothing but the mark gives pos == end and counts as ended.
bool PgnReader::fill() {
    pos = 0;
    end = in.read(block.data(), block.size());
    // A byte-order mark some editors put before the text.
    if (atFileStart && end >= 3 && block[0] == '\xEF' && block[1] == '\xBB' && block[2] == '\xBF')
        pos = 3;
    atFileStart = false;
    return pos < end;
}

// The cast keeps bytes from 0x80 up positive; as plain char they could be negative and look like
// the -1 that means the end.
int PgnReader::peek() { return pos < end || fill() ? static_cast<unsigned char>(block[pos]) : -1; }

int PgnReader::get() {
    const int c = peek();
    if (c >= 0) ++pos;
    // The mark at the file's start is skipped in fill, not here, so the first line still counts as
    // a line start.
    atLineStart = c == '\n';
    return c;
}

// take_word adds no plies once a problem is set, which is why the first fault also marks where the
// plies end.
void PgnReader::fault(PgnGame& game, const std::string& what) {
    if (game.problem.empty()) game.problem = what;
}

// The caller has consumed the opening character; the closing one is consumed here. Braces do not
// nest: "{a {b} c}" ends at the first '}'. Text beyond the limit is dropped but still read, so the
// end is found.
bool PgnReader::read_comment(std::string& text, bool toLineEnd) {
    text.clear();
    for (int c; (c = get()) >= 0;) {
        if (c == (toLineEnd ? '\n' : '}')) return true;
        if (text.size() < MaxCommentLength) text += char(c);
    }
    // A comment after ';' may end with the file.
    return toLineEnd;
}

void PgnReader::read_tag(PgnGame& game) {
    get(); // '['
    auto skipSpaces = [&] {
        while (peek() == ' ' || peek() == '\t') get();
    };
    // Past the rest of a broken tag, as far as its end or its line's.
    auto skipTag = [&] {
        // The newline stays unread, while a ']' is consumed.
        for (int c = peek(); c >= 0 && c != '\n'; c = peek())
            if (get() == ']') return;
    };

    skipSpaces();
    std::string name;
    for (int c = peek(); c >= 0 && (std::isalnum(c) || c == '_'); c = peek())
        if (name.size() < MaxTagNameLength)
            name += char(get());
        else
            get();
    if (name.empty()) {
        fault(game, "a tag without a name");
        return skipTag();
    }

    skipSpaces();
    if (peek() != '"') {
        fault(game, "the tag [" + name + "] has no value");
        return skipTag();
    }
    get();
    std::string value;
    for (int c;;) {
        c = get();
        if (c < 0 || c == '\n') {
            fault(game, "the value of the tag [" + name + "] is not closed on its line");
            return;
        }
        if (c == '"') break;
        if (c == '\\' && (peek() == '"' || peek() == '\\')) c = get();
        if (value.size() < MaxTagValueLength) value += char(c);
    }
    skipSpaces();
    if (peek() == ']')
        get();
    else {
        // The value was closed by its quote, so it is still stored below.
        fault(game, "the tag [" + name + "] is not closed");
        skipTag();
    }

    PgnTag* tag = name == "FEN"       ? &game.fen
                  : name == "SetUp"   ? &game.setUp
                  : name == "Variant" ? &game.variant
                  : name == "Result"  ? &game.result
                                      : nullptr;
    // When a tag is repeated, the last value wins.
    if (tag) *tag = {true, value};
}

// Starts behind the opening '('. For "(12.Nf3 (12.d4) Nc6)" depth goes 1, 2, 1, 0. On false the
// game is over, and a '[' is left unread for the next call.
bool PgnReader::skip_variation(PgnGame& game) {
    for (int depth = 1; depth > 0;) {
        const int c = peek();
        if (c < 0 || c == '[') {
            // Tags never stand in move text: the next game has begun.
            fault(game, "a variation is not closed");
            return false;
        }
        get();
        if (c == '(') ++depth;
        if (c == ')') --depth;
        // Comments are read as a whole, so that a bracket or parenthesis inside one neither
        // changes the depth nor looks like a tag.
        if ((c == '{' || c == ';') && !read_comment(comment, c == ';')) {
            fault(game, "a comment is not closed before the end of the file");
            return false;
        }
    }
    return true;
}

void PgnReader::read_word(std::string& w) {
    w.clear();
    while (!ends_word(peek())) {
        const int c = get();
        if (w.size() <= MaxWordLength) w += char(c);
    }
}

void PgnReader::take_word(PgnGame& game, const std::string& w, bool& ended) {
    // Tested before move numbers and before the problem check: a game with a fault must still end
    // at its result, or it would run into the next one.
    if (is_result(w)) {
        game.termination = w;
        ended = true;
        return;
    }
    // A move number ("12.", "12...") may stand alone or before the move ("12.Nf3").
    size_t digits = 0;
    while (digits < w.size() && is_digit(w[digits])) ++digits;
    size_t start = 0;
    // The dot is required, so castling written "0-0" stays whole. "12...Nf6" has 2 digits, the
    // first other character is at 5, and "Nf6" remains.
    if (digits && digits < w.size() && w[digits] == '.') {
        start = w.find_first_not_of('.', digits);
        if (start == std::string::npos) return;
    }

    if (!game.problem.empty()) return;
    if (game.plies.size() >= size_t(MaxGamePlies)) {
        fault(game, "more than " + std::to_string(MaxGamePlies) + " plies");
        return;
    }
    game.plies.push_back({w.substr(start), PgnEval()});
}

bool PgnReader::next(PgnGame& game) {
    game.number = 0;
    game.fen = game.setUp = game.variant = game.result = PgnTag();
    game.plies.clear();
    game.termination.clear();
    game.problem.clear();

    bool started = false, inMoves = false;
    for (;;) {
        const int c = peek();
        // A last game without a result is still handed out; blanks or escape lines alone are no
        // game.
        if (c < 0) return started;
        if (is_blank(c)) {
            get();
            continue;
        }
        // Elsewhere on a line '%' is part of a word, even after leading blanks.
        if (c == '%' && atLineStart) {
            // An escape line: meant for other programs.
            while (peek() >= 0 && get() != '\n') {
            }
            continue;
        }
        if (!started) started = true, game.number = ++games;

        switch (c) {
        case '[':
            // The next game's tags: this one ended without a result.
            if (inMoves) return true;
            read_tag(game);
            break;
        case '{':
        case ';':
            get();
            if (!read_comment(comment, c == ';')) {
                fault(game, "a comment is not closed before the end of the file");
                return true;
            }
            // After a fault the last ply is no longer the move the comment follows, so its
            // evaluation would land on the wrong move. Comments do not set inMoves, so one between
            // two tags does not split the game.
            if (game.problem.empty() && !game.plies.empty() &&
                game.plies.back().eval.side == PgnEval::None)
                game.plies.back().eval = parse_eval_comment(comment);
            break;
        case '(':
            get();
            inMoves = true;
            if (!skip_variation(game)) return true;
            break;
        case '$':
            get();
            while (is_digit(peek())) get();
            inMoves = true;
            break;
        case ')':
        case ']':
        case '}':
        case '"':
            get();
            inMoves = true;
            // The character is consumed first, or the loop would meet it again without end.
            fault(game, std::string("an unexpected '") + char(c) + "'");
            break;
        default: {
            inMoves = true;
            read_word(word);
            bool ended = false;
            take_word(game, word, ended);
            if (ended) return true;
        }
        }
    }
}

} // namespace Halvane::Experience
