// Mutated experience files of both versions through defrag, merge and a read-only engine store.
// Whatever the bytes, nothing is lost: sources stay as they were, a replaced target survives
// byte for byte as its backup, no temporary file is left, and what is written holds exactly the
// (key, move) pairs deep enough to be saved. The seed is fixed; ORVEK_FUZZ_SESSIONS and
// ORVEK_FUZZ_SEED run a longer campaign, as for the console fuzzer.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board/prng.h"
#include "experience/command_support.h"
#include "experience/exp_support.h"
#include "experience/experience.h"
#include "experience/file.h"
#include "experience/maintenance.h"

using namespace Halvane::Experience;
using ExpTest::files_in;
using ExpTest::read_bytes;
using ExpTest::write_bytes;

namespace {

uint64_t env_number(const char* name, uint64_t fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

bool is_folder(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class FileFuzzer {
public:
    explicit FileFuzzer(uint64_t seed) : rng(seed | 1) {}

    int pick(int n) { return int(rng.rand<uint64_t>() % uint64_t(n)); }

    // A few keys and moves, so that files repeat pairs and share them; some records shallow,
    // some no use can take.
    ExpEntry record() {
        if (!pick(12)) return ExpTest::entry(0, 12, 28, 1, 9);
        static const int moves[][2] = {{12, 28}, {11, 27}, {6, 21}, {1, 18}};
        const auto& m = moves[pick(4)];
        return ExpTest::entry(uint64_t(1 + pick(6)), m[0], m[1], pick(400) - 200, pick(14),
                              uint16_t(1 + pick(200)));
    }

    std::string file() {
        std::vector<ExpEntry> records;
        for (int n = pick(8); n > 0; --n) records.push_back(record());
        std::string bytes = pick(2) ? ExpTest::v1_file(records) : ExpTest::v2_file(records);
        switch (pick(10)) {
        case 0: // bytes flipped anywhere, the signature too
            for (int n = 1 + pick(3); n > 0 && !bytes.empty(); --n)
                bytes[size_t(pick(int(bytes.size())))] ^= char(1 + pick(255));
            break;
        case 1: bytes.resize(size_t(pick(int(bytes.size()) + 1))); break;
        case 2: bytes += std::string(size_t(1 + pick(30)), char(pick(256))); break;
        case 3: // a record overwritten by text
            if (bytes.size() >= SignatureV1Length + RecordSize)
                bytes.replace(SignatureV1Length, RecordSize, std::string(RecordSize, 't'));
            break;
        case 4: bytes = "Orvek" + std::string(RecordSize * size_t(1 + pick(3)), 'x'); break;
        case 5: bytes = pick(2) ? std::string(SignatureV1) : ""; break;
        default: break;
        }
        return bytes;
    }

    // What lies at "<target>.bak" before the command: nothing, an old backup, or a folder
    // that cannot be deleted.
    void backup(const std::string& path) {
        switch (pick(4)) {
        case 0: write_bytes(path, "an old backup"); break;
        case 1:
            ::mkdir(path.c_str(), 0755);
            write_bytes(path + "/kept", "kept");
            break;
        default: break;
        }
    }

private:
    Halvane::PRNG rng;
};

using Pairs = std::map<std::pair<uint64_t, uint32_t>, int>; // (key, move) -> deepest depth

void add_pairs(Pairs& pairs, const std::vector<ExpEntry>& entries) {
    for (const ExpEntry& e : entries) {
        auto [it, fresh] = pairs.insert({{e.key, e.move}, e.depth});
        if (!fresh) it->second = std::max(it->second, int(e.depth));
    }
}

std::set<std::pair<uint64_t, uint32_t>> saved_pairs(const Pairs& pairs) {
    std::set<std::pair<uint64_t, uint32_t>> kept;
    for (const auto& [pair, depth] : pairs)
        if (depth >= 4) kept.insert(pair);
    return kept;
}

// A folder as it is: each name with its bytes (a folder's own listing for a folder).
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> s;
    for (const std::string& name : files_in(dir)) {
        const std::string path = dir + "/" + name;
        s[name] =
            is_folder(path) ? "folder:" + std::to_string(files_in(path).size()) : read_bytes(path);
    }
    return s;
}

// The rules every maintenance run keeps, whatever the files held.
void expect_nothing_lost(const std::map<std::string, std::string>& before,
                         const std::map<std::string, std::string>& after, const std::string& target,
                         const Pairs& expected, const std::string& dir, const std::string& what) {
    const std::string bak = target + ".bak";
    std::set<std::string> names;
    for (const auto& kv : before) names.insert(kv.first);
    names.insert(target);
    names.insert(bak);
    for (const auto& kv : after) EXPECT_TRUE(names.count(kv.first)) << kv.first << what;

    for (const auto& [name, bytes] : before) {
        if (name != target && name != bak) {
            EXPECT_EQ(after.at(name), bytes) << name << what;
        }
    }

    const auto old = before.find(target);
    const auto now = after.find(target);
    const auto oldBak = before.find(bak);
    const auto newBak = after.find(bak);
    const bool bakChanged = (oldBak == before.end()) != (newBak == after.end()) ||
                            (newBak != after.end() && newBak->second != oldBak->second);
    const bool targetChanged = (old == before.end()) != (now == after.end()) ||
                               (now != after.end() && now->second != old->second);

    // Whatever replaced the target left it beside as the backup, exactly as it was.
    if (old != before.end() && (targetChanged || bakChanged)) {
        ASSERT_NE(newBak, after.end()) << "no backup" << what;
        EXPECT_EQ(newBak->second, old->second) << "the backup is not the old target" << what;
    }
    if (old == before.end()) {
        EXPECT_FALSE(bakChanged) << what;
    }

    if (now != after.end() && (targetChanged || bakChanged)) {
        const std::string path = dir + "/" + target;
        ASSERT_EQ(now->second.compare(0, SignatureV2Length, SignatureV2), 0) << what;
        EXPECT_EQ((now->second.size() - SignatureV2Length) % RecordSize, 0u) << what;
        Pairs written;
        add_pairs(written, ExpTest::records_of(path));
        std::set<std::pair<uint64_t, uint32_t>> writtenPairs;
        for (const auto& kv : written) writtenPairs.insert(kv.first);
        EXPECT_EQ(writtenPairs, saved_pairs(expected)) << what;
    }
}

// The engine's store, read-only: whatever the file, it is never written.
void expect_readonly_writes_nothing(const std::string& dir, const std::string& name) {
    const auto before = snapshot(dir);
    ExpTest::captured([&] {
        Settings s;
        s.file = dir + "/" + name;
        s.readonly = true;
        EngineExperience experience;
        experience.set_settings(s);
        experience.init();
        if (ExperienceData* store = experience.store()) {
            store->wait_for_load_finished();
            store->add_pv_experience(3, Halvane::make_move(Halvane::SQ_E2, Halvane::SQ_E4),
                                     Halvane::Value(5), 12);
        }
        experience.unload();
    });
    EXPECT_EQ(snapshot(dir), before) << "read-only wrote to " << name;
}

} // namespace

TEST(MaintenanceFuzz, MutatedFilesOfBothVersionsLoseNothing) {
    const uint64_t runs = 4 * env_number("ORVEK_FUZZ_SESSIONS", 16);
    const uint64_t seed = env_number("ORVEK_FUZZ_SEED", 20261224);

    for (uint64_t n = 0; n < runs && !HasFailure(); ++n) {
        FileFuzzer fuzz(seed + n);
        const std::string dir = ExpTest::fresh_dir();
        const bool merging = fuzz.pick(2);
        const int files = merging ? 2 + fuzz.pick(3) : 1;

        std::vector<std::string> args;
        Pairs expected;
        for (int i = 0; i < files; ++i) {
            const std::string name = "f" + std::to_string(i) + ".exp";
            // Now and then a merge names a file that is not there.
            if (i == 0 || fuzz.pick(6)) write_bytes(dir + "/" + name, fuzz.file());
            args.push_back(dir + "/" + name);
            add_pairs(expected, ExpTest::stored(args.back()));
        }
        fuzz.backup(args[0] + ".bak");

        const std::string what = "\nreplay with ORVEK_FUZZ_SEED=" + std::to_string(seed + n) +
                                 " ORVEK_FUZZ_SESSIONS=1 (" + (merging ? "merge" : "defrag") + ")";
        const auto before = snapshot(dir);
        ExpTest::run(merging ? merge : defrag, args);
        expect_nothing_lost(before, snapshot(dir), "f0.exp", expected, dir, what);

        expect_readonly_writes_nothing(dir, "f0.exp");
    }
}
