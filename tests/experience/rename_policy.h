#ifndef HALVANE_TESTS_EXPERIENCE_RENAME_POLICY_H
#define HALVANE_TESTS_EXPERIENCE_RENAME_POLICY_H

// This test binary's rename(): the one the engine's file code calls. By default it renames as
// usual; a test can make it behave like file systems where a rename never replaces an existing
// name, or make it fail for files it would move into place.

#include <string>

namespace ExpTest {

enum class RenameRule {
    Normal,
    NoReplace,       // fails with EEXIST when the new name exists
    FailFromPattern, // fails with EIO when the old name contains the pattern
};

// Sets the rule for the rest of the scope.
class RenamePolicy {
public:
    explicit RenamePolicy(RenameRule rule, std::string pattern = "");
    ~RenamePolicy();
    RenamePolicy(const RenamePolicy&) = delete;
    RenamePolicy& operator=(const RenamePolicy&) = delete;
};

} // namespace ExpTest

#endif // HALVANE_TESTS_EXPERIENCE_RENAME_POLICY_H
