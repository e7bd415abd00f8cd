#ifndef HALVANE_TESTS_SUPPORT_SMALL_FS_H
#define HALVANE_TESTS_SUPPORT_SMALL_FS_H

// A file system of its own for one test: small enough to fill up, and able to turn read-only
// (which a directory's permission bits cannot do for root). Mounting needs the right to mount;
// where that is missing, available() is false and the test should skip.

#include <cstddef>
#include <string>

namespace Halvane::TestSupport {

class SmallFileSystem {
public:
    explicit SmallFileSystem(size_t bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool available() const { return mounted; }
    const std::string& path() const { return dir; }
    std::string file(const std::string& name) const { return dir + "/" + name; }

    bool make_read_only();
    bool make_writable();

private:
    std::string dir;
    size_t size;
    bool mounted = false;
};

} // namespace Halvane::TestSupport

#endif // HALVANE_TESTS_SUPPORT_SMALL_FS_H
