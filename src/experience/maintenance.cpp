#include "experience/maintenance.h"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "board/notation.h"
#include "board/position.h"
#include "experience/experience.h"
#include "experience/store.h"
#include "util/paths.h"
#include "util/sync_out.h"

using namespace Halvane;

namespace Halvane::Experience {

namespace {

std::string file_argument(const char* arg) { return Utility::map_path(Utility::unquote(arg)); }

// An empty name ("" from a script with an unset variable) names no file to read or write.
bool any_empty_name(int argc, const char* const argv[]) {
    for (int i = 0; i < argc; ++i)
        if (Utility::unquote(argv[i]).empty()) return true;
    return false;
}

// Two names of one file (a link, "./a.exp" and "a.exp") are the same file: merging it twice
// would double every count.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;

    explicit FileIdentity(const std::string& p) : path(p) {
        struct stat st;
        if (::stat(p.c_str(), &st) == 0) exists = true, device = st.st_dev, inode = st.st_ino;
    }
    bool operator==(const FileIdentity& o) const {
        return exists == o.exists &&
               (exists ? device == o.device && inode == o.inode : path == o.path);
    }
};

} // namespace

void show_exp(const ExperienceData* store, int evalImportance, const Position& pos,
              const std::string& board, bool extended) {
    std::ostringstream out;
    out << board << "\nExperience: ";

    const ExpEntryEx* head = store ? store->probe(pos.table_key()) : nullptr;
    if (!head) {
        sync_cout << out.str() << "No experience data found for this position" << sync_endl;
        return;
    }

    // Quality plays the known line out and takes it back; the console's position stays as it is.
    Position copy = pos;

    std::vector<std::pair<const ExpEntryEx*, int>> ranked;
    for (const ExpEntryEx* e = head; e; e = e->next)
        ranked.emplace_back(e, e->quality(copy, evalImportance, store).first);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });

    out << "\n" << std::left;
    int number = 0;
    for (const auto& [e, quality] : ranked) {
        out << std::setw(2) << ++number << ": " << std::setw(5)
            << UCI::move(Move(e->move), pos.is_chess960()) << ", depth: " << std::setw(2)
            << e->depth << ", eval: " << std::setw(6) << UCI::value(Value(e->value));
        if (extended)
            out << ", count: " << std::setw(6) << e->count << ", quality: " << std::setw(6)
                << (quality == VALUE_NONE ? std::string("N/A") : std::to_string(quality));
        out << "\n";
    }
    sync_cout << out.str() << sync_endl;
}

void defrag(int argc, const char* const argv[]) {
    if (argc != 1 || any_empty_name(argc, argv)) {
        sync_cout << "info string Error : Incorrect defrag command\n"
                  << "info string Syntax: defrag [filename]" << sync_endl;
        return;
    }

    const std::string path = file_argument(argv[0]);
    sync_cout << "\nDefragmenting experience file: " << path << sync_endl;

    // A file that did not load whole is never rewritten from what was read of it.
    ExperienceData store;
    if (store.load(path, true)) store.save(path, true);
}

void merge(int argc, const char* const argv[]) {
    if (argc <= 1 || any_empty_name(argc, argv)) {
        sync_cout << "info string Error : Incorrect merge command\n"
                  << "info string Syntax: merge <filename> <filename1> [filename2] ... "
                     "[filenameX]\n"
                  << "info string The first <filename> is also the target experience file "
                     "which will contain all the merged data\n"
                  << "info string The files <filename1> ... <filenameX> are the other "
                     "experience files to be merged"
                  << sync_endl;
        return;
    }

    std::vector<std::string> paths;
    for (int i = 0; i < argc; ++i) paths.push_back(file_argument(argv[i]));
    const std::string& target = paths[0];

    std::ostringstream heading;
    heading << "\nMerging experience files: ";
    for (const std::string& p : paths) heading << "\n\t" << p;
    heading << "\nTarget file: " << target << "\n";
    sync_cout << heading.str() << sync_endl;

    ExperienceData store;
    std::vector<FileIdentity> merged;
    for (const std::string& p : paths) {
        const FileIdentity id(p);
        if (std::find(merged.begin(), merged.end(), id) != merged.end()) {
            sync_cout << "info string " << p << " is already part of this merge and is skipped"
                      << sync_endl;
            continue;
        }
        merged.push_back(id);
        store.load(p, true);

        // A target that is there but is not an experience file (a book, a network) is never
        // replaced: reading the others would be in vain.
        if (&p == &target && !store.may_write(target)) {
            sync_cout << "info string The target " << target
                      << " is not an experience file: nothing is merged" << sync_endl;
            return;
        }
    }

    store.save(target, true);
}

} // namespace Halvane::Experience