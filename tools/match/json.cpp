/*
 * Reads JSON text into a tree of values and quotes strings for writing. The parser is a recursive
 * descent over one string with a single reading offset: each step consumes what it recognises or
 * returns false, and the callers pass that failure straight up. Objects and arrays come back to
 * the general value step one level deeper, which is where the nesting limit is checked. The first
 * reason recorded is reported together with the offset where reading stopped.
 */
#include "tools/match/json.h"

#include <cstdio>
#include <cstring>

namespace Halvane::Match::Json {

namespace {

// The outermost value has depth 0, so a value at depth 64 still passes and one at 65 is refused.
// This bounds the recursion and with it the stack used.
constexpr int MaxDepth = 64;

// strchr alone would find the terminating NUL of the set.
bool one_of(const char* set, char c) { return c && std::strchr(set, c); }

// Good for one document: the offset and the error are not reset. The text is held by reference and
// must outlive the parser.
class Parser {
public:
    explicit Parser(const std::string& text) : text_(text) {}

    bool document(Value& value, std::string& error) {
        // Blanks may follow the value; anything else is a fault, so two values in one text are
        // refused.
        const bool ok = parse_value(value, 0) && (skip_blanks(), at_end() || fault("extra text"));
        if (!ok) error = "offset " + std::to_string(pos_) + ": " + error_;
        return ok;
    }

private:
    bool at_end() const { return pos_ >= text_.size(); }
    // NUL stands for the end of the text, which lets callers compare the next character without a
    // bounds check.
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    bool fault(const std::string& what) {
        // The first reason stays, so a later fault cannot hide where the trouble began.
        if (error_.empty()) error_ = what;
        return false;
    }
    void skip_blanks() {
        while (!at_end() && one_of(" \t\r\n", text_[pos_])) ++pos_;
    }
    bool expect(char c) {
        skip_blanks();
        if (peek() != c) return fault(std::string("'") + c + "' expected");
        ++pos_;
        return true;
    }
    bool word(const char* w) {
        const size_t n = std::strlen(w);
        // compare looks at no more characters than are left, so a text that ends inside the word
        // simply differs.
        if (text_.compare(pos_, n, w) != 0) return fault("unknown word");
        pos_ += n;
        return true;
    }

    // One character picks the kind of value. Whatever fits no other kind, the end of the text
    // included, goes to parse_number, which reports that a value is expected.
    bool parse_value(Value& v, int depth) {
        if (depth > MaxDepth) return fault("nested too deeply");
        skip_blanks();
        const char c = peek();
        if (c == '{') return parse_object(v, depth);
        if (c == '[') return parse_array(v, depth);
        if (c == '"') return v.type = Value::Type::String, parse_string(v.text);
        if (c == 't' || c == 'f') {
            v.type = Value::Type::Bool;
            v.boolean = c == 't';
            return word(v.boolean ? "true" : "false");
        }
        if (c == 'n') return v.type = Value::Type::Null, word("null");
        return parse_number(v);
    }

    bool parse_object(Value& v, int depth) {
        v.type = Value::Type::Object;
        ++pos_;
        skip_blanks();
        // Only an empty object may close here. After a comma the loop insists on a name, so a
        // trailing comma is refused.
        if (peek() == '}') return ++pos_, true;
        for (;;) {
            std::string key;
            skip_blanks();
            if (peek() != '"') return fault("a member name expected");
            if (!parse_string(key) || !expect(':')) return false;
            // The member is added first and its value parsed in place, so no finished subtree is
            // copied. Repeated names are all kept.
            v.members.emplace_back(key, Value());
            if (!parse_value(v.members.back().second, depth + 1)) return false;
            skip_blanks();
            if (peek() == '}') return ++pos_, true;
            if (!expect(',')) return false;
        }
    }

    bool parse_array(Value& v, int depth) {
        v.type = Value::Type::Array;
        ++pos_;
        skip_blanks();
        if (peek() == ']') return ++pos_, true;
        for (;;) {
            // A comma must be followed by another value, so "[1,]" fails when the bracket is read
            // as one.
            v.items.emplace_back();
            if (!parse_value(v.items.back(), depth + 1)) return false;
            skip_blanks();
            if (peek() == ']') return ++pos_, true;
            if (!expect(',')) return false;
        }
    }

    bool parse_number(Value& v) {
        const size_t start = pos_;
        if (peek() == '-') ++pos_;
        // This marks the place after an optional minus, where a digit must stand: "-5" passes,
        // while "-", "+5" and ".5" do not. The run is kept as text, and turning it into a number
        // is left to the reader of the tree.
        const size_t digits = pos_;
        while (!at_end() && one_of("0123456789+-.eE", text_[pos_])) ++pos_;
        if (pos_ == digits || !one_of("0123456789", text_[digits]))
            return fault("a value expected");
        v.type = Value::Type::Number;
        v.text = text_.substr(start, pos_ - start);
        return true;
    }

    // Each digit shifts the earlier ones up by four bits: "00e9" gives 0, 0, 14 and then 14 * 16 +
    // 9 = 233. The length is checked first, so the loop cannot run off the text.
    bool hex4(unsigned& code) {
        if (pos_ + 4 > text_.size()) return fault("short \\u escape");
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            const char* digits = "0123456789abcdef";
            const char lower = c >= 'A' && c <= 'F' ? char(c - 'A' + 'a') : c;
            if (!one_of(digits, lower)) return fault("bad \\u escape");
            const char* d = std::strchr(digits, lower);
            code = code * 16 + unsigned(d - digits);
        }
        return true;
    }

    // The first byte carries the top bits and the length mark, each further byte six bits. Code
    // 233 becomes C3 A9: 233 >> 6 is 3, and the low six bits are 29 hex.
    static void append_utf8(std::string& out, unsigned code) {
        if (code < 0x80)
            out += char(code);
        else if (code < 0x800)
            out += char(0xC0 | code >> 6), out += char(0x80 | (code & 0x3F));
        else if (code < 0x10000)
            out += char(0xE0 | code >> 12), out += char(0x80 | (code >> 6 & 0x3F)),
                out += char(0x80 | (code & 0x3F));
        else
            out += char(0xF0 | code >> 18), out += char(0x80 | (code >> 12 & 0x3F)),
                out += char(0x80 | (code >> 6 & 0x3F)), out += char(0x80 | (code & 0x3F));
    }

    bool parse_string(std::string& out) {
        ++pos_; // the opening quote
        for (;;) {
            if (at_end()) return fault("unterminated string");
            const char c = text_[pos_++];
            if (c == '"') return true;
            // Where char is signed, the bytes of UTF-8 text are negative; without the cast they
            // would be taken for control characters.
            if (static_cast<unsigned char>(c) < 0x20) return fault("control character in string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_end()) return fault("unterminated string");
            const char e = text_[pos_++];
            // The two strings run in parallel: the place of the escape letter in the first is the
            // place of its character in the second.
            const char* from = "\"\\/bfnrt";
            const char* to = "\"\\/\b\f\n\r\t";
            if (one_of(from, e)) {
                const char* at = std::strchr(from, e);
                out += to[at - from];
                continue;
            }
            if (e != 'u') return fault("bad escape");
            unsigned code = 0;
            if (!hex4(code)) return false;
            // A pair of surrogates makes one character beyond the first 64K.
            if (code >= 0xD800 && code < 0xDC00 && text_.compare(pos_, 2, "\\u") == 0) {
                pos_ += 2;
                unsigned low = 0;
                if (!hex4(low)) return false;
                if (low < 0xDC00 || low > 0xDFFF) return fault("bad surrogate pair");
                // Each half gives ten bits: D83D and DE00 make 10000 + F400 + 200 = 1F600, all in
                // hex.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            append_utf8(out, code);
        }
    }

    const std::string& text_;
    size_t pos_ = 0;
    std::string error_;
};

} // namespace

// A linear search in which the first of several equal names wins. The pointer leads into this
// value and lasts only while its members are left alone.
const Value* Value::find(const std::string& key) const {
    for (const auto& [name, value] : members)
        if (name == key) return &value;
    return nullptr;
}

bool parse(const std::string& text, Value& value, std::string& error) {
    // Old contents are dropped first. After a failure the value may hold the part read so far, so
    // use it only on success.
    value = Value();
    return Parser(text).document(value, error);
}

std::string quote(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\', out += c;
        else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            out += escape;
        } else
            out += c;
    }
    return out + "\"";
}

} // namespace Halvane::Match::Json
