#ifndef HALVANE_TOOLS_COMMON_FLAGS_H
#define HALVANE_TOOLS_COMMON_FLAGS_H

// The values of the tools' numeric command-line flags, read whole and checked against a range,
// so that a number too large for its type is refused instead of wrapping around.

#include <cstdint>
#include <string>
#include <type_traits>

namespace Halvane::Common {

// A whole number from low to high: decimal digits with an optional sign, or a whole value
// written with a fraction or an exponent ("1e6"); nothing else, no blanks either.
bool read_integer(const std::string& text, int64_t low, int64_t high, int64_t& value);

// A finite number from low to high, such as "20", "0.5" or "1e-3" (no hexadecimal, infinity,
// NaN or blanks).
bool read_real(const std::string& text, double low, double high, double& value);

// The refusal of a flag's value, with what the flag takes.
std::string integer_flag_error(const std::string& flag, const std::string& text, int64_t low,
                               int64_t high);
std::string real_flag_error(const std::string& flag, const std::string& text, double low,
                            double high);

// Reads the value of a numeric flag into value, whose type decides the kind of number; on a
// refusal value is left alone and error says why.
// The bounds take the value's type (common_type_t keeps them out of the deduction).
template <typename T>
bool read_flag(const std::string& flag, const std::string& text, std::common_type_t<T> low,
               std::common_type_t<T> high, T& value, std::string& error) {
    static_assert(std::is_arithmetic_v<T>);
    if constexpr (std::is_integral_v<T>) {
        int64_t n = 0;
        if (!read_integer(text, int64_t(low), int64_t(high), n)) {
            error = integer_flag_error(flag, text, int64_t(low), int64_t(high));
            return false;
        }
        value = T(n);
    } else {
        double x = 0;
        if (!read_real(text, double(low), double(high), x)) {
            error = real_flag_error(flag, text, double(low), double(high));
            return false;
        }
        value = T(x);
    }
    return true;
}

} // namespace Halvane::Common

#endif // HALVANE_TOOLS_COMMON_FLAGS_H
