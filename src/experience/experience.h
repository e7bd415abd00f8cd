#ifndef HALVANE_EXPERIENCE_EXPERIENCE_H
#define HALVANE_EXPERIENCE_EXPERIENCE_H

// The engine's experience: the store of its experience file, what the console sets for it, and
// the few calls the search makes.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "board/types.h"
#include "experience/store.h"

namespace Halvane::Experience {

// The experience options, pushed by the console whenever one changes.
struct Settings {
    bool enabled = true;
    std::string file = "Orvek.exp";
    bool readonly = false;
    bool book = false;
    bool bookBestMove = true;
    int evalImportance = 5; // 0 to 10
    int bookMaxMoves = 16;  // 1 to 100
};

struct BookCandidate {
    const ExpEntryEx* entry;
    int quality;
};

// One engine's experience: the store of its file, the settings its options push, and what the
// search asks of it. Every engine has its own; the store's file should be one engine's alone.
class EngineExperience {
public:
    EngineExperience() = default;
    // Saves the new results.
    ~EngineExperience() { unload(); }
    EngineExperience(const EngineExperience&) = delete;
    EngineExperience& operator=(const EngineExperience&) = delete;

    // A copy of the settings in force (safe from any thread).
    Settings settings() const;
    // Replaces the settings; init() applies "enabled" and "file".
    void set_settings(const Settings& s);

    // Applies "enabled" and "file": keeps a store that loads or loaded the same file, otherwise
    // saves and replaces it.
    void init();
    // Saves the new results and releases the store.
    void unload();
    // Appends the new results to the file, unless read-only.
    void save();
    // At a new game: a store whose file had failed to load (it may not exist yet) saves its new
    // results and loads again.
    void reload();

    // The store, null when disabled; a reader waits for its load first.
    ExperienceData* store() const { return data.get(); }
    // Waits until the store, if any, is loaded.
    void wait_for_load() const;

    // While suspended (bench), searches neither read the store nor record results, so their
    // node counts do not depend on the user's file.
    void suspend(bool on) { suspendedFlag = on; }
    bool suspended() const { return suspendedFlag; }

    // Waits for the load and chooses the store the search may probe: null when disabled,
    // suspended or empty. The main search thread calls it as a search starts, before the other
    // threads start.
    void prepare_search();
    const ExperienceData* search_store() const { return searchStore; }

    // Whether a finished search may record its result: a store whose file may be written,
    // learning not paused nor suspended, not read-only.
    bool learning_active() const;

    // The experience book's choices for `pos`: entries of positive quality that do not lead to
    // a draw, best first (equal qualities in chain order).
    std::vector<BookCandidate> book_candidates(Halvane::Position& pos, int evalImportance) const;

    // Set once the decided game's results are saved, until a new game starts.
    std::atomic<bool> learningPaused{false};

private:
    mutable std::mutex settingsMutex;
    Settings current;
    bool enabled = true;
    std::unique_ptr<ExperienceData> data;
    const ExperienceData* searchStore = nullptr;
    std::atomic<bool> suspendedFlag{false};
};

} // namespace Halvane::Experience
#endif // HALVANE_EXPERIENCE_EXPERIENCE_H
