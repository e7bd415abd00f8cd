// The import_pgn command: experience from the evaluations of ordinary PGN games.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "experience/compact_pgn.h"
#include "experience/experience.h"
#include "experience/import_files.h"
#include "experience/maintenance.h"
#include "experience/pgn_game.h"
#include "experience/pgn_reader.h"
#include "experience/store.h"
#include "util/format_bytes.h"
#include "util/paths.h"
#include "util/sync_out.h"

using namespace Halvane;

namespace Halvane::Experience {

namespace {

// Enough to see what is wrong with a collection; the rest is counted.
constexpr uint64_t MaxListedFaults = 1000;

// A whole decimal number from 0 to INT_MAX.
bool read_limit(const char* text, int& value) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    // strtoll reads an empty text as 0, hence the first test. *end catches trailing characters as
    // in "12x", and errno, cleared beforehand because success does not reset it, catches numbers
    // too large for long long.
    if (!*text || *end || errno || v < 0 || v > INT_MAX) return false;
    value = int(v);
    return true;
}

// Joins the reader, the game importer and the experience file for one run. The base class drives
// it through convert(), and the counts grow over all games of the collection.
class Importer : public CollectionBuild {
public:
    Importer(std::string pgnName, std::string expName, const CompactPgnSettings& settings)
        : CollectionBuild(std::move(pgnName), std::move(expName)), settings(settings),
          importer(this->settings) {}

    std::string heading() const;

private:
    void convert() override;
    void progress(bool atEnd) const override;
    uint64_t added() const override { return added_; }
    void report(const PgnGame& game, const std::string& problem);

    // Declared before importer because members are initialised in this order and importer is built
    // from it.
    const CompactPgnSettings settings;
    PgnGameImporter importer;
    CompactPgnCounts counts;
    // Records handed to the target, including those still waiting in its buffer.
    uint64_t added_ = 0;
};

std::string Importer::heading() const {
    std::ostringstream heading;
    heading << "\nImporting experience from PGN: \n"
            << "\tPGN file        : " << gamesName << "\n"
            << "\tExperience file : " << target.name() << "\n"
            << "\tMin depth       : " << settings.minDepth << "\n"
            << "\tMax ply         : " << settings.maxPly << "\n";
    return heading.str();
}

void Importer::report(const PgnGame& game, const std::string& problem) {
    // import() has already counted this fault, so the first one arrives with errors at 1. Fault
    // 1000 is listed and followed by the closing note; fault 1001 prints nothing.
    if (counts.errors <= MaxListedFaults)
        sync_cout << "Game " << game.number << ": " << problem << sync_endl;
    if (counts.errors == MaxListedFaults)
        sync_cout << "Further games with faults are counted but not listed" << sync_endl;
}

void Importer::progress(bool atEnd) const {
    // Accepted games are counted under their result, so the sum is what was kept and the rest was
    // rejected: 10 read with 6 kept shows 4 rejected. Games with faults can be in either group.
    const uint64_t kept = counts.whiteWins + counts.blackWins + counts.draws;
    std::ostringstream line;
    line << std::fixed << std::setprecision(2) << std::setw(6)
         << (atEnd ? 100.0 : games.share_read()) << "% -> Games: " << counts.games << " read, "
         << kept << " kept, " << counts.games - kept << " rejected (" << counts.errors
         << " with faults). Moves added: " << added_
         << ". Exp size: " << format_bytes(target.appended());
    sync_cout << line.str() << sync_endl;
}

void Importer::convert() {
    PgnReader reader(games);
    PgnGame game;
    std::string problem;
    std::vector<ExpEntry> records;

    // game_done() is the loop's step, so it runs after rejected games as well. The game, records
    // and problem objects are reused from one round to the next.
    for (; reader.next(game); game_done()) {
        const bool kept = importer.import(game, counts, records, problem);
        // Independent of kept: a game with a fault after its good moves can be reported and still
        // give records.
        if (!problem.empty()) report(game, problem);
        if (kept) {
            // A failed write has already been reported and taken back, so input_done() and its
            // final progress line are skipped; run() then stops at failed().
            if (!target.add(records)) return;
            added_ += records.size();
        }
    }
    input_done();
}

} // namespace

void import_pgn(int argc, const char* const argv[]) {
    if (argc < 2 || argc > 4) {
        sync_cout << "Expecting 2 to 4 arguments, received: " << argc
                  << "\nSyntax: import_pgn <games.pgn> <experience file> [min depth] [max ply]"
                  << sync_endl;
        return;
    }

    CompactPgnSettings settings;
    const char* const names[] = {"min depth", "max ply"};
    // In step with names: argv[2] fills entry 0 and argv[3] entry 1. An argument left out keeps
    // the default from CompactPgnSettings.
    int* const limits[] = {&settings.minDepth, &settings.maxPly};
    for (int i = 2; i < argc; ++i)
        if (!read_limit(argv[i], *limits[i - 2])) {
            sync_cout << "Expecting a whole number from 0 as " << names[i - 2]
                      << ", received: " << argv[i] << sync_endl;
            return;
        }
    // The builder's rule: shallower evaluations are never worth keeping.
    settings.minDepth = std::min(settings.minDepth < 5 ? 4 : settings.minDepth, MaxEntryDepth);

    // Importer copies the settings, so they must be final here. The heading therefore shows the
    // adjusted minimum depth, not the argument as typed.
    Importer importer(Utility::unquote(argv[0]), Utility::unquote(argv[1]), settings);
    importer.run(importer.heading());
}

} // namespace Halvane::Experience
