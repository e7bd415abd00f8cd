#ifndef HALVANE_UCI_MISC_H
#define HALVANE_UCI_MISC_H

// Identification, the console output lock and small text helpers.

#include <cstdint>
#include <iostream>
#include <string>

namespace Halvane {

// Written to a stream, IO_LOCK takes the console lock and IO_UNLOCK releases it, so one message
// from the command loop or a search thread always leaves as a whole.
enum SyncCout { IO_LOCK, IO_UNLOCK };
std::ostream& operator<<(std::ostream&, SyncCout);

#define sync_cout std::cout << IO_LOCK
#define sync_endl std::endl << IO_UNLOCK

// Ends the process with the status once everything written is out, without the exit handlers:
// they destroy the thread pool and the console's records while other threads may still use them.
// No line is written after the call starts. The caller must not hold the console lock.
[[noreturn]] void exit_now(int status);

// "Orvek AI 2.00 ..." with the author; the long form adds the build description and date.
std::string engine_info(bool to_uci = false);
std::string compiler_info();
void show_logo();

// Human-readable size: "1023 B", "1.00KB", "1.46MB", "2.00GB".
std::string format_bytes(uint64_t bytes, int decimals = 2);

namespace SysInfo {
std::string os_info();
std::string processor_brand();
// The hardware summary printed at start-up.
void show_summary();
} // namespace SysInfo

} // namespace Halvane

#endif // HALVANE_UCI_MISC_H
