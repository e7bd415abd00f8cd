#ifndef HALVANE_UCI_SYSINFO_H
#define HALVANE_UCI_SYSINFO_H

// The machine summary printed at start-up: what the system tells about itself (on Linux uname,
// the processor's brand string, /proc and /sys), "N/A" for whatever it does not.

#include <string>

namespace Halvane::SysInfo {

// What the system files say, read below `root`: "" is the running system, tests give a folder
// of fixture files. Every field holds a value or "N/A", never nothing.
struct FileFacts {
    std::string cpuBrand, numaNodes, cores, threads, hyperThreading, caches, memory;
};
// `withCpuBrand` false leaves cpuBrand "N/A" without reading the processor list.
FileFacts read_files(const std::string& root, bool withCpuBrand);

// "Linux 6.1.0-18-amd64 x86_64" from the three parts of uname; "N/A" when all are empty.
std::string os_text(const std::string& system, const std::string& release,
                    const std::string& machine);

std::string os_info();
std::string processor_brand();
void show_summary();

} // namespace Halvane::SysInfo

#endif // HALVANE_UCI_SYSINFO_H
