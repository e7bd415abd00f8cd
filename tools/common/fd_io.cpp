/*
 * Writes whole strings to a descriptor, closes descriptors and turns SIGPIPE off for the process,
 * so that a vanished reader is reported by write() instead.
 */
#include "tools/common/fd_io.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <unistd.h>

namespace Halvane::Common {

bool write_all(int fd, const std::string& text) {
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A pipe may take only part of the text; the next round continues behind it.
        done += size_t(n);
    }
    return true;
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

} // namespace Halvane::Common
