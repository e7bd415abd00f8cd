#ifndef HALVANE_TOOLS_COMMON_FD_IO_H
#define HALVANE_TOOLS_COMMON_FD_IO_H

// Small helpers for the pipes the tools talk through.

#include <string>

namespace Halvane::Common {

// Writes all of the text, retrying after interrupts; false once the reader has gone.
bool write_all(int fd, const std::string& text);

// Closes the descriptor if it is open and marks it closed (-1).
void close_fd(int& fd);

// A reader that has gone must show up as a failed write, not end the program.
void ignore_sigpipe();

} // namespace Halvane::Common

#endif // HALVANE_TOOLS_COMMON_FD_IO_H
