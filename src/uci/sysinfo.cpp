/*
 * Collects facts about the operating system, processor, caches and memory and prints them as a
 * table. read_files takes its facts from the kernel's text files below a given root, so another
 * directory tree can stand in for the system's own. The parsers answer malformed or absent input
 * with an empty result or 0, which becomes "N/A" at the end, so one unknown fact does not hold
 * back the others. show_summary joins these facts with the system name from uname and the
 * processor's brand.
 */
#include "uci/sysinfo.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/utsname.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "util/sync_out.h"

namespace Halvane::SysInfo {

namespace {

const std::string NA = "N/A";

// The whole of a small system file; empty when it is missing or not a regular file. Never
// blocks: a FIFO in its place is refused.
std::string read_small_file(const std::string& path) {
    // Checked before each read, so the text may pass this limit by less than one buffer.
    constexpr size_t Limit = 1 << 20;
    // O_NONBLOCK keeps open itself from waiting for a FIFO's writer; the type is then checked on
    // the open descriptor, so it belongs to the very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "";
    std::string text;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[4096];
        // Reads until the end instead of trusting st_size, because files under /proc report a size
        // of 0.
        for (ssize_t n; text.size() < Limit && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, size_t(n));
    }
    ::close(fd);
    return text;
}

// Printable text with runs of blanks made one and no blank at either end.
std::string tidy(const std::string& s) {
    std::string out;
    for (const char c : s) {
        const bool blank = c == ' ' || c == '\t';
        // Control characters count as blanks, so the newline ending a system file goes too:
        // "48K\n" becomes "48K". Bytes above ASCII are caught whether char is signed (below 0x20)
        // or unsigned (above 0x7e).
        if (blank || c < 0x20 || c > 0x7e) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else
            out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string or_na(const std::string& s) { return s.empty() ? NA : s; }

// "0-3,8,10-11" as the numbers it names; empty when the text is not such a list.
std::vector<int> parse_cpu_list(const std::string& text) {
    // Bounds each number and the whole list, so that a text like "0-999999999" cannot fill the
    // memory.
    constexpr long MaxCpus = 1 << 16;
    std::vector<int> cpus;
    const std::string list = tidy(text);
    if (list.empty()) return cpus;
    std::istringstream in(list);
    for (std::string part; std::getline(in, part, ',');) {
        long first, last;
        char dash;
        std::istringstream p(part);
        if (!(p >> first) || first < 0 || first >= MaxCpus) return {};
        last = first;
        // When nothing follows the first number, reading the dash fails and the part stands for
        // that one number. Otherwise a dash and a last number not below the first must follow.
        if (p >> dash && (dash != '-' || !(p >> last) || last < first || last >= MaxCpus))
            return {};
        // Anything left over spoils the whole list, not just its part: in "0-3x" the "x" keeps the
        // stream from reaching its end.
        if (!(p >> std::ws).eof() || long(cpus.size()) + last - first >= MaxCpus) return {};
        for (long c = first; c <= last; ++c) cpus.push_back(int(c));
    }
    return cpus;
}

// "48 KB", "1.25 MB", "23.54 GB".
std::string size_text(uint64_t bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    int unit = 0;
    // 1310720 bytes are divided twice, to 1280 and then 1.25, and give "1.25 MB". The last unit is
    // TB, so larger values simply grow in it.
    double value = double(bytes);
    while (value >= 1024 && unit < 4) value /= 1024, ++unit;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    // The decimal point stops the removal of zeros: "100.00" becomes "100." and then "100",
    // keeping the zeros of the whole number.
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s + " " + units[unit];
}

// A size as sysfs and /proc write it: "48K", "32768K", "24678064 kB"; 0 when it is not one.
uint64_t parse_size(const std::string& text) {
    const std::string s = tidy(text);
    size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
    // At most 15 digits always fit 64 bits, so std::stoull cannot throw for range.
    if (digits == 0 || digits > 15) return 0;
    const uint64_t n = std::stoull(s.substr(0, digits));
    std::string unit = tidy(s.substr(digits));
    for (char& c : unit) c = char(std::toupper(static_cast<unsigned char>(c)));
    const int shift = unit.empty() || unit == "B"   ? 0
                      : unit == "K" || unit == "KB" ? 10
                      : unit == "M" || unit == "MB" ? 20
                      : unit == "G" || unit == "GB" ? 30
                                                    : -1;
    // An unknown unit is tested first, so no negative shift is made. A size that would overflow
    // also gives 0. "48K" gives 48 << 10 = 49152.
    return shift < 0 || n > (UINT64_MAX >> shift) ? 0 : n << shift;
}

// The value of the first "key : value" line of /proc/cpuinfo or /proc/meminfo named `key`.
std::string field(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        // The whole key must match, so "cpu" does not find "cpu MHz". Only the first colon divides
        // the line; later ones stay in the value.
        if (colon != std::string::npos && tidy(line.substr(0, colon)) == key)
            return tidy(line.substr(colon + 1));
    }
    return "";
}

std::string brand_from_cpuinfo(const std::string& cpuinfo) {
    // x86 and most others name the model; older ARM kernels call it "Processor".
    for (const char* key : {"model name", "Processor", "cpu model", "cpu"}) {
        const std::string v = field(cpuinfo, key);
        // A key that is present but has no value does not end the search.
        if (!v.empty()) return v;
    }
    return "";
}

struct CpuCounts {
    int threads = 0, cores = 0; // 0: unknown
};

// With processors 0-3 online and lists "0,2" and "1,3", processor 0 covers 2 and processor 1
// covers 3, so two reads give 2 cores and 4 threads.
CpuCounts count_cpus(const std::string& cpuDir, const std::vector<int>& online) {
    CpuCounts counts;
    counts.threads = int(online.size());
    if (online.empty()) return counts;

    // One read per core, not per thread: the threads a core's list names are not read again.
    std::set<int> covered;
    int cores = 0;
    for (const int cpu : online) {
        if (covered.count(cpu)) continue;
        const std::string topology = cpuDir + "/cpu" + std::to_string(cpu) + "/topology/";
        std::string siblings = read_small_file(topology + "core_cpus_list");
        // Older kernels offer the same list only under this name.
        if (siblings.empty()) siblings = read_small_file(topology + "thread_siblings_list");
        const std::vector<int> same = parse_cpu_list(siblings);
        // The thread count is already set and stays valid; cores remains 0, for unknown.
        if (same.empty()) return counts; // a partial count would be wrong
        covered.insert(same.begin(), same.end());
        // Covers the processor even if its own list does not name it.
        covered.insert(cpu);
        ++cores;
    }
    counts.cores = cores;
    return counts;
}

// "48 KB/1 MB/32 MB": the level-1 data cache and the level-2 and level-3 caches of the first
// processor, each "N/A" when the system does not say.
std::string cache_text(const std::string& cpuDir, int cpu) {
    const std::string cacheDir = cpuDir + "/cpu" + std::to_string(cpu) + "/cache/index";
    // Indexed by cache level; entry 0 stays unused.
    uint64_t sizes[4] = {};
    // The kernel numbers the caches from 0 without gaps.
    for (int i = 0; i < 16; ++i) {
        const std::string index = cacheDir + std::to_string(i) + "/";
        const std::string level = tidy(read_small_file(index + "level"));
        if (level.empty()) break;
        const std::string type = tidy(read_small_file(index + "type"));
        const uint64_t size = parse_size(read_small_file(index + "size"));
        // Instruction caches are dropped so that level 1 means data. The level check also keeps
        // the index into sizes between 1 and 3.
        if (level.size() != 1 || level[0] < '1' || level[0] > '3' || type == "Instruction" || !size)
            continue;
        sizes[level[0] - '0'] = size;
    }
    std::string text;
    for (int level = 1; level <= 3; ++level)
        text += (level > 1 ? "/" : "") + (sizes[level] ? size_text(sizes[level]) : NA);
    return text;
}

#if defined(__x86_64__) || defined(__i386__)
std::string cpuid_brand() {
    // The brand text is spread over three extended CPUID leaves, 0x80000002 to 0x80000004, so the
    // last of them must be supported.
    if (__get_cpuid_max(0x80000000, nullptr) < 0x80000004) return "";
    unsigned regs[12];
    for (unsigned i = 0; i < 3; ++i)
        __get_cpuid(0x80000002 + i, &regs[4 * i], &regs[4 * i + 1], &regs[4 * i + 2],
                    &regs[4 * i + 3]);
    // The three leaves give 48 bytes, which may all be in use; the extra zero byte ends the string
    // in any case.
    char brand[sizeof regs + 1] = {};
    std::memcpy(brand, regs, sizeof regs);
    return tidy(brand);
}
#else
std::string cpuid_brand() { return ""; }
#endif

} // namespace

FileFacts read_files(const std::string& root, bool withCpuBrand) {
    FileFacts f;
    const std::string cpuDir = root + "/sys/devices/system/cpu";

    f.cpuBrand =
        withCpuBrand ? or_na(brand_from_cpuinfo(read_small_file(root + "/proc/cpuinfo"))) : NA;

    const std::vector<int> nodes =
        parse_cpu_list(read_small_file(root + "/sys/devices/system/node/online"));
    f.numaNodes = nodes.empty() ? NA : std::to_string(nodes.size());

    const std::vector<int> online = parse_cpu_list(read_small_file(cpuDir + "/online"));
    const CpuCounts counts = count_cpus(cpuDir, online);
    f.threads = counts.threads ? std::to_string(counts.threads) : NA;
    f.cores = counts.cores ? std::to_string(counts.cores) : NA;
    // More threads than cores means "Yes", such as 8 on 4. With the cores unknown the answer is
    // "N/A" rather than a false "No".
    f.hyperThreading = counts.cores ? (counts.threads > counts.cores ? "Yes" : "No") : NA;

    // Processor 0 may be offline, so the first one online is asked; 0 is only the fallback when
    // the list is unknown.
    f.caches = cache_text(cpuDir, online.empty() ? 0 : online.front());

    const uint64_t memory = parse_size(field(read_small_file(root + "/proc/meminfo"), "MemTotal"));
    f.memory = memory ? size_text(memory) : NA;
    return f;
}

std::string os_text(const std::string& system, const std::string& release,
                    const std::string& machine) {
    return or_na(tidy(system + " " + release + " " + machine));
}

std::string os_info() {
#if defined(__unix__) || defined(__APPLE__)
    struct utsname u;
    if (::uname(&u) == 0) return os_text(u.sysname, u.release, u.machine);
#endif
    return NA;
}

// CPUID is asked first; /proc/cpuinfo is read only when that gives nothing, as on processors other
// than x86.
std::string processor_brand() {
    const std::string brand = cpuid_brand();
    return or_na(brand.empty() ? brand_from_cpuinfo(read_small_file("/proc/cpuinfo")) : brand);
}

void show_summary() {
    // The brand is left out here because processor_brand supplies it below, which saves reading
    // /proc/cpuinfo when CPUID answers.
    const FileFacts f = read_files("", false);
    sync_cout << "Operating System (OS) : " << os_info() << "\n"
              << "CPU Brand             : " << processor_brand() << "\n"
              << "NUMA Nodes            : " << f.numaNodes << "\n"
              << "Cores                 : " << f.cores << "\n"
              << "Threads               : " << f.threads << "\n"
              << "Hyper-Threading       : " << f.hyperThreading << "\n"
              << "L1/L2/L3 cache size   : " << f.caches << "\n"
              << "Memory installed (RAM): " << f.memory << "\n"
              << sync_endl;
}

} // namespace Halvane::SysInfo
