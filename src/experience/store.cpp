#include "experience/store.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <new>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "experience/file.h"
#include "experience/reader.h"
#include "util/paths.h"
#include "util/sync_out.h"

namespace Halvane::Experience {

using namespace Halvane;

namespace {

constexpr int MinSavedDepth = 4;

void say(const std::string& line) { sync_cout << "info string " << line << sync_endl; }

std::string bracketed(const std::string& name) { return "[" + name + "]"; }

// A rebuild keeps every count of a chain below 128, in proportion.
void scale_counts(std::vector<ExpEntry>& chain) {
    uint16_t largest = 0;
    for (const ExpEntry& e : chain) largest = std::max(largest, e.count);
    const int c = largest / 128;
    for (ExpEntry& e : chain) e.count = uint16_t(e.count > c ? e.count / (c + 1) : 1);
}

// Puts `entry` before the first entry it ranks strictly above, so equals keep arrival order.
void insert_by_rank(ExpEntryEx*& head, ExpEntryEx* entry) {
    ExpEntryEx** link = &head;
    while (*link && entry->compare(*link) < 1) link = &(*link)->next;
    entry->next = *link;
    *link = entry;
}

} // namespace

ExperienceData::ExperienceData() {
    // Key 0 marks empty buckets and all ones deleted ones: neither can be a position's key here.
    positions.set_empty_key(0);
    positions.set_deleted_key(~Key(0));
}

ExperienceData::~ExperienceData() { clear(); }

bool ExperienceData::load(const std::string& name, bool wait) {
    wait_for_load_finished();

    const std::shared_ptr<LoadState> state = loadState;
    {
        std::lock_guard<std::mutex> lock(state->loadMutex);
        fileName = name;
        state->loadSucceeded = false;
        state->loading = true;
    }
    // Mapped here: a fatal exit of the console must not free the program's folder under a
    // loader still at work.
    const std::string path = Utility::map_path(name);
    std::thread([this, name, path, state] {
        const bool result = _load(name, path);
        std::lock_guard<std::mutex> lock(state->loadMutex);
        state->loadSucceeded = result;
        state->loading = false;
        // The console and the main search thread may both be waiting. From here on the store
        // may be gone: only the shared state is touched.
        state->loadDone.notify_all();
    }).detach();

    return wait ? wait_for_load_finished() : true;
}

bool ExperienceData::wait_for_load_finished() {
    std::unique_lock<std::mutex> lock(loadState->loadMutex);
    loadState->loadDone.wait(lock, [this] { return !loadState->loading; });
    return loadState->loadSucceeded;
}

bool ExperienceData::is_loading() {
    std::lock_guard<std::mutex> lock(loadState->loadMutex);
    return loadState->loading;
}

void ExperienceData::set_state(const std::string& path, FileState s) {
    std::lock_guard<std::mutex> lock(statesMutex);
    fileStates[path] = s;
}

FileState ExperienceData::file_state(const std::string& name) const {
    std::lock_guard<std::mutex> lock(statesMutex);
    auto it = fileStates.find(Utility::map_path(name));
    return it == fileStates.end() ? FileState::Unknown : it->second;
}

bool ExperienceData::may_write(const std::string& name) const {
    const FileState s = file_state(name);
    return s != FileState::Foreign && s != FileState::Unreadable && s != FileState::Damaged;
}

bool ExperienceData::_load(const std::string& name, const std::string& path) {
    // Only regular files are opened: a FIFO or a device could block the loader or never end.
    struct stat st;
    const bool statted = ::stat(path.c_str(), &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        say("Could not open experience file: " + name);
        set_state(path, !statted && errno == ENOENT ? FileState::Absent : FileState::Unreadable);
        return false;
    }

    std::ifstream in(path, std::ios::in | std::ios::binary | std::ios::ate);
    if (!in.is_open()) {
        say("Could not open experience file: " + name);
        set_state(path, FileState::Unreadable);
        return false;
    }

    return load_stream(in, uint64_t(in.tellg()), name, path);
}

bool ExperienceData::load_stream(std::istream& in, uint64_t fileSize, const std::string& name) {
    return load_stream(in, fileSize, name, Utility::map_path(name));
}

bool ExperienceData::load_stream(std::istream& in, uint64_t fileSize, const std::string& name,
                                 const std::string& path) {
    if (fileSize == 0) {
        say("The experience file " + bracketed(name) + " is empty");
        set_state(path, FileState::Empty);
        return false;
    }

    ExperienceReader* reader = nullptr;
    auto readers = make_readers();
    for (auto& r : readers)
        if (r->check_signature(in, fileSize)) {
            reader = r.get();
            break;
        }

    if (!reader) {
        say("The file " + bracketed(name) + " is not a valid experience file");
        say("Learning is off for " + bracketed(name) + "; the file is left as it is");
        set_state(path, FileState::Foreign);
        return false;
    }

    const int version = reader->get_version();
    const uint64_t records = reader->entryCount;

    if (reader->tornBytes)
        say("The experience file " + bracketed(name) + " ends in " +
            std::to_string(reader->tornBytes) + " bytes of a cut-off record; its " +
            std::to_string(records) + " whole records are loaded");

    if (version != 2)
        say("Importing experience version (" + std::to_string(version) + ") from file " +
            bracketed(name));

    // A file of only the signature holds nothing to allocate.
    std::unique_ptr<ExpEntryEx[]> block;
    if (records) {
        block.reset(new (std::nothrow) ExpEntryEx[records]);
        if (!block) {
            say("Failed to allocate " + std::to_string(records * sizeof(ExpEntryEx)) +
                " bytes for experience data from file " + bracketed(name));
            set_state(path, FileState::Unreadable);
            return false;
        }
    }

    const size_t positionsBefore = positions.size();

    uint64_t readCount = 0;
    bool readFailed = false;
    for (; readCount < records && !abortLoading.load(std::memory_order_relaxed); ++readCount) {
        ExpEntryEx* e = &block[readCount];
        if (!reader->read(in, *e)) {
            readFailed = true;
            break;
        }
        e->next = nullptr;
    }

    const LinkCounts counts = link_block(block.get(), readCount);
    if (block) entryBlocks.push_back(std::move(block));

    if (readFailed) {
        // The records before it are linked and point into the block, which stays.
        say("Failed to read experience entry #" + std::to_string(readCount + 1) + " of " +
            std::to_string(records));
        set_state(path, FileState::Damaged);
        return false;
    }
    const uint64_t duplicates = counts.duplicates, invalid = counts.invalid;

    if (abortLoading) return false;

    // Old-version records that are all nonsense are text that happens to start with the old
    // signature, not experience: such a file is left alone like any foreign one.
    if (version == 1 && records && invalid == records) {
        say("The file " + bracketed(name) + " is not a valid experience file");
        say("Learning is off for " + bracketed(name) + "; the file is left as it is");
        set_state(path, FileState::Foreign);
        return false;
    }

    // An old-version file is upgraded at its first write, not here: a read-only run must
    // leave it as it is, and a rebuild must keep it as the backup.
    set_state(path, FileState::Loaded);

    std::ostringstream summary;
    if (positionsBefore == 0)
        summary << name << " -> Total moves: " << records
                << ". Total positions: " << positions.size() << ". Duplicate moves: " << duplicates
                << ". Fragmentation: " << std::fixed << std::setprecision(2)
                << (records ? double(duplicates) * 100 / double(records) : 0.0) << "%";
    else
        summary << name << " -> Total new moves: " << records
                << ". Total new positions: " << (positions.size() - positionsBefore)
                << ". Duplicate moves: " << duplicates;
    if (invalid) summary << ". Invalid records skipped: " << invalid;
    say(summary.str());
    return true;
}

namespace {

struct KeyIndex {
    uint64_t sortKey;
    uint64_t index;
};

// The key with its hash (the low half) in front.
uint64_t hash_first(Key k) { return k << 32 | k >> 32; }

// Stable, so records of one position keep their file order: sorts by the `bits` low bits of
// digit(element).
template <typename Digit>
void radix_sort(KeyIndex* data, KeyIndex* scratch, uint64_t n, int bits, Digit digit) {
    constexpr int Bits = 11, Buckets = 1 << Bits;
    KeyIndex* const home = data;
    std::vector<uint64_t> start(Buckets + 1);
    for (int shift = 0; shift < bits; shift += Bits) {
        std::fill(start.begin(), start.end(), 0);
        for (uint64_t i = 0; i < n; ++i) ++start[((digit(data[i]) >> shift) & (Buckets - 1)) + 1];
        for (int b = 0; b < Buckets; ++b) start[b + 1] += start[b];
        for (uint64_t i = 0; i < n; ++i)
            scratch[start[(digit(data[i]) >> shift) & (Buckets - 1)]++] = data[i];
        std::swap(data, scratch);
    }
    if (data != home) std::copy(data, data + n, home);
}

} // namespace

ExperienceData::LinkCounts ExperienceData::link_block(ExpEntryEx* block, uint64_t count) {
    LinkCounts counts;
    auto link = [&](ExpEntryEx* e) {
        if (!is_valid(*e))
            ++counts.invalid;
        else if (!link_entry(e))
            ++counts.duplicates;
    };

    // Linked position by position, the records of a chain are together in the cache instead of
    // spread over the whole file; within a position the file's order holds, so merges and ranks
    // are those of linking in file order. The map is sized once for all new positions.
    std::unique_ptr<KeyIndex[]> order(new (std::nothrow) KeyIndex[count]);
    std::unique_ptr<KeyIndex[]> scratch(new (std::nothrow) KeyIndex[count]);
    if (!order || !scratch) {
        for (uint64_t i = 0; i < count && !abortLoading.load(std::memory_order_relaxed); ++i)
            link(&block[i]);
        return counts;
    }

    for (uint64_t i = 0; i < count; ++i) order[i] = {hash_first(block[i].key), i};
    radix_sort(order.get(), scratch.get(), count, 64, [](const KeyIndex& k) { return k.sortKey; });

    size_t keys = 0;
    for (uint64_t i = 0; i < count; ++i) keys += i == 0 || order[i].sortKey != order[i - 1].sortKey;
    positions.resize(positions.size() + keys);

    // The map's bucket is the hash modulo its power-of-two size: in that order its buckets fill
    // from front to back, and each position's records stay together.
    const uint64_t mask = positions.bucket_count() - 1;
    int maskBits = 0;
    while ((uint64_t(1) << maskBits) <= mask) ++maskBits;
    radix_sort(order.get(), scratch.get(), count, maskBits,
               [mask](const KeyIndex& k) { return (k.sortKey >> 32) & mask; });
    scratch.reset();

    constexpr uint64_t Ahead = 8;
    for (uint64_t i = 0; i < count && !abortLoading.load(std::memory_order_relaxed); ++i) {
        if (i + Ahead < count) __builtin_prefetch(&block[order[i + Ahead].index]);
        link(&block[order[i].index]);
    }
    return counts;
}

bool ExperienceData::link_entry(ExpEntryEx* entry) {
    auto [it, inserted] = positions.insert({entry->key, entry});
    if (inserted) {
        entry->next = nullptr;
        return true;
    }

    ExpEntryEx*& head = it->second;
    for (ExpEntryEx** link = &head; *link; link = &(*link)->next)
        if ((*link)->move == entry->move) {
            ExpEntryEx* same = *link;
            same->merge(entry);
            // The merge may change its rank: take it out and put it back in its place.
            *link = same->next;
            insert_by_rank(head, same);
            return false;
        }

    insert_by_rank(head, entry);
    return true;
}

bool ExperienceData::add_entry(const ExpEntry& e) {
    auto entry = std::make_unique<ExpEntryEx>(e);
    if (!link_entry(entry.get())) return false;
    adoptedEntries.push_back(std::move(entry));
    return true;
}

const ExpEntryEx* ExperienceData::best_of(const ExpEntryEx* head) {
    const ExpEntryEx* best = head;
    for (const ExpEntryEx* e = head; e; e = e->next)
        if (e->compare(best) > 0) best = e;
    return best;
}

void ExperienceData::add_pv_experience(Key key, Move move, Value value, Depth depth) {
    newPvEntries.push_back(
        std::make_unique<ExpEntryEx>(ExpEntry{key, uint32_t(move), value, depth, 1, 0}));
}

void ExperienceData::add_multipv_experience(Key key, Move move, Value value, Depth depth) {
    newMultiPvEntries.push_back(
        std::make_unique<ExpEntryEx>(ExpEntry{key, uint32_t(move), value, depth, 1, 0}));
}

void ExperienceData::clear_new_exp() {
    newPvEntries.clear();
    newMultiPvEntries.clear();
}

void ExperienceData::clear() {
    abortLoading = true;
    wait_for_load_finished();
    positions.clear();
    entryBlocks.clear();
    adoptedEntries.clear();
    clear_new_exp();
}

bool ExperienceData::save(const std::string& name, bool saveAll, bool noWait) {
    if (!noWait) wait_for_load_finished();

    if (!has_new_exp() && (!saveAll || positions.empty())) return true;

    if (!may_write(name)) {
        say("Experience file " + bracketed(name) +
            " did not load as an experience file and is not written");
        return false;
    }

    return _save(name, saveAll);
}

bool ExperienceData::_save(const std::string& name, bool saveAll) {
    const std::string path = Utility::map_path(name);
    return saveAll ? rebuild(path, name, true) : append_new(path, name);
}

bool ExperienceData::upgrade(const std::string& path, const std::string& name) {
    say("Upgrading experience file (" + name + ") from version (1) to version (2)");
    // The file is rewritten from memory: only from a store that loaded it and nothing else,
    // or it would take in other records or lose its own.
    {
        std::lock_guard<std::mutex> lock(statesMutex);
        if (fileStates.size() != 1 || fileStates.begin()->first != path ||
            fileStates.begin()->second != FileState::Loaded) {
            say("Experience file " + bracketed(name) +
                " is not upgraded: this store does not hold it alone");
            return false;
        }
    }
    return rebuild(path, name, false);
}

bool ExperienceData::append_new(const std::string& path, const std::string& name) {
    // The old version takes no appended records.
    if (file_version(path) == 1 && !upgrade(path, name)) return false;

    std::vector<ExpEntry> records;
    size_t pvWritten = 0;
    for (const auto& e : newPvEntries)
        if (e->depth >= MinSavedDepth) records.push_back(*e), ++pvWritten;
    for (const auto& e : newMultiPvEntries)
        if (e->depth >= MinSavedDepth) records.push_back(*e);

    const AppendResult r = append_records(path, records);
    if (!r.ok) {
        say(std::string("Failed to save new ") + (r.recordsKept < pvWritten ? "PV" : "MultiPV") +
            " experience entry to experience file " + bracketed(name) + " (" + r.error + ")");

        // What could not be cut away is in the file: never write it a second time.
        auto dropWritten = [](auto& list, size_t& left) {
            auto it = list.begin();
            while (it != list.end() && left) {
                if ((*it)->depth >= MinSavedDepth) --left;
                it = list.erase(it);
            }
        };
        size_t left = r.recordsKept;
        dropWritten(newPvEntries, left);
        dropWritten(newMultiPvEntries, left);
        return false;
    }

    say("Saved " + std::to_string(newPvEntries.size()) + " PV and " +
        std::to_string(newMultiPvEntries.size()) + " MultiPV entries to experience file: " + name);
    clear_new_exp();
    return true;
}

bool ExperienceData::rebuild(const std::string& path, const std::string& name, bool withNew) {
    // New results join the store for good; the lists no longer own them.
    if (withNew)
        for (auto* list : {&newPvEntries, &newMultiPvEntries}) {
            for (auto& e : *list)
                if (link_entry(e.get())) adoptedEntries.push_back(std::move(e));
            list->clear();
        }

    FileRebuilder writer(path);
    if (!writer.open()) {
        say("Failed to open experience file " + bracketed(name) + " for writing (" +
            writer.error() + ")");
        return false;
    }

    size_t positionCount = 0, moveCount = 0;
    std::vector<ExpEntry> chain;
    for (const auto& kv : positions) {
        ++positionCount;
        chain.clear();
        for (const ExpEntryEx* e = kv.second; e; e = e->next) chain.push_back(*e);
        scale_counts(chain);

        for (const ExpEntry& e : chain)
            if (e.depth >= MinSavedDepth) {
                if (!writer.write(e)) {
                    say("Failed to save experience entry to experience file " + bracketed(name) +
                        " (" + writer.error() + ")");
                    return false;
                }
                ++moveCount;
            }
    }

    const bool committed = writer.commit();
    for (const std::string& w : writer.warnings()) say(w);
    if (!committed) {
        if (writer.backup_failed())
            say(writer.error());
        else
            say("Failed to save experience entry to experience file " + bracketed(name) + " (" +
                writer.error() + ")");
        return false;
    }

    set_state(path, FileState::Loaded);
    say("Saved " + std::to_string(positionCount) + " position(s) and " + std::to_string(moveCount) +
        " moves to experience file: " + name);
    return true;
}

} // namespace Halvane::Experience