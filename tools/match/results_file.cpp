/*
 * Stores MatchResults as JSON and reads them back with strict checks. Writing goes from
 * results_json to a temporary file that is then renamed over the target; reading goes from
 * read_results to parse_results, which pulls typed members out through Fields and finally compares
 * the counts with each other. Failures return false with a message in the error string, which
 * Fields fills only while it is empty, so the first problem found is the one kept. The key names
 * in results_json and parse_results must stay the same.
 */
#include "tools/match/results_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/common/flags.h"
#include "tools/match/json.h"

namespace Halvane::Match {

namespace {

// Written to each file and compared on reading, so changing it makes existing files unreadable.
constexpr const char* Format = "orvek-match results";
// Reading demands this exact number, so raising it also refuses files written before.
constexpr int Version = 1;
// Far beyond any match, and sums of many shards still fit an int.
constexpr int64_t MaxCount = int64_t(1) << 26;

std::string engine_json(const EngineConfig& e) {
    std::string text = "{\"name\": " + Json::quote(e.name) +
                       ", \"command\": " + Json::quote(e.command) + ", \"options\": [";
    for (size_t i = 0; i < e.options.size(); ++i)
        text += (i ? ", " : "") + std::string("{\"name\": ") + Json::quote(e.options[i].first) +
                ", \"value\": " + Json::quote(e.options[i].second) + "}";
    return text + "]}";
}

// Reads the members of one object, each error naming the field.
class Fields {
public:
    // Keeps references to the object and the error string, so both must outlive it. The prefix
    // where brings its own trailing space, as in "engine 1 ".
    Fields(const Json::Value& object, std::string where, std::string& error)
        : object_(object), where_(std::move(where)), error_(error) {}

    // Null means missing or of the wrong type: the messages are then like: no engine 1 "name", or:
    // a bad engine 1 "name". The pointer leads into the parsed tree and lives as long as it does.
    const Json::Value* get(const std::string& key, Json::Value::Type type) {
        const Json::Value* v = object_.find(key);
        if (!v || v->type != type) {
            if (error_.empty()) error_ = (v ? "a bad " : "no ") + where_ + "\"" + key + "\"";
            return nullptr;
        }
        return v;
    }
    bool text(const std::string& key, std::string& out) {
        const Json::Value* v = get(key, Json::Value::Type::String);
        return v && (out = v->text, true);
    }
    // The number is kept as text by the parser and converted here, so it must be an integer
    // between low and high. The cast to T is unchecked, so the range has to fit T. On failure out
    // keeps its value.
    template <typename T>
    bool number(const std::string& key, int64_t low, int64_t high, T& out) {
        const Json::Value* v = get(key, Json::Value::Type::Number);
        int64_t n = 0;
        if (v && Common::read_integer(v->text, low, high, n)) return out = T(n), true;
        // Without a value, get() has already set the error.
        if (v && error_.empty()) error_ = "a bad " + where_ + "\"" + key + "\": " + v->text;
        return false;
    }
    bool boolean(const std::string& key, bool& out) {
        const Json::Value* v = get(key, Json::Value::Type::Bool);
        return v && (out = v->boolean, true);
    }

private:
    const Json::Value& object_;
    std::string where_;
    std::string& error_;
};

bool parse_engine(const Json::Value& v, const std::string& where, EngineConfig& e,
                  std::string& error) {
    if (v.type != Json::Value::Type::Object) return error = "a bad " + where, false;
    Fields f(v, where + " ", error);
    const Json::Value* options = f.get("options", Json::Value::Type::Array);
    if (!f.text("name", e.name) || !f.text("command", e.command) || !options) return false;
    for (const Json::Value& o : options->items) {
        Fields of(o, where + " option ", error);
        std::pair<std::string, std::string> option;
        // The type is tested first, so members are looked up only in an object. That case leaves
        // the error empty and gets the general message; a bad member has already named itself.
        if (o.type != Json::Value::Type::Object || !of.text("name", option.first) ||
            !of.text("value", option.second))
            return error.empty() ? (error = "a bad " + where + " option", false) : false;
        // Options are appended in file order, so the caller must pass an engine whose list is
        // empty.
        e.options.push_back(option);
    }
    return true;
}

} // namespace

std::string openings_identity(const std::vector<Common::Opening>& openings) {
    // FNV-1a over every opening's position and moves.
    uint64_t hash = 0xcbf29ce484222325ULL;
    // The newline added to each text marks where it ends, so "ab", "c" and "a", "bc" feed
    // different bytes. The cast to unsigned char keeps bytes above 127 from being sign-extended,
    // which would change the hash between platforms. The order of the openings counts too.
    auto add = [&](const std::string& text) {
        for (const char c : text + '\n')
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    };
    for (const Common::Opening& o : openings) {
        add(o.fen);
        for (const auto& m : o.moves) add(m);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%zu openings, hash %016llx", openings.size(),
                  (unsigned long long)hash);
    return text;
}

std::string results_json(const MatchResults& r) {
    std::ostringstream out;
    const auto& p = r.score.pairs;
    out << "{\n  \"format\": " << Json::quote(Format) << ",\n  \"version\": " << Version
        << ",\n  \"engines\": [\n    " << engine_json(r.engines[0]) << ",\n    "
        << engine_json(r.engines[1]) << "\n  ],\n  \"tc\": " << Json::quote(r.tc)
        << ",\n  \"timemargin\": " << r.timeMarginMs
        << ",\n  \"openings\": {\"source\": " << Json::quote(r.openingsSource)
        << ", \"identity\": " << Json::quote(r.openingsIdentity) << "},\n  \"seed\": " << r.seed
        << ",\n  \"first-pair\": " << r.firstPair << ",\n  \"pairs\": " << r.pairs
        << ",\n  \"finished\": " << (r.finished ? "true" : "false")
        << ",\n  \"stopped\": " << Json::quote(r.stopped) << ",\n  \"wins\": " << r.score.wins
        << ",\n  \"draws\": " << r.score.draws << ",\n  \"losses\": " << r.score.losses
        << ",\n  \"pentanomial\": [" << p[0] << ", " << p[1] << ", " << p[2] << ", " << p[3] << ", "
        << p[4] << "]\n}\n";
    return out.str();
}

// r is untouched until format and version have been accepted. A later failure can leave it partly
// filled, so its contents count only when this returns true.
bool parse_results(const std::string& text, MatchResults& r, std::string& error) {
    Json::Value root;
    if (!Json::parse(text, root, error)) return error = "not JSON (" + error + ")", false;
    if (root.type != Json::Value::Type::Object) return error = "not a results file", false;
    Fields f(root, "", error);
    std::string format;
    int version = 0;
    if (!f.text("format", format) || format != Format)
        return error = "not a results file of orvek-match", false;
    // The range is wider than the one version accepted, so that a file of version 2 is told
    // "results of version 2, not 1" instead of being called a bad number.
    if (!f.number("version", 0, 1000, version)) return false;
    if (version != Version)
        return error = "results of version " + std::to_string(version) + ", not " +
                       std::to_string(Version),
               false;

    // Starts from defaults, so nothing from an earlier use of r remains, such as engine options
    // that parse_engine would append to.
    r = MatchResults();
    const Json::Value* engines = f.get("engines", Json::Value::Type::Array);
    if (!engines) return false;
    if (engines->items.size() != 2) return error = "\"engines\" does not hold two engines", false;
    for (int e = 0; e < 2; ++e)
        if (!parse_engine(engines->items[size_t(e)], "engine " + std::to_string(e + 1),
                          r.engines[e], error))
            return false;

    const Json::Value* openings = f.get("openings", Json::Value::Type::Object);
    if (!openings) return false;
    Fields of(*openings, "openings ", error);
    if (!of.text("source", r.openingsSource) || !of.text("identity", r.openingsIdentity))
        return false;

    // Fetched before the other fields but tested last, so when several are bad, the message is
    // about this one.
    const Json::Value* pentanomial = f.get("pentanomial", Json::Value::Type::Array);
    if (!f.text("tc", r.tc) || !f.number("timemargin", 0, 86400000, r.timeMarginMs) ||
        !f.number("seed", 0, int64_t(1) << 62, r.seed) ||
        !f.number("first-pair", 0, MaxCount, r.firstPair) ||
        !f.number("pairs", 0, MaxCount, r.pairs) || !f.boolean("finished", r.finished) ||
        !f.text("stopped", r.stopped) || !f.number("wins", 0, MaxCount, r.score.wins) ||
        !f.number("draws", 0, MaxCount, r.score.draws) ||
        !f.number("losses", 0, MaxCount, r.score.losses) || !pentanomial)
        return false;
    if (pentanomial->items.size() != 5) return error = "\"pentanomial\" needs five counts", false;
    // Pairs may be fewer than half the games, since a game can lack its partner. With 8 pairs
    // planned, 10 games and 4 finished pairs pass, while 6 finished pairs fail because they need
    // 12 games. The sum is 64-bit, although five counts at their limit come to 5 * 2^26 and three
    // to 3 * 2^26, both within an int.
    int64_t paired = 0;
    for (size_t i = 0; i < 5; ++i) {
        const Json::Value& n = pentanomial->items[i];
        int64_t count = 0;
        if (n.type != Json::Value::Type::Number ||
            !Common::read_integer(n.text, 0, MaxCount, count))
            return error = "a bad count in \"pentanomial\"", false;
        r.score.pairs[i] = int(count);
        paired += count;
    }
    // Counts that cannot come from one match mean the file was changed by hand or broken.
    if (paired * 2 > r.score.games() || paired > r.pairs || r.score.games() > 2 * r.pairs)
        return error = "counts that do not fit together (" + std::to_string(r.score.games()) +
                       " games, " + std::to_string(paired) + " pairs of " +
                       std::to_string(r.pairs) + ")",
               false;
    return true;
}

// The old file stays in place until the new one is complete, because a rename on POSIX replaces
// the target in one step. The temporary name is fixed, so two writers must not share a path.
bool write_results(const std::string& path, const MatchResults& results, std::string& error) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << results_json(results);
        // Buffered output can fail as late as the flush, so the stream is checked after it. A
        // failed open shows up in the same check. The block then closes the file before the
        // rename.
        out.flush();
        if (!out) return error = "cannot write " + temporary, false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // The message is built before remove, which may overwrite errno.
        error = "cannot replace " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool read_results(const std::string& path, MatchResults& results, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return error = path + ": cannot open it", false;
    std::ostringstream text;
    // An empty file adds nothing here, and the parser is given an empty text.
    text << in.rdbuf();
    // The path goes in front of the parser's message, which does not know the file.
    if (!parse_results(text.str(), results, error)) return error = path + ": " + error, false;
    return true;
}

} // namespace Halvane::Match
