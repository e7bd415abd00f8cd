#include "experience/rename_policy.h"

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <stdio.h>

namespace {

std::mutex policyMutex;
ExpTest::RenameRule currentRule = ExpTest::RenameRule::Normal;
std::string failPattern;

} // namespace

namespace ExpTest {

RenamePolicy::RenamePolicy(RenameRule rule, std::string pattern) {
    std::lock_guard<std::mutex> lock(policyMutex);
    currentRule = rule;
    failPattern = std::move(pattern);
}

RenamePolicy::~RenamePolicy() {
    std::lock_guard<std::mutex> lock(policyMutex);
    currentRule = RenameRule::Normal;
    failPattern.clear();
}

} // namespace ExpTest

// Defined in the test binary, it takes the place of the C library's for the engine code linked
// into it.
extern "C" int rename(const char* from, const char* to) noexcept {
    ExpTest::RenameRule rule;
    std::string pattern;
    {
        std::lock_guard<std::mutex> lock(policyMutex);
        rule = currentRule;
        pattern = failPattern;
    }
    if (rule == ExpTest::RenameRule::FailFromPattern &&
        std::string(from).find(pattern) != std::string::npos) {
        errno = EIO;
        return -1;
    }
    return renameat2(AT_FDCWD, from, AT_FDCWD, to,
                     rule == ExpTest::RenameRule::NoReplace ? RENAME_NOREPLACE : 0);
}
