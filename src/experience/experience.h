#ifndef HALVANE_EXPERIENCE_EXPERIENCE_H
#define HALVANE_EXPERIENCE_EXPERIENCE_H

// The engine's experience: the store of its experience file, what the console sets for it, and
// the few calls the search makes.

#include <atomic>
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

// A copy of the settings in force (safe from any thread).
Settings settings();
// Replaces the settings; loads, switches or releases the store when "enabled" or "file" changed.
void set_settings(const Settings& s);

extern bool experienceEnabled;
extern ExperienceData* currentExperience;
// Set once the decided game's results are saved, until a new game starts.
extern std::atomic<bool> learningPaused;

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

// While suspended (bench), searches neither read the store nor record results, so their node
// counts do not depend on the user's file.
void suspend(bool on);
bool suspended();

// The store the search may probe during this search: null when disabled, suspended or empty.
// Set by the main search thread before the other threads start.
extern const ExperienceData* searchStore;
// Waits for the load and sets searchStore; the main search thread calls it as a search starts.
void prepare_search();

inline const ExpEntryEx* probe(Key key) { return searchStore ? searchStore->probe(key) : nullptr; }

// Whether a finished search may record its result: a store whose file may be written, learning
// not paused nor suspended, not read-only.
bool learning_active();

struct BookCandidate {
    const ExpEntryEx* entry;
    int quality;
};
// The experience book's choices for `pos`: entries of positive quality that do not lead to a
// draw, best first (equal qualities in chain order).
std::vector<BookCandidate> book_candidates(Halvane::Position& pos, int evalImportance);

} // namespace Halvane::Experience
#endif // HALVANE_EXPERIENCE_EXPERIENCE_H
