#ifndef HALVANE_UCI_OPTIONS_H
#define HALVANE_UCI_OPTIONS_H

// The UCI option table: every run-time setting of the engine. Each option is defined in one
// place with the setting it fills and whether it may change while a search runs.

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <type_traits>

namespace Halvane {

class Engine;

namespace UCI {

class Option;
struct Settings;

// Names compare without regard to case: "hash" finds "Hash".
struct CaseInsensitiveLess {
    bool operator()(const std::string&, const std::string&) const;
};

using OptionsMap = std::map<std::string, Option, CaseInsensitiveLess>;

// Called after every accepted assignment, with the option holding its new value.
using OnChange = std::function<void(const Option&)>;
// Writes the option's value into the setting it stands for.
using Fill = void (*)(const Option&, Settings&);

class Option {
public:
    Option(OnChange = nullptr); // button
    // Only a real bool makes a check: a handler would otherwise convert to one.
    template <typename B, std::enable_if_t<std::is_same_v<B, bool>, int> = 0>
    Option(B v, OnChange f = nullptr) : Option(f) {
        type_ = "check";
        defaultValue = currentValue = v ? "true" : "false";
    }
    Option(const char* v, OnChange = nullptr);                  // string
    Option(double v, int minv, int maxv, OnChange = nullptr);   // spin
    Option(const char* v, const char* cur, OnChange = nullptr); // combo: "default var a var b"

    // Places the option into a map with the next listing index.
    void operator<<(const Option&);

    // Assigns a value from "setoption"; values the type does not allow are ignored.
    Option& operator=(const std::string&);

    // Records the value its subsystem really took when that differs from the one assigned;
    // the handler does not run again.
    void correct(const std::string& v);

    // A spin's number, or 1 for "true" and 0 otherwise.
    operator double() const;
    operator std::string() const;
    // Case-insensitive comparison of the current value.
    bool operator==(const char*) const;
    bool operator!=(const char* s) const { return !(*this == s); }

    const std::string& type() const { return type_; }

    // Names the setting the option fills.
    Option& fills(Fill f) {
        fill = f;
        return *this;
    }
    void fill_into(Settings& s) const {
        if (fill) fill(*this, s);
    }

    // Marks an option that changes what a running search uses (threads, tables, files): it may
    // change only while no search runs.
    Option& idle_only() {
        idleOnly = true;
        return *this;
    }
    bool is_idle_only() const { return idleOnly; }

private:
    friend std::ostream& operator<<(std::ostream&, const OptionsMap&);

    bool accepts(const std::string& v) const;

    std::string defaultValue, currentValue, type_;
    int min = 0, max = 0;
    size_t idx = 0;
    OnChange on_change = nullptr;
    Fill fill = nullptr;
    bool idleOnly = false;
};

// Fills the table with every option at its default; no handler runs. The handlers act on
// `engine`; a table without one (a listing, a test of the rules) has none.
void init(OptionsMap&, Engine* engine = nullptr);

// The "uci" listing: one "\noption name ..." per option, in insertion order.
std::ostream& operator<<(std::ostream&, const OptionsMap&);

// "setoption name <name words> [value <value words>]", without the command token.
void setoption(OptionsMap&, std::istream& is);

} // namespace UCI

} // namespace Halvane

#endif // HALVANE_UCI_OPTIONS_H
