#ifndef HALVANE_TESTS_SUPPORT_SCRATCH_DIR_H
#define HALVANE_TESTS_SUPPORT_SCRATCH_DIR_H

#include <string>

namespace Halvane::TestSupport {

// A folder of this test process under the system's temporary folder, made on first use and
// removed with everything in it when the process ends, so runs leave nothing behind.
const std::string& scratch_dir();

// A fresh empty folder of its own inside scratch_dir(), removed with its files when destroyed.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& path() const { return dir; }
    std::string file(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

// The whole text of a file; empty when it cannot be read.
std::string file_text(const std::string& path);

} // namespace Halvane::TestSupport

#endif // HALVANE_TESTS_SUPPORT_SCRATCH_DIR_H
