/*
 * Ties the engine's options to one experience store and hands the search a pointer to it.
 * set_settings() only stores the values; init() must follow for a new file or enabled flag to take
 * effect. prepare_search() waits for the load and sets searchStore, which unload() clears, so it
 * has to run again after the store is replaced.
 */
#include "experience/experience.h"

#include <algorithm>

#include "board/position.h"

namespace Halvane::Experience {

Settings EngineExperience::settings() const {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return current;
}

void EngineExperience::set_settings(const Settings& s) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    current = s;
}

void EngineExperience::init() {
    const Settings s = settings();
    enabled = s.enabled;
    if (!s.enabled) {
        unload();
        return;
    }

    // Options applied one after another at start-up must not restart a load of the same file.
    if (data && data->file_name() == s.file &&
        (data->is_loading() || data->wait_for_load_finished()))
        return;

    unload();
    data = std::make_unique<ExperienceData>();
    data->load(s.file, false);
}

void EngineExperience::unload() {
    // Saving comes first, since the new results live in the store that reset() destroys.
    save();
    data.reset();
    searchStore = nullptr;
}

void EngineExperience::save() {
    if (!data || !data->has_new_exp()) return;
    if (settings().readonly) return;
    data->save(data->file_name(), false);
}

void EngineExperience::reload() {
    // init() keeps a store that loaded its file, so only one whose load failed is saved and
    // replaced here.
    if (data && data->has_new_exp()) init();
}

void EngineExperience::wait_for_load() const {
    if (data) data->wait_for_load_finished();
}

void EngineExperience::prepare_search() {
    // Cleared first, so that each early way out leaves the search without a store.
    searchStore = nullptr;
    if (!data) return;
    data->wait_for_load_finished();
    if (enabled && !suspended() && data->position_count()) searchStore = data.get();
}

bool EngineExperience::learning_active() const {
    return data && !learningPaused && !suspended() && !settings().readonly &&
           data->may_write(data->file_name());
}

std::vector<BookCandidate> EngineExperience::book_candidates(Halvane::Position& pos,
                                                             int evalImportance) const {
    std::vector<BookCandidate> candidates;
    if (!data || suspended()) return candidates;

    for (const ExpEntryEx* e = data->probe(pos.table_key()); e; e = e->next) {
        const auto [quality, draw] = e->quality(pos, evalImportance, data.get());
        // The candidate points into the store's own chain, so it must not be used after the store
        // is unloaded.
        if (quality > 0 && !draw) candidates.push_back({e, quality});
    }
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const BookCandidate& a, const BookCandidate& b) { return a.quality > b.quality; });
    return candidates;
}

} // namespace Halvane::Experience
