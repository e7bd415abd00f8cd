#ifndef HALVANE_TOOLS_DATAGEN_GAME_WRITER_H
#define HALVANE_TOOLS_DATAGEN_GAME_WRITER_H

// The output file of the games, plain or compressed through an xz process.

#include <string>
#include <sys/types.h>

namespace Halvane::Datagen {

class GameWriter {
public:
    ~GameWriter();

    // Creates the file; refuses an existing one unless overwrite is set. A name ending in
    // ".xz" is written through "xz -c".
    bool open(const std::string& path, bool overwrite, std::string& error);
    // Writes the line and its line end at once, so a crash loses at most the running games.
    bool write_line(const std::string& line);
    // Flushes and closes; for xz, waits for it and checks that it succeeded.
    bool close(std::string& error);
    // In a forked child: lets go of the output without touching it.
    void close_in_child();

private:
    int fd_ = -1; // what the lines are written to: the file or xz's input
    pid_t xz_ = -1;
    std::string path_;
};

} // namespace Halvane::Datagen

#endif // HALVANE_TOOLS_DATAGEN_GAME_WRITER_H
