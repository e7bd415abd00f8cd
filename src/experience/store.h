#ifndef HALVANE_EXPERIENCE_STORE_H
#define HALVANE_EXPERIENCE_STORE_H

// The contents of experience files in memory, by position key, and the results of this run's
// searches waiting to be appended. Each engine keeps one (in its EngineExperience); the
// maintenance commands make private ones to rebuild files.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sparsehash/dense_hash_map>

#include "board/types.h"
#include "experience/entry.h"

namespace Halvane::Experience {

using Halvane::Depth;
using Halvane::Move;
using Halvane::Value;

struct KeyHasher {
    size_t operator()(Key k) const { return size_t(uint32_t(k)); }
};

// Each position's chain of entries, by key.
using PositionMap = google::dense_hash_map<Key, ExpEntryEx*, KeyHasher>;

// What the last load learnt about a file, and so whether it may be written.
enum class FileState {
    Unknown,    // never loaded by this store
    Absent,     // no such file: a save creates it
    Empty,      // zero bytes: a save gives it a signature
    Loaded,     // an experience file, every whole record read
    Foreign,    // there, but not an experience file: never written
    Unreadable, // there, but it could not be opened or held in memory: never written
    Damaged     // a record could not be read: never written
};

class ExperienceData {
public:
    ExperienceData();
    ~ExperienceData();
    ExperienceData(const ExperienceData&) = delete;
    ExperienceData& operator=(const ExperienceData&) = delete;

    // Starts loading a file on a background thread, adding to what the store holds. With
    // `wait`, returns the load's result, otherwise true at once.
    bool load(const std::string& fileName, bool wait);
    // Blocks until no load runs; the last load's result.
    bool wait_for_load_finished();
    bool is_loading();
    // The body of a load, on the calling thread, from a stream positioned anywhere whose size
    // is `fileSize`; `fileName` names the file for messages and later saves. Only while no
    // background load runs.
    bool load_stream(std::istream& in, uint64_t fileSize, const std::string& fileName);

    // Writes to a file with backup handling: appends the new results (saveAll false) or
    // rebuilds the file from the whole store (true). A rebuild writes a new file beside the old
    // one and swaps them only once it is complete, keeping the old one as name + ".bak". Prints
    // what it did; false, with the file unchanged, when anything failed or the file must not be
    // written. An append to an old-version file first rewrites it in the current version from
    // this store (which must hold that file alone), keeping the original as the backup.
    // `noWait` is for a save from the loader thread.
    bool save(const std::string& fileName, bool saveAll, bool noWait = false);

    // Puts a store-owned entry into its chain. False when it was merged into an entry with the
    // same move (the entry is then not part of the store).
    bool link_entry(ExpEntryEx* entry);
    // Copies a record into the store and links it; false when it merged into an existing one.
    bool add_entry(const ExpEntry& e);

    // Results of this run's searches, kept apart until the next save.
    void add_pv_experience(Key key, Move move, Value value, Depth depth);
    void add_multipv_experience(Key key, Move move, Value value, Depth depth);
    bool has_new_exp() const { return !newPvEntries.empty() || !newMultiPvEntries.empty(); }
    void clear_new_exp();

    // Stops a running load and forgets everything.
    void clear();

    // Head of the chain of `key`, best entry first; null when the store knows nothing of it.
    // Only valid once the load has finished.
    const ExpEntryEx* probe(Key key) const {
        auto it = positions.find(key);
        return it == positions.end() ? nullptr : it->second;
    }
    // The best entry of a chain: the head, unless a later one ranks strictly above it.
    static const ExpEntryEx* best_of(const ExpEntryEx* head);

    size_t position_count() const { return positions.size(); }
    // Calls f(key, head) for every position, in the map's bucket order.
    template <typename F>
    void for_each_chain(F&& f) const {
        for (const auto& kv : positions) f(kv.first, static_cast<const ExpEntryEx*>(kv.second));
    }

    const std::string& file_name() const { return fileName; }
    // What the last load found for this file name (mapped as the loader maps it).
    FileState file_state(const std::string& fileName) const;
    bool may_write(const std::string& fileName) const;

private:
    bool _load(const std::string& fileName, const std::string& path);
    bool load_stream(std::istream& in, uint64_t fileSize, const std::string& fileName,
                     const std::string& path);
    bool _save(const std::string& fileName, bool saveAll);
    bool append_new(const std::string& path, const std::string& fileName);
    // `withNew`: the new results join the store and the file; otherwise they stay apart.
    bool rebuild(const std::string& path, const std::string& fileName, bool withNew);
    bool upgrade(const std::string& path, const std::string& fileName);
    void set_state(const std::string& path, FileState s);

    struct LinkCounts {
        uint64_t duplicates = 0, invalid = 0;
    };
    LinkCounts link_block(ExpEntryEx* block, uint64_t count);

    std::string fileName;
    std::vector<std::unique_ptr<ExpEntryEx[]>> entryBlocks;
    std::vector<std::unique_ptr<ExpEntryEx>> newPvEntries, newMultiPvEntries;
    // Single entries that became part of the store: new results linked by a rebuild, records
    // added one by one.
    std::vector<std::unique_ptr<ExpEntryEx>> adoptedEntries;
    PositionMap positions;
    std::map<std::string, FileState> fileStates;

    // The loader thread runs detached and shares this with the store, so that what it touches
    // after signalling the end of its load stays alive whoever destroys the store then.
    struct LoadState {
        std::mutex loadMutex;
        std::condition_variable loadDone;
        bool loading = false;
        bool loadSucceeded = false;
    };
    std::shared_ptr<LoadState> loadState = std::make_shared<LoadState>();
    std::atomic<bool> abortLoading{false};
    mutable std::mutex statesMutex;
};

} // namespace Halvane::Experience
#endif // HALVANE_EXPERIENCE_STORE_H
