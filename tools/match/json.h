#ifndef HALVANE_TOOLS_MATCH_JSON_H
#define HALVANE_TOOLS_MATCH_JSON_H

// Just enough JSON for the match runner's result files: a parser into a plain tree and the
// quoting of strings for writing.

#include <string>
#include <utility>
#include <vector>

namespace Halvane::Match::Json {

struct Value {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    // A string's value, or a number as written (so that 64-bit integers keep every digit).
    std::string text;
    std::vector<Value> items;                           // of an array
    std::vector<std::pair<std::string, Value>> members; // of an object, in their order

    // The member of that name, or nullptr (also when this is not an object).
    const Value* find(const std::string& key) const;
};

// False with the offset and reason of the first fault; nesting deeper than 64 is refused.
bool parse(const std::string& text, Value& value, std::string& error);

// The string in quotes, with quotes, backslashes and control characters escaped.
std::string quote(const std::string& text);

} // namespace Halvane::Match::Json

#endif // HALVANE_TOOLS_MATCH_JSON_H
