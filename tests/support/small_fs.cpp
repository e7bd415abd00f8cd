/*
 * Mounts a size-limited tmpfs on a new scratch folder and switches it between read-only and
 * writable by remounting. mounted records whether the mount worked, and the later calls depend on
 * it.
 */
#include "support/small_fs.h"

#include <atomic>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/scratch_dir.h"

namespace Halvane::TestSupport {

namespace {

// For 4096 bytes this gives "size=4096,mode=0755"; remounts pass it again to keep the same limit.
std::string options(size_t bytes) { return "size=" + std::to_string(bytes) + ",mode=0755"; }

} // namespace

SmallFileSystem::SmallFileSystem(size_t bytes) : size(bytes) {
    static std::atomic<int> counter{0};
    dir = scratch_dir() + "/small_fs_" + std::to_string(counter++);
    if (::mkdir(dir.c_str(), 0755) != 0) return;
    mounted = ::mount("orvek_test", dir.c_str(), "tmpfs", 0, options(size).c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
    // A lazy unmount works even while files are open, and must come before rmdir(), which fails on
    // a mount point.
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
    ::rmdir(dir.c_str());
}

bool SmallFileSystem::make_read_only() {
    return mounted && ::mount("orvek_test", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                              options(size).c_str()) == 0;
}

bool SmallFileSystem::make_writable() {
    return mounted &&
           ::mount("orvek_test", dir.c_str(), "tmpfs", MS_REMOUNT, options(size).c_str()) == 0;
}

} // namespace Halvane::TestSupport
