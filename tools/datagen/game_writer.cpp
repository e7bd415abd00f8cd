/*
 * Opens the output and sends complete lines to one descriptor, which is either the file itself or
 * the write end of a pipe into an xz process that has the file as its standard output. Writing is
 * the same in both cases; opening and closing differ. The order is open, then write_line as often
 * as needed, then close, which also reports xz's exit status. The destructor closes too but drops
 * the reason, so a caller that wants to know has to call close itself.
 */
#include "tools/datagen/game_writer.h"

#include "tools/common/fd_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Halvane::Datagen {

namespace {

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

GameWriter::~GameWriter() {
    std::string ignored;
    close(ignored);
}

bool GameWriter::open(const std::string& path, bool overwrite, std::string& error) {
    path_ = path;
    // O_EXCL makes the check for an existing file and its creation one step, so no other process
    // can slip in between.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
    const int file = ::open(path.c_str(), flags, 0644);
    if (file < 0) {
        error = errno == EEXIST ? path + " exists; remove it or pass --force"
                                : "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!ends_with(path, ".xz")) {
        fd_ = file;
        return true;
    }

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        ::close(file);
        return false;
    }
    // xz gets the file as its output and runs in its own process group, so that an interrupt
    // at the terminal leaves it to finish the stream when its input ends.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, file, STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    char* argv[] = {const_cast<char*>("xz"), const_cast<char*>("-c"), const_cast<char*>("-T1"),
                    nullptr};
    const int rc = posix_spawnp(&xz_, "xz", &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipeFds[0]);
    ::close(file);
    if (rc != 0) {
        ::close(pipeFds[1]);
        xz_ = -1;
        error = std::string("cannot start xz: ") + std::strerror(rc);
        return false;
    }
    fd_ = pipeFds[1];
    return true;
}

bool GameWriter::write_line(const std::string& line) { return Common::write_all(fd_, line + "\n"); }

// Clearing xz_ keeps a later close in this process from waiting for an xz that is the parent's
// child.
void GameWriter::close_in_child() {
    Common::close_fd(fd_);
    xz_ = -1;
}

bool GameWriter::close(std::string& error) {
    bool ok = true;
    if (fd_ >= 0 && ::close(fd_) != 0) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        ok = false;
    }
    fd_ = -1;
    // The wait must come after the pipe is closed: xz ends when its input does, so the other order
    // would hang. With both members reset, a second close does nothing and returns true.
    if (xz_ > 0) {
        int status = 0;
        while (::waitpid(xz_, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            error = "xz failed writing " + path_;
            ok = false;
        }
        xz_ = -1;
    }
    return ok;
}

} // namespace Halvane::Datagen
