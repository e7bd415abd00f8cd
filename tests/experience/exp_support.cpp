/*
 * Builds experience files byte by byte for the tests and reads them back without going through the
 * store's own loader. A file is a version signature followed by encoded records, so v1_file() and
 * v2_file() differ only in the signature. Store output is collected by swapping the buffer of
 * std::cout, which load() also relies on. FileSizeLimit changes a limit of the whole process for
 * as long as the object lives.
 */
#include "experience/exp_support.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>

#include "board/types.h"
#include "experience/file.h"
#include "support/scratch_dir.h"

namespace ExpTest {

using namespace Halvane::Experience;

std::string fresh_dir() {
    static std::atomic<int> counter{0};
    const std::string dir =
        Halvane::TestSupport::scratch_dir() + "/exp_" + std::to_string(counter++);
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, the same as an empty file; exists()
    // tells them apart.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes can be read back as
    // soon as the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

ExpEntry entry(uint64_t key, int from, int to, int value, int depth, uint16_t count) {
    return {key,   uint32_t(Halvane::make_move(Halvane::Square(from), Halvane::Square(to))),
            value, depth,
            count, 0};
}

namespace {

std::string records_bytes(const std::vector<ExpEntry>& records) {
    std::string bytes;
    for (const ExpEntry& e : records) {
        char raw[RecordSize];
        encode(e, raw);
        bytes.append(raw, RecordSize);
    }
    return bytes;
}

} // namespace

std::string v2_file(const std::vector<ExpEntry>& records) {
    return std::string(SignatureV2, SignatureV2Length) + records_bytes(records);
}

std::string v1_file(const std::vector<ExpEntry>& records) {
    return std::string(SignatureV1, SignatureV1Length) + records_bytes(records);
}

std::vector<ExpEntry> records_of(const std::string& path) {
    const std::string bytes = read_bytes(path);
    std::vector<ExpEntry> records;
    // The signature is skipped unchecked. A file shorter than it gives no records, and a partial
    // record at the end is left out.
    for (size_t at = SignatureV2Length; at + RecordSize <= bytes.size(); at += RecordSize)
        records.push_back(decode(bytes.data() + at));
    return records;
}

std::string captured(const std::function<void()>& f) {
    std::ostringstream out;
    // The previous buffer is kept rather than assumed, so captures can nest: load() inside another
    // capture returns its own text and then restores the outer one.
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    f();
    std::cout.rdbuf(old);
    return out.str();
}

std::string load(ExperienceData& store, const std::string& path, bool* ok) {
    bool result = false;
    const std::string text = captured([&] { result = store.load(path, true); });
    if (ok) *ok = result;
    return text;
}

std::vector<ExpEntry> entries_of(const ExperienceData& store) {
    // The ordered map gives a fixed order by key, whatever order the store visits its chains in.
    std::map<uint64_t, const ExpEntryEx*> heads;
    store.for_each_chain([&](Key k, const ExpEntryEx* head) { heads[k] = head; });
    std::vector<ExpEntry> all;
    for (const auto& kv : heads)
        for (const ExpEntryEx* e = kv.second; e; e = e->next) all.push_back(*e);
    return all;
}

bool same_record(const ExpEntry& a, const ExpEntry& b) {
    return a.key == b.key && a.move == b.move && a.value == b.value && a.depth == b.depth &&
           a.count == b.count;
}

FileSizeLimit::FileSizeLimit(off_t bytes) {
    // Past the limit a write fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim;
    ::getrlimit(RLIMIT_FSIZE, &lim);
    previous = off_t(lim.rlim_cur);
    // Only the soft limit is lowered. The hard limit stays, which lets the destructor raise the
    // soft one back to its earlier value.
    lim.rlim_cur = rlim_t(bytes);
    ::setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit lim;
    ::getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = rlim_t(previous);
    ::setrlimit(RLIMIT_FSIZE, &lim);
}

} // namespace ExpTest
