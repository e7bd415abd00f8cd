#ifndef HALVANE_TESTS_SUPPORT_MUTATION_H
#define HALVANE_TESTS_SUPPORT_MUTATION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Halvane::TestSupport {

// Damage of the kind fuzzing wants, `edits` times: a byte replaced by one of `alphabet`, a run
// dropped, a piece of the text doubled elsewhere, two bytes swapped, or a byte inserted.
// pick(n) gives a number below n.
std::string mutated(std::string text, int edits, const std::string& alphabet,
                    const std::function<size_t(size_t)>& pick);

// `count` texts, each one of `seeds` (chosen at random) with 1 to `maxEdits` edits of
// mutated(), each followed by `separator`. The same seed gives the same collection.
std::string mutated_collection(const std::vector<std::string>& seeds, int count, int maxEdits,
                               const std::string& alphabet, uint32_t seed,
                               const std::string& separator);

} // namespace Halvane::TestSupport

#endif // HALVANE_TESTS_SUPPORT_MUTATION_H
