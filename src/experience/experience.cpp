#include "experience/experience.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "board/position.h"

namespace Halvane::Experience {

bool experienceEnabled = true;
ExperienceData* currentExperience = nullptr;
std::atomic<bool> learningPaused{false};
const ExperienceData* searchStore = nullptr;

namespace {

std::mutex settingsMutex;
Settings current;
std::atomic<bool> suspendedFlag{false};

} // namespace

Settings settings() {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return current;
}

void set_settings(const Settings& s) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    current = s;
}

void init() {
    const Settings s = settings();
    experienceEnabled = s.enabled;
    if (!s.enabled) {
        unload();
        return;
    }

    // Options applied one after another at start-up must not restart a load of the same file.
    if (currentExperience && currentExperience->file_name() == s.file &&
        (currentExperience->is_loading() || currentExperience->wait_for_load_finished()))
        return;

    unload();
    currentExperience = new ExperienceData();
    currentExperience->load(s.file, false);
}

void unload() {
    save();
    delete currentExperience;
    currentExperience = nullptr;
    searchStore = nullptr;
}

void save() {
    if (!currentExperience || !currentExperience->has_new_exp()) return;
    if (settings().readonly) return;
    currentExperience->save(currentExperience->file_name(), false);
}

void reload() {
    if (currentExperience && currentExperience->has_new_exp()) init();
}

void suspend(bool on) { suspendedFlag = on; }

bool suspended() { return suspendedFlag; }

void prepare_search() {
    searchStore = nullptr;
    if (!currentExperience) return;
    currentExperience->wait_for_load_finished();
    if (experienceEnabled && !suspended() && currentExperience->position_count())
        searchStore = currentExperience;
}

bool learning_active() {
    return currentExperience && !learningPaused && !suspended() && !settings().readonly &&
           currentExperience->may_write(currentExperience->file_name());
}

std::vector<BookCandidate> book_candidates(Halvane::Position& pos, int evalImportance) {
    std::vector<BookCandidate> candidates;
    if (!currentExperience || suspended()) return candidates;

    for (const ExpEntryEx* e = currentExperience->probe(pos.table_key()); e; e = e->next) {
        const auto [quality, draw] = e->quality(pos, evalImportance, currentExperience);
        if (quality > 0 && !draw) candidates.push_back({e, quality});
    }
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const BookCandidate& a, const BookCandidate& b) { return a.quality > b.quality; });
    return candidates;
}

} // namespace Halvane::Experience