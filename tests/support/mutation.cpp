/*
 * Damages seed texts with random edits and joins the results into one text. One generator feeds
 * every choice through pick, so the order of calls decides the outcome.
 */
#include "support/mutation.h"

#include <random>
#include <utility>

namespace Halvane::TestSupport {

std::string mutated(std::string t, int edits, const std::string& alphabet,
                    const std::function<size_t(size_t)>& pick) {
    // Stops early once the text is empty, since pick(0) has no valid answer.
    for (int e = 0; e < edits && !t.empty(); ++e) {
        const size_t at = pick(t.size());
        switch (pick(5)) {
        case 0: t[at] = alphabet[pick(alphabet.size())]; break;
        // erase() and substr() cut a length that runs past the end, so only the start must be in
        // range.
        case 1: t.erase(at, 1 + pick(8)); break;
        case 2: t.insert(at, t.substr(pick(t.size()), 1 + pick(12))); break;
        case 3: std::swap(t[at], t[pick(t.size())]); break;
        default: t.insert(at, 1, alphabet[pick(alphabet.size())]); break;
        }
    }
    return t;
}

std::string mutated_collection(const std::vector<std::string>& seeds, int count, int maxEdits,
                               const std::string& alphabet, uint32_t seed,
                               const std::string& separator) {
    std::mt19937 rng(seed);
    // The remainder needs n above zero, so seeds, alphabet and maxEdits must not be empty or zero.
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    std::string text;
    for (int i = 0; i < count; ++i) {
        const std::string& chosen = seeds[pick(seeds.size())];
        text += mutated(chosen, 1 + int(pick(size_t(maxEdits))), alphabet, pick) + separator;
    }
    return text;
}

} // namespace Halvane::TestSupport
