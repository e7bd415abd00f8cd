/*
 * Turns a compact PGN file into experience records. convert_compact_pgn() checks the argument
 * count, makes a Builder and starts the inherited run() with the heading text. In convert(), a
 * LineReader cuts the game file into lines, game_text() and convert_game() turn a line into
 * records, and target takes them. The conversion fills counts, which progress() and added() read.
 */
#include <algorithm>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "experience/compact_pgn.h"
#include "experience/experience.h"
#include "experience/import_files.h"
#include "experience/maintenance.h"
#include "experience/store.h"
#include "util/format_bytes.h"
#include "util/paths.h"
#include "util/sync_out.h"

using namespace Halvane;

namespace Halvane::Experience {

namespace {

// Far above any real game line (20000 plies of "e7e8q:-32000:246"); a longer line is consumed
// and counted as a broken game, never held whole.
constexpr size_t MaxLineLength = 1024 * 1024;

// TooLong still leaves the first MaxLineLength bytes in the string, so the caller can see how the
// line began.
enum class LineRead { Line, TooLong, End };

// Lines of the game file in blocks.
class LineReader {
public:
    explicit LineReader(GameFile& in) : in(in), block(64 * 1024) {}

    // One line without its line end.
    LineRead next(std::string& line) {
        line.clear();
        bool any = false, tooLong = false;
        while (pos < end || fill()) {
            any = true;
            const char* from = block.data() + pos;
            const char* stop = static_cast<const char*>(std::memchr(from, '\n', end - pos));
            const size_t n = size_t((stop ? stop : block.data() + end) - from);
            // A line of exactly MaxLineLength bytes still fits. Beyond that room is 0: the rest is
            // read up to its line end but not stored, so the next call starts on a fresh line.
            const size_t room = MaxLineLength - std::min(MaxLineLength, line.size());
            line.append(from, std::min(n, room));
            tooLong |= n > room;
            pos += n + (stop ? 1 : 0);
            if (stop) break;
        }
        // Only a call that finds no byte at all is the end. A blank line gives Line with an empty
        // string, and a last line without a line end is still returned.
        if (!any) return LineRead::End;
        return tooLong ? LineRead::TooLong : LineRead::Line;
    }

private:
    bool fill() {
        pos = 0;
        end = in.read(block.data(), block.size());
        return end > 0;
    }

    GameFile& in;
    std::vector<char> block;
    // The unread bytes of block are those from pos up to, not including, end. Both start at 0, so
    // the first call fills the block.
    size_t pos = 0, end = 0;
};

class Builder : public CollectionBuild {
public:
    Builder(std::string pgnName, std::string expName, const CompactPgnSettings& settings)
        : CollectionBuild(std::move(pgnName), std::move(expName)), settings(settings) {}

    std::string heading() const;

private:
    void convert() override;
    void progress(bool atEnd) const override;
    uint64_t added() const override { return counts.withScores; }

    const CompactPgnSettings settings;
    CompactPgnCounts counts;
};

std::string Builder::heading() const {
    std::ostringstream heading;
    heading << "\nBuilding experience from PGN: \n"
            << "\tCompact PGN file: " << gamesName << "\n"
            << "\tExperience file : " << target.name() << "\n"
            << "\tMax ply         : " << settings.maxPly << "\n"
            << "\tMax value       : " << settings.maxValue << "\n"
            << "\tDepth range     : " << settings.minDepth << " - " << settings.maxDepth << "\n";
    return heading.str();
}

void Builder::progress(bool atEnd) const {
    // Formatted in a local stream, so that the fixed notation and precision do not stick to the
    // shared output. Width 6 is that of "100.00", which keeps the columns aligned.
    std::ostringstream line;
    line << std::fixed << std::setprecision(2) << std::setw(6)
         << (atEnd ? 100.0 : games.share_read()) << "% ->"
         << " Games: " << counts.games << " (errors: " << counts.errors << "),"
         << " WBD: " << counts.whiteWins << "/" << counts.blackWins << "/" << counts.draws << ","
         << " Moves: " << counts.withScores + counts.withoutScores + counts.ignored << " ("
         << counts.withScores << " with scores, " << counts.withoutScores << " without scores, "
         << counts.ignored << " ignored)."
         << " Exp size: " << format_bytes(target.appended());
    sync_cout << line.str() << sync_endl;
}

void Builder::convert() {
    std::string line, text;
    std::vector<ExpEntry> records;
    LineReader reader(games);

    // game_done() runs after each line, whether or not it held a game. The early return, taken
    // when target refuses the records, skips both it and input_done().
    for (LineRead r; (r = reader.next(line)) != LineRead::End; game_done()) {
        if (r == LineRead::TooLong) {
            if (!line.empty() && line[0] == '{') ++counts.games, ++counts.errors;
        } else if (game_text(line, text) && convert_game(text, settings, counts, records) &&
                   !target.add(records))
            return;
    }
    input_done();
}

} // namespace

void convert_compact_pgn(int argc, const char* const argv[]) {
    if (argc <= 1) {
        sync_cout << "Expecting at least 2 arguments, received: " << argc << sync_endl;
        return;
    }
    // Limits given in the wrong order are easy to make; none is guessed away.
    if (argc > 6) {
        sync_cout << "Expecting at most 6 arguments, received: " << argc << sync_endl;
        return;
    }

    // The two names come first: two arguments leave 0 settings to parse, six leave 4.
    Builder builder(Utility::unquote(argv[0]), Utility::unquote(argv[1]),
                    parse_compact_pgn_settings(argc - 2, argv + 2));
    builder.run(builder.heading());
}

} // namespace Halvane::Experience
