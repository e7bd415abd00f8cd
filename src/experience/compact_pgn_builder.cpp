#include <algorithm>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "experience/compact_pgn.h"
#include "experience/experience.h"
#include "experience/file.h"
#include "experience/maintenance.h"
#include "experience/store.h"
#include "util/format_bytes.h"
#include "util/paths.h"
#include "util/sync_out.h"

using namespace Halvane;

namespace Experience {

namespace {

// Far above any real game line (20000 plies of "e7e8q:-32000:246"); a longer line is consumed
// and counted as a broken game, never held whole.
constexpr size_t MaxLineLength = 1024 * 1024;

constexpr size_t RecordsPerWrite = WriteBufferSize / RecordSize;

enum class LineRead { Line, TooLong, End };

// Lines of a text stream in blocks; the stream's own reads turn a failing device into an
// ordinary end of input (bad() tells it apart).
class LineReader {
public:
    explicit LineReader(std::istream& in) : in(in), block(64 * 1024) {}

    // One line without its line end.
    LineRead next(std::string& line) {
        line.clear();
        bool any = false, tooLong = false;
        while (pos < end || fill()) {
            any = true;
            const char* from = block.data() + pos;
            const char* stop = static_cast<const char*>(std::memchr(from, '\n', end - pos));
            const size_t n = size_t((stop ? stop : block.data() + end) - from);
            const size_t room = MaxLineLength - std::min(MaxLineLength, line.size());
            line.append(from, std::min(n, room));
            tooLong |= n > room;
            pos += n + (stop ? 1 : 0);
            consumed += n + (stop ? 1 : 0);
            if (stop) break;
        }
        if (!any) return LineRead::End;
        return tooLong ? LineRead::TooLong : LineRead::Line;
    }

    uint64_t bytes_read() const { return consumed; }
    bool failed() const { return in.bad(); }

private:
    bool fill() {
        if (!in) return false;
        in.read(block.data(), std::streamsize(block.size()));
        pos = 0;
        end = size_t(in.gcount());
        return end > 0;
    }

    std::istream& in;
    std::vector<char> block;
    size_t pos = 0, end = 0;
    uint64_t consumed = 0;
};

uint64_t file_size(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

class Builder {
public:
    Builder(std::string pgnName, std::string expName, const CompactPgnSettings& settings)
        : pgnName(std::move(pgnName)), expName(std::move(expName)),
          expPath(Utility::map_path(this->expName)), settings(settings) {}

    void run();

private:
    bool open_files();
    void convert_lines();
    bool flush();
    void progress(bool atEnd) const;

    const std::string pgnName, expName, expPath;
    const CompactPgnSettings settings;
    std::ifstream pgn;
    uint64_t pgnSize = 0, pgnRead = 0, startSize = 0;
    CompactPgnCounts counts;
    std::vector<ExpEntry> buffer;
    bool failed = false;
};

bool Builder::open_files() {
    // A directory opens as a stream that reads nothing; say so instead of counting no games.
    struct stat st;
    const bool isDirectory = ::stat(pgnName.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!isDirectory) pgn.open(pgnName, std::ios::in | std::ios::binary);
    if (!pgn.is_open()) {
        sync_cout << "Could not open <" << pgnName << "> for reading" << sync_endl;
        return false;
    }
    // Pipes and devices have no size: their share read shows once they end.
    pgnSize = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;

    // Gives an absent or empty file its signature, cuts a torn tail, and refuses anything that
    // is not a version-2 experience file, so nothing is appended to a book or an old file.
    const AppendResult opened = append_records(expPath, {});
    if (!opened.ok) {
        sync_cout << "Could not open <" << expName << "> for writing (" << opened.error << ")"
                  << sync_endl;
        return false;
    }
    startSize = file_size(expPath);
    buffer.reserve(RecordsPerWrite);
    return true;
}

bool Builder::flush() {
    if (buffer.empty()) return true;
    const AppendResult r = append_records(expPath, buffer);
    buffer.clear();
    if (r.ok) return true;

    // What this run appended would be counted again by a second run: take it all back.
    failed = true;
    const bool restored = ::truncate(expPath.c_str(), off_t(startSize)) == 0;
    sync_cout << "Failed to write to <" << expName << "> (" << r.error << "); "
              << (restored ? "the file is as it was before this run"
                           : "the records of this run could not be removed from it")
              << sync_endl;
    return false;
}

void Builder::progress(bool atEnd) const {
    const double share = atEnd || !pgnSize ? 100.0 : std::min(100.0, 100.0 * pgnRead / pgnSize);
    const uint64_t appended = std::max(file_size(expPath), startSize) - startSize;

    std::ostringstream line;
    line << std::fixed << std::setprecision(2) << std::setw(6) << share << "% ->"
         << " Games: " << counts.games << " (errors: " << counts.errors << "),"
         << " WBD: " << counts.whiteWins << "/" << counts.blackWins << "/" << counts.draws << ","
         << " Moves: " << counts.withScores + counts.withoutScores + counts.ignored << " ("
         << counts.withScores << " with scores, " << counts.withoutScores << " without scores, "
         << counts.ignored << " ignored)."
         << " Exp size: " << format_bytes(appended);
    sync_cout << line.str() << sync_endl;
}

void Builder::convert_lines() {
    std::string line, text;
    std::vector<ExpEntry> records;
    LineReader reader(pgn);

    for (LineRead r; (r = reader.next(line)) != LineRead::End;) {
        pgnRead = reader.bytes_read();
        if (r == LineRead::TooLong) {
            if (!line.empty() && line[0] == '{') ++counts.games, ++counts.errors;
            continue;
        }
        if (!game_text(line, text) || !convert_game(text, settings, counts, records)) continue;

        buffer.insert(buffer.end(), records.begin(), records.end());
        if (buffer.size() >= RecordsPerWrite) {
            if (!flush()) return;
            progress(false);
        }
    }
    if (reader.failed()) sync_cout << "Could not read <" << pgnName << "> to its end" << sync_endl;
    if (flush()) progress(true);
}

void Builder::run() {
    std::ostringstream heading;
    heading << "\nBuilding experience from PGN: \n"
            << "\tCompact PGN file: " << pgnName << "\n"
            << "\tExperience file : " << expName << "\n"
            << "\tMax ply         : " << settings.maxPly << "\n"
            << "\tMax value       : " << settings.maxValue << "\n"
            << "\tDepth range     : " << settings.minDepth << " - " << settings.maxDepth << "\n";
    sync_cout << heading.str() << sync_endl;

    if (!open_files()) return;
    convert_lines();
    if (failed || !counts.withScores) return;

    sync_cout << "Conversion complete\n\nDefragmenting: " << expName << sync_endl;
    ExperienceData store;
    if (store.load(expName, true)) store.save(expName, true);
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

    if (currentExperience) currentExperience->wait_for_load_finished();

    Builder(Utility::unquote(argv[0]), Utility::unquote(argv[1]),
            parse_compact_pgn_settings(argc - 2, argv + 2))
        .run();
}

} // namespace Experience
