/*
 * Keeps the run-time options: init defines them, setoption changes one by name, and operator<<
 * lists them. An assigned value must pass accepts, is stored under one lock shared by all options,
 * and then goes to the option's handler, if it has one. The table already holds the new value at
 * that point, so a handler can build whole settings from it through the fills that init attached.
 * Where a subsystem settles on another value, the handler writes that back with correct.
 */
#include "uci/options.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <vector>

#include "book/polybook.h"
#include "eval/nnue/evaluate_nnue.h"
#include "experience/experience.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/tt.h"
#include "uci/engine.h"
#include "uci/logger.h"
#include "uci/option_settings.h"
#include "util/sync_out.h"

namespace Halvane::UCI {

namespace {

// The cast matters: std::tolower is undefined for negative values, which a plain char can hold for
// non-ASCII bytes.
char lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

// Search threads read values while "setoption" writes them: every access to a current value
// takes this lock, so that a reader never sees a string being replaced.
std::mutex& value_mutex() {
    // Created on first use, so the lock exists even if an option is read while other static
    // objects are still being constructed.
    static std::mutex m;
    return m;
}

// The sizes are compared first because std::equal reads as many characters from b as a has.
bool equals_ignoring_case(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

// A spin value must be one whole finite number: "12abc", "nan" and "inf" are not values. Checked
// in double precision, so that a value just past a large bound is not rounded into it.
bool parse_number(const std::string& s, double& result) {
    const char* begin = s.c_str();
    char* end = nullptr;
    const double f = std::strtod(begin, &end);
    // strtod stops at the first character it cannot use: for "12abc" the end lies 2 characters in,
    // not 5, so the text is refused. An overflow such as "1e999" comes back infinite and is
    // refused as well.
    if (end == begin || end != begin + s.size() || !std::isfinite(f)) return false;
    result = f;
    return true;
}

// Handlers that push a new value into the subsystems of their engine. Each subsystem adds its
// own here when it arrives and names it in its option's line in init() below.
using Handler = void (*)(Engine&, const Option&);

// A log that could not be opened leaves the option empty, as the logging is: off.
void on_logger(Engine& e, const Option& o) {
    // The handler's own option is const, so the correction goes through the engine's table by
    // name.
    if (!Logger::start(o)) e.options["Debug Log File"].correct("");
}
// The options read the sizes the system really gave.
void correct_hash_option(Engine& e) {
    if (e.threads.tt.megabytes() != size_t(e.options["Hash"]))
        e.options["Hash"].correct(std::to_string(e.threads.tt.megabytes()));
}
// The pool is set up with both the thread count and the hash size, so either may come out
// different and both options are checked. If 64 threads are asked for and 48 are made, "Threads"
// then reads "48".
void on_threads(Engine& e, const Option& o) {
    const size_t requested = size_t(double(o));
    const size_t made = e.threads.set(requested, size_t(e.options["Hash"]));
    if (made != requested) e.options["Threads"].correct(std::to_string(made));
    correct_hash_option(e);
}
void on_hash_size(Engine& e, const Option& o) {
    e.threads.resize_table(size_t(double(o)));
    correct_hash_option(e);
}
void on_clear_hash(Engine& e, const Option&) { e.new_game(); }
void on_tb_path(Engine& e, const Option& o) { e.tablebases.init(o); }
// Both network options share this handler, which takes the two values together from the table,
// whichever of them changed.
void on_network(Engine& e, const Option&) { Eval::NNUE::init(network_settings(e.options)); }
// The main thread reads the books before it searches: a search that is stopping ends first.
void load_book(ThreadPool& threads, int index, const Option& o) {
    // An empty pool has no main thread to wait for.
    if (!threads.empty()) threads.main()->wait_until_idle();
    threads.books[index].init(o);
}
void on_book1_file(Engine& e, const Option& o) { load_book(e.threads, 0, o); }
void on_book2_file(Engine& e, const Option& o) { load_book(e.threads, 1, o); }
// For options that need only new settings: unlike on_experience_file, this does not run init
// again.
void on_experience(Engine& e, const Option&) {
    e.experience.set_settings(experience_settings(e.options));
}
// The file or the switch changed: the store follows at once.
void on_experience_file(Engine& e, const Option&) {
    // init takes no arguments, so the new file name and switch must be pushed before it runs.
    e.experience.set_settings(experience_settings(e.options));
    e.experience.init();
}

} // namespace

// Names that differ only in case are equivalent under this order, so the map can hold just one of
// them. Lookup and insertion both depend on it.
bool CaseInsensitiveLess::operator()(const std::string& s1, const std::string& s2) const {
    return std::lexicographical_compare(s1.begin(), s1.end(), s2.begin(), s2.end(),
                                        [](char c1, char c2) { return lower(c1) < lower(c2); });
}

// The setting an option fills: a field of Settings, converted from the option's value.
#define SETS(field, as) [](const Option& v, Settings& s) { s.field = as(v); }

// The order of the lines below is the order of the listing, since each << takes the next index.
// The handlers keep the engine's pointer, so the engine must outlive any use of this table that
// assigns values.
void init(OptionsMap& o, Engine* engine) {
    using Search::AnalysisContempt;
    // The handler bound to this table's engine; none without one.
    const auto on = [engine](Handler h) {
        // The empty OnChange is what operator= tests for, so a table without an engine still
        // checks and stores values.
        return engine ? OnChange([engine, h](const Option& v) { h(*engine, v); }) : OnChange();
    };
    o["Debug Log File"] << Option("", on(on_logger)).idle_only();
    o["Contempt"] << Option(24, -100, 100).fills(SETS(search.contempt, int));
    // The first text holds the default word and then the choices, each after "var"; the second is
    // the current value.
    o["Analysis Contempt"] << Option("Both var Off var White var Black var Both", "Both")
                                  .fills([](const Option& v, Settings& s) {
                                      // accepts lets in only the listed words, so the last branch
                                      // stands for "Both". The comparisons ignore case, so "white"
                                      // selects White.
                                      s.search.analysisContempt =
                                          v == "Off"     ? AnalysisContempt::Off
                                          : v == "White" ? AnalysisContempt::White
                                          : v == "Black" ? AnalysisContempt::Black
                                                         : AnalysisContempt::Both;
                                  });
    o["Threads"] << Option(1, 1, 512, on(on_threads)).idle_only();
    o["Hash"] << Option(16, 1, 33554432, on(on_hash_size)).idle_only();
    o["Clear Hash"] << Option(on(on_clear_hash)).idle_only();
    o["Ponder"] << Option(false).fills(SETS(search.time.ponder, bool));
    o["MultiPV"] << Option(1, 1, 500).fills(SETS(search.multiPV, size_t));
    o["Skill Level"] << Option(20, 0, 20).fills(SETS(search.skillLevel, double));
    o["Move Overhead"] << Option(10, 0, 5000).fills(SETS(search.time.moveOverhead, int));
    o["Minimum Thinking Time"] << Option(0, 0, 5000).fills(SETS(search.time.minThinkingTime, int));
    o["Slow Mover"] << Option(100, 10, 1000).fills(SETS(search.time.slowMover, int));
    o["nodestime"] << Option(0, 0, 10000).fills(SETS(search.time.nodesTime, int));
    o["UCI_Chess960"] << Option(false);
    o["UCI_AnalyseMode"] << Option(false).fills(SETS(search.analyseMode, bool));
    o["UCI_LimitStrength"] << Option(false).fills(SETS(search.limitStrength, bool));
    o["UCI_Elo"] << Option(1350, 1350, 2850).fills(SETS(search.elo, int));
    o["UCI_ShowWDL"] << Option(false).fills(SETS(search.showWDL, bool));
    o["SyzygyPath"] << Option("<empty>", on(on_tb_path)).idle_only();
    o["SyzygyProbeDepth"] << Option(1, 1, 100).fills(SETS(search.tablebases.probeDepth, int));
    o["Syzygy50MoveRule"] << Option(true).fills(SETS(search.tablebases.rule50, bool));
    o["SyzygyProbeLimit"] << Option(7, 0, 7).fills(SETS(search.tablebases.probeLimit, int));
    o["Book1"] << Option(false).fills(SETS(search.books[0].enabled, bool));
    o["Book1 File"] << Option("<empty>", on(on_book1_file)).idle_only();
    o["Book1 BestBookMove"] << Option(true).fills(SETS(search.books[0].bestMove, bool));
    o["Book1 Depth"] << Option(100, 1, 350).fills(SETS(search.books[0].depth, int));
    o["Book2"] << Option(false).fills(SETS(search.books[1].enabled, bool));
    o["Book2 File"] << Option("<empty>", on(on_book2_file)).idle_only();
    o["Book2 BestBookMove"] << Option(true).fills(SETS(search.books[1].bestMove, bool));
    o["Book2 Depth"] << Option(100, 1, 350).fills(SETS(search.books[1].depth, int));
    // An option whose handler pushes settings also needs its fill: the handler sends what
    // settings_of builds, and without the fill the new value would not be in it.
    o["Experience Enabled"]
        << Option(true, on(on_experience_file)).fills(SETS(experience.enabled, bool)).idle_only();
    o["Experience File"] << Option("Orvek.exp", on(on_experience_file))
                                .fills(SETS(experience.file, std::string))
                                .idle_only();
    o["Experience Readonly"]
        << Option(false, on(on_experience)).fills(SETS(experience.readonly, bool));
    o["Experience Book"] << Option(false, on(on_experience)).fills(SETS(experience.book, bool));
    o["Experience Book Best Move"]
        << Option(true, on(on_experience)).fills(SETS(experience.bookBestMove, bool));
    o["Experience Book Eval Importance"]
        << Option(5, 0, 10, on(on_experience)).fills(SETS(experience.evalImportance, int));
    o["Experience Book Max Moves"]
        << Option(16, 1, 100, on(on_experience)).fills(SETS(experience.bookMaxMoves, int));
    o["Use NNUE"] << Option(true, on(on_network)).fills(SETS(network.use, bool)).idle_only();
    o["EvalFile"] << Option(Eval::NNUE::DefaultEvalFile, on(on_network))
                         .fills(SETS(network.evalFile, std::string))
                         .idle_only();
}

#undef SETS

std::ostream& operator<<(std::ostream& os, const OptionsMap& om) {
    // By index rather than 0..size-1: a second table (a fresh default one) continues the global
    // insertion counter.
    std::vector<const std::pair<const std::string, Option>*> ordered;
    // Pointers avoid copying the options, with their strings and handlers. They are needed because
    // the map itself iterates by name.
    for (const auto& entry : om) ordered.push_back(&entry);
    std::sort(ordered.begin(), ordered.end(),
              [](auto* a, auto* b) { return a->second.idx < b->second.idx; });

    for (const auto* entry : ordered) {
        const Option& o = entry->second;
        os << "\noption name " << entry->first << " type " << o.type_;
        // A combo's default text already contains its "var" choices, so printing it completes the
        // line: "default Both var Off var White ...".
        if (o.type_ == "string" || o.type_ == "check" || o.type_ == "combo")
            os << " default " << o.defaultValue;
        // Spin defaults are stored by std::to_string, as in "24.000000"; the conversion to int
        // lists that as 24.
        if (o.type_ == "spin")
            os << " default " << int(std::strtof(o.defaultValue.c_str(), nullptr)) << " min "
               << o.min << " max " << o.max;
    }
    return os;
}

// A button holds no value. The bool constructor also starts from here and then turns the option
// into a check.
Option::Option(OnChange f) : type_("button"), on_change(f) {}

Option::Option(const char* v, OnChange f)
    : defaultValue(v), currentValue(v), type_("string"), on_change(f) {}

// currentValue is copied from defaultValue, which works because defaultValue is declared first in
// the class; members are initialised in that order.
Option::Option(double v, int minv, int maxv, OnChange f)
    : defaultValue(std::to_string(v)), currentValue(defaultValue), type_("spin"), min(minv),
      max(maxv), on_change(f) {}

Option::Option(const char* v, const char* cur, OnChange f)
    : defaultValue(v), currentValue(cur), type_("combo"), on_change(f) {}

// The copy replaces the whole option, handler and fill included, and runs no handler. It takes no
// lock, so a table must be filled before other threads read it.
void Option::operator<<(const Option& o) {
    // One counter serves all tables, so indices grow within each table but need not start at 0.
    static std::atomic<size_t> insertOrder{0};
    *this = o;
    idx = insertOrder++;
}

// String, combo and button options give 0 unless their text is exactly "true". Conversions to int
// or size_t also come through here and drop any fraction.
Option::operator double() const {
    std::lock_guard<std::mutex> lock(value_mutex());
    if (type_ == "spin") return std::strtof(currentValue.c_str(), nullptr);
    return currentValue == "true";
}

// Returns a copy made under the lock, so the caller's text stays whole when the option changes
// later.
Option::operator std::string() const {
    std::lock_guard<std::mutex> lock(value_mutex());
    return currentValue;
}

// A combo value is stored as it was typed, so code that tests for a choice must compare without
// regard to case, as this does.
bool Option::operator==(const char* s) const {
    std::lock_guard<std::mutex> lock(value_mutex());
    return equals_ignoring_case(currentValue, s);
}

// A refused value changes nothing and runs no handler. Buttons take any text, since operator= does
// not store it.
bool Option::accepts(const std::string& v) const {
    if (type_ == "button") return true;
    if (v.empty()) return false;
    if (type_ == "check") return v == "true" || v == "false";
    if (type_ == "spin") {
        double f;
        // The range is tested only after the parse has set f. For "Threads", "513" is above 512
        // and fails; "2.5" passes, is stored as typed and reads as 2 once converted to an integer.
        return parse_number(v, f) && f >= min && f <= max;
    }
    if (type_ == "combo") {
        // "var" is a word of the default text but only separates the choices, so it must be
        // refused before the search below would find it.
        if (equals_ignoring_case(v, "var")) return false;
        std::istringstream ss(defaultValue);
        for (std::string word; ss >> word;)
            if (equals_ignoring_case(word, v)) return true;
        return false;
    }
    return true;
}

Option& Option::operator=(const std::string& v) {
    if (!accepts(v)) return *this;
    if (type_ != "button") {
        // The braces end the lock before the handler is called. The mutex is not recursive, so a
        // handler reading any option under it would block itself.
        std::lock_guard<std::mutex> lock(value_mutex());
        currentValue = v;
    }
    // The handler reads the value itself, outside the lock.
    if (on_change) on_change(*this);
    return *this;
}

// Stores the text without asking accepts, so a handler can set even an empty value, as on_logger
// does.
void Option::correct(const std::string& v) {
    std::lock_guard<std::mutex> lock(value_mutex());
    currentValue = v;
}

// Words are joined by single blanks, whatever the spacing was. "name Clear Hash" gives the name
// "Clear Hash" and an empty value, which is enough for a button. The first word "value" ends the
// name, so no option name may contain it.
void setoption(OptionsMap& options, std::istream& is) {
    std::string token, name, value;
    is >> token; // "name"

    while (is >> token && token != "value") name += (name.empty() ? "" : " ") + token;
    while (is >> token) value += (value.empty() ? "" : " ") + token;

    // find is used rather than [], which would add an entry for an unknown name.
    auto it = options.find(name);
    if (it != options.end())
        it->second = value;
    else
        sync_cout << "No such option: " << name << sync_endl;
}

} // namespace Halvane::UCI
