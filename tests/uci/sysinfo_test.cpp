/*
 * Checks the machine description that is read from files under /proc and /sys. The tests write a
 * small copy of those files into a scratch folder, pass its path to read_files as the root, and
 * compare the resulting texts. Single files are then removed or damaged to show that a failure
 * stays within the fields that depend on it and gives "N/A". One test reads the running system
 * instead, where just the form of the values can be checked.
 */
#include "uci/sysinfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

using namespace Halvane::SysInfo;
using Halvane::TestSupport::ScratchFolder;

namespace {

using Files = std::map<std::string, std::string>;

// Four threads on two cores, two NUMA nodes.
const Files Machine = {
    {"proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t:   Intel(R)  "
                     "Core(TM) i7   CPU @ 3.00GHz  \nflags\t\t: fpu\n\nprocessor\t: 1\n"},
    {"proc/meminfo", "MemTotal:       16777216 kB\nMemFree:         1000 kB\n"},
    {"sys/devices/system/node/online", "0-1\n"},
    {"sys/devices/system/cpu/online", "0-3\n"},
    {"sys/devices/system/cpu/cpu0/topology/core_cpus_list", "0,2\n"},
    {"sys/devices/system/cpu/cpu1/topology/core_cpus_list", "1,3\n"},
    {"sys/devices/system/cpu/cpu2/topology/core_cpus_list", "0,2\n"},
    {"sys/devices/system/cpu/cpu3/topology/core_cpus_list", "1,3\n"},
    {"sys/devices/system/cpu/cpu0/cache/index0/level", "1\n"},
    {"sys/devices/system/cpu/cpu0/cache/index0/type", "Data\n"},
    {"sys/devices/system/cpu/cpu0/cache/index0/size", "48K\n"},
    {"sys/devices/system/cpu/cpu0/cache/index1/level", "1\n"},
    {"sys/devices/system/cpu/cpu0/cache/index1/type", "Instruction\n"},
    {"sys/devices/system/cpu/cpu0/cache/index1/size", "32K\n"},
    {"sys/devices/system/cpu/cpu0/cache/index2/level", "2\n"},
    {"sys/devices/system/cpu/cpu0/cache/index2/type", "Unified\n"},
    {"sys/devices/system/cpu/cpu0/cache/index2/size", "1280K\n"},
    {"sys/devices/system/cpu/cpu0/cache/index3/level", "3\n"},
    {"sys/devices/system/cpu/cpu0/cache/index3/type", "Unified\n"},
    {"sys/devices/system/cpu/cpu0/cache/index3/size", "32768K\n"},
};

// What Machine must give, in the field order of FileFacts. Runs of blanks in the model name shrink
// to one. The sibling lists "0,2" and "1,3" make two cores for four threads. The first cache level
// shows the 48K data cache, not the 32K instruction cache; 1280K / 1024 is 1.25 MB, and 16777216
// kB / 1024 / 1024 is 16 GB.
const FileFacts MachineFacts = {
    "Intel(R) Core(TM) i7 CPU @ 3.00GHz", "2", "2", "4", "Yes", "48 KB/1.25 MB/32 MB", "16 GB"};

// Creates missing folders and replaces files that exist, so it can also damage or restore a single
// file in a finished tree.
void write_tree(const std::string& root, const Files& files) {
    for (const auto& [name, text] : files) {
        const std::string path = root + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The temporary stream closes the file at the end of the statement, so the text is written
        // out before anyone reads it. Binary mode keeps odd bytes as they are.
        std::ofstream(path, std::ios::binary) << text;
    }
}

// Puts the facts in a fixed order as a vector, which googletest can compare and print. The
// expected lists below follow this order, with the memory at index 6.
std::vector<std::string> fields(const FileFacts& f) {
    return {f.cpuBrand, f.numaNodes, f.cores, f.threads, f.hyperThreading, f.caches, f.memory};
}

// Every field a value or "N/A", and the caches one part per level.
void expect_no_empty_field(const FileFacts& f, const std::string& what) {
    for (const std::string& v : fields(f)) {
        EXPECT_FALSE(v.empty()) << what;
        EXPECT_EQ(v.find('\n'), std::string::npos) << what << ": " << v;
    }
    // Three cache levels need two separators. With "N/A" parts there are more, five in
    // "N/A/N/A/N/A", hence a lower bound and not an exact count.
    int slashes = 0;
    for (size_t at = f.caches.find('/'); at != std::string::npos; at = f.caches.find('/', at + 1))
        ++slashes;
    // "N/A" holds a slash of its own.
    EXPECT_GE(slashes, 2) << what << ": " << f.caches;
}

} // namespace

TEST(SysInfo, ReadsAWholeMachine) {
    const ScratchFolder root;
    write_tree(root.path(), Machine);
    // The second argument asks for the processor brand.
    EXPECT_EQ(fields(read_files(root.path(), true)), fields(MachineFacts));
    // Without the brand, the processor list is not needed.
    EXPECT_EQ(read_files(root.path(), false).cpuBrand, "N/A");
}

TEST(SysInfo, EachMissingFileGivesNotAvailableForItsFieldOnly) {
    // Each case takes one file away from the full machine. The thread count comes from the list of
    // online processors, so it survives the loss of a topology file, while cores and
    // hyper-threading need the lists of all processors. A cache without a type still shows its
    // size.
    const struct {
        const char* file;
        std::vector<std::string> expected; // brand, NUMA, cores, threads, HT, caches, memory
    } cases[] = {
        {"proc/cpuinfo", {"N/A", "2", "2", "4", "Yes", "48 KB/1.25 MB/32 MB", "16 GB"}},
        {"proc/meminfo", {MachineFacts.cpuBrand, "2", "2", "4", "Yes", MachineFacts.caches, "N/A"}},
        {"sys/devices/system/node/online",
         {MachineFacts.cpuBrand, "N/A", "2", "4", "Yes", MachineFacts.caches, "16 GB"}},
        // Without the list of processors nothing is counted, and the first one's caches are
        // read as processor 0's.
        {"sys/devices/system/cpu/online",
         {MachineFacts.cpuBrand, "2", "N/A", "N/A", "N/A", MachineFacts.caches, "16 GB"}},
        {"sys/devices/system/cpu/cpu1/topology/core_cpus_list",
         {MachineFacts.cpuBrand, "2", "N/A", "4", "N/A", MachineFacts.caches, "16 GB"}},
        {"sys/devices/system/cpu/cpu0/cache/index3/size",
         {MachineFacts.cpuBrand, "2", "2", "4", "Yes", "48 KB/1.25 MB/N/A", "16 GB"}},
        {"sys/devices/system/cpu/cpu0/cache/index0/type",
         {MachineFacts.cpuBrand, "2", "2", "4", "Yes", "48 KB/1.25 MB/32 MB", "16 GB"}},
    };
    for (const auto& c : cases) {
        const ScratchFolder root;
        // Works on a copy, so Machine stays whole for the next case.
        Files files = Machine;
        files.erase(c.file);
        write_tree(root.path(), files);
        EXPECT_EQ(fields(read_files(root.path(), true)), c.expected) << c.file;
    }

    const ScratchFolder nothing;
    EXPECT_EQ(fields(read_files(nothing.path(), true)),
              std::vector<std::string>({"N/A", "N/A", "N/A", "N/A", "N/A", "N/A/N/A/N/A", "N/A"}));
    // A root folder that does not exist is treated like an empty one; index 6 is the memory.
    EXPECT_EQ(fields(read_files("/nonexistent/orvek", true))[6], "N/A");
}

// Renames the sibling lists to thread_siblings_list, which must serve when core_cpus_list is
// absent. Each list names just its own processor, so four threads make four cores and
// hyper-threading is "No".
TEST(SysInfo, OneThreadPerCoreAndTheOlderTopologyName) {
    const ScratchFolder root;
    Files files = Machine;
    for (int cpu = 0; cpu < 4; ++cpu) {
        const std::string dir = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        files.erase(dir + "core_cpus_list");
        files[dir + "thread_siblings_list"] = std::to_string(cpu) + "\n";
    }
    write_tree(root.path(), files);
    const FileFacts f = read_files(root.path(), true);
    EXPECT_EQ(f.cores, "4");
    EXPECT_EQ(f.threads, "4");
    EXPECT_EQ(f.hyperThreading, "No");
}

TEST(SysInfo, DamagedFilesNeverGiveAnEmptyFieldNorHang) {
    // Empty text, reversed and huge ranges, numbers too large for 64 bits, an unknown unit and raw
    // bytes. The string with a zero byte is given with its length, because it would otherwise end
    // at that byte.
    const std::vector<std::string> junk = {"",
                                           "\n",
                                           "-1",
                                           "3-1",
                                           "0-99999999999",
                                           "0-4294967296",
                                           "1,,2",
                                           "99999999999999999999999K",
                                           "18014398509481984G",
                                           "12Q",
                                           std::string("\0\x01\xff garbage", 12),
                                           "MemTotal:\nmodel name\t:\n"};
    // One tree serves the whole test. A single file is damaged at a time and gets its proper text
    // back before the next one, so a failure message names the file that caused it.
    const ScratchFolder root;
    write_tree(root.path(), Machine);
    for (const auto& [file, text] : Machine) {
        for (const std::string& bad : junk) {
            write_tree(root.path(), {{file, bad}});
            expect_no_empty_field(read_files(root.path(), true), file + " = " + bad);
        }
        write_tree(root.path(), {{file, text}});
    }

    // A FIFO where a file should be is not waited on.
    ::unlink(root.file("proc/meminfo").c_str());
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // plain open would hang the test. The regular file had to be removed first because mkfifo
    // fails on an existing name.
    ASSERT_EQ(::mkfifo(root.file("proc/meminfo").c_str(), 0644), 0);
    EXPECT_EQ(read_files(root.path(), true).memory, "N/A");
}

TEST(SysInfo, TheRunningSystemGivesAValueOrNotAvailable) {
    // With an empty root the paths start at "/", which is the real system.
    const FileFacts f = read_files("", true);
    expect_no_empty_field(f, "this machine");
    EXPECT_FALSE(os_info().empty());
    EXPECT_FALSE(processor_brand().empty());
#if defined(__linux__)
    EXPECT_EQ(os_info().rfind("Linux ", 0), 0u) << os_info();
    // Every Linux with /sys counts its processors.
    if (::access("/sys/devices/system/cpu/online", R_OK) == 0) {
        // std::stoi throws on "N/A", so the number is read only where the processor list is
        // readable.
        EXPECT_GE(std::stoi(f.threads), 1);
    }
#endif
}

// Parts are joined with single blanks and empty ones leave no blank behind; with nothing to join
// the text is "N/A".
TEST(SysInfo, OperatingSystemText) {
    EXPECT_EQ(os_text("Linux", "6.1.0-18-amd64", "x86_64"), "Linux 6.1.0-18-amd64 x86_64");
    EXPECT_EQ(os_text("", "", ""), "N/A");
    EXPECT_EQ(os_text("Linux", "", ""), "Linux");
}
