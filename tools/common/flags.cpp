/*
 * Reads numbers from flag text strictly, and words the refusals. Plain digits go through strtoll
 * and keep all 64 bits; other spellings go through read_real() and must come out whole. Output
 * values are written only on success.
 */
#include "tools/common/flags.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace Halvane::Common {

namespace {

// Every whole number up to this size has an exact double, so "1e6" reads exactly.
constexpr double ExactWholeLimit = 9007199254740992.0; // 2^53

bool all_digits(const std::string& text, size_t from) {
    if (from >= text.size()) return false;
    for (size_t i = from; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// The characters of a plain decimal number: strtod alone would also take blanks, hexadecimal,
// "inf" and "nan".
bool decimal_characters(const std::string& text) {
    if (text.empty()) return false;
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if (!std::isdigit(first) && first != '-' && first != '+' && first != '.') return false;
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '-' && c != '+' && c != '.' &&
            c != 'e' && c != 'E')
            return false;
    return true;
}

std::string real_text(double x) {
    // A stream prints 0.001 and 1e+09 where std::to_string would give 0.001000 and
    // 1000000000.000000.
    std::ostringstream out;
    out << x;
    return out.str();
}

} // namespace

// The character check still lets "1e", "1-2" or a lone "-" through; strtod stops early on these,
// so *end is not the terminator and they are refused.
bool read_real(const std::string& text, double low, double high, double& value) {
    if (!decimal_characters(text)) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old ERANGE would refuse a good
    // number.
    errno = 0;
    const double x = std::strtod(text.c_str(), &end);
    if (*end || errno == ERANGE || !std::isfinite(x) || x < low || x > high) return false;
    value = x;
    return true;
}

bool read_integer(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    const size_t digitsFrom = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    int64_t n = 0;
    if (all_digits(text, digitsFrom)) {
        char* end = nullptr;
        errno = 0;
        const long long parsed = std::strtoll(text.c_str(), &end, 10);
        if (*end || errno == ERANGE) return false;
        n = parsed;
    } else {
        double x = 0;
        // "2.5e1" gives 25 and passes, "1.5" differs from its floor, and "1e20" is beyond the
        // exact limit.
        if (!read_real(text, -ExactWholeLimit, ExactWholeLimit, x) || x != std::floor(x))
            return false;
        n = int64_t(x);
    }
    // Both paths meet here, so "1e6" and "1000000" face the same bounds.
    if (n < low || n > high) return false;
    value = n;
    return true;
}

std::string integer_flag_error(const std::string& flag, const std::string& text, int64_t low,
                               int64_t high) {
    return flag + " takes a whole number from " + std::to_string(low) + " to " +
           std::to_string(high) + ", not '" + text + "'";
}

std::string real_flag_error(const std::string& flag, const std::string& text, double low,
                            double high) {
    return flag + " takes a number from " + real_text(low) + " to " + real_text(high) + ", not '" +
           text + "'";
}

} // namespace Halvane::Common
