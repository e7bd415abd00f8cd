/*
 * Checks how the readers recognise experience files by signature and size, and how records are
 * decoded and encoded. recognise() offers the bytes to each reader from make_readers() in turn,
 * and the first that accepts supplies the version, the record count, the number of torn bytes and
 * the records. The new version tolerates an incomplete last record, while the old one requires a
 * size that fits exactly.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "experience/exp_support.h"
#include "experience/file.h"
#include "experience/reader.h"

using namespace Halvane::Experience;
using ExpTest::entry;

namespace {

struct Recognised {
    int version = 0; // 0: no reader took it
    uint64_t count = 0;
    uint64_t torn = 0;
    std::vector<ExpEntry> records;
};

// All readers share one stream, so a reader that refuses the file must leave it usable for the
// next. The loop stops at the first failed read, which leaves fewer records than the reader
// announced and shows up in the size check of the tests.
Recognised recognise(const std::string& bytes) {
    std::istringstream in(bytes);
    Recognised r;
    for (auto& reader : make_readers())
        if (reader->check_signature(in, bytes.size())) {
            r.version = reader->get_version();
            r.count = reader->entryCount;
            r.torn = reader->tornBytes;
            ExpEntry e;
            for (uint64_t i = 0; i < r.count && reader->read(in, e); ++i) r.records.push_back(e);
            break;
        }
    return r;
}

const ExpEntry A = entry(0x1234, 12, 28, 35, 17, 4);
const ExpEntry B = entry(0x5678, 52, 36, -80, 9, 2);

TEST(ExperienceReaders, RecogniseVersionsAndSizes) {
    // A new file is 26 bytes of signature and 24 for each record. Two records make 74 bytes, and
    // without the last 7 there are 67 - 26 = 41 left: one whole record and 17 torn bytes. The old
    // version with three extra bytes has 27 after its signature of 5, which is no multiple of 24,
    // so no reader takes it.
    struct Case {
        const char* what;
        std::string bytes;
        int version;
        uint64_t count, torn;
    };
    const std::string v2 = ExpTest::v2_file({A, B});
    const Case cases[] = {
        {"signature only", ExpTest::v2_file({}), 2, 0, 0},
        {"one record (50 bytes)", ExpTest::v2_file({A}), 2, 1, 0},
        {"two records", v2, 2, 2, 0},
        {"torn last record", v2.substr(0, v2.size() - 7), 2, 1, 17},
        {"one stray byte (51 bytes)", ExpTest::v2_file({A}) + "x", 2, 1, 1},
        {"old version", ExpTest::v1_file({A, B}), 1, 2, 0},
        {"old version with a torn tail", ExpTest::v1_file({A}) + "abc", 0, 0, 0},
        {"shorter than a signature", "Orvek Exp", 0, 0, 0},
        {"empty", "", 0, 0, 0},
        {"a book", std::string(48, '\x01'), 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Recognised r = recognise(c.bytes);
        EXPECT_EQ(r.version, c.version) << c.what;
        EXPECT_EQ(r.count, c.count) << c.what;
        EXPECT_EQ(r.torn, c.torn) << c.what;
        EXPECT_EQ(r.records.size(), c.count) << c.what;
    }
}

TEST(ExperienceReaders, NewSignatureIsNeverReadAsOldVersion) {
    // 26 + 24 + 3 bytes: 53 - 5 = 48 fits old records, but the file is a torn new one.
    std::string bytes = ExpTest::v2_file({A}) + "abc";
    // Confirms the premise of the test: if the sizes ever change, the old reader could refuse the
    // file for its length alone and the check below would prove nothing.
    ASSERT_EQ((bytes.size() - SignatureV1Length) % RecordSize, 0u);
    std::istringstream in(bytes);
    V1::ExperienceReader old;
    EXPECT_FALSE(old.check_signature(in, bytes.size()));
    const Recognised r = recognise(bytes);
    EXPECT_EQ(r.version, 2);
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_TRUE(ExpTest::same_record(r.records[0], A));
}

TEST(ExperienceReaders, ReadRecordsFieldByField) {
    const Recognised v2 = recognise(ExpTest::v2_file({A, B}));
    ASSERT_EQ(v2.records.size(), 2u);
    EXPECT_TRUE(ExpTest::same_record(v2.records[0], A));
    EXPECT_TRUE(ExpTest::same_record(v2.records[1], B));

    // The old version has no count: every record counts once, whatever its bytes 20 to 23.
    const Recognised v1 = recognise(ExpTest::v1_file({A, B}));
    ASSERT_EQ(v1.records.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // The records were written with counts 4 and 2, so an expected count of 1 shows that those
        // bytes are ignored and not just absent.
        ExpEntry expected = i ? B : A;
        expected.count = 1;
        EXPECT_TRUE(ExpTest::same_record(v1.records[i], expected));
        EXPECT_EQ(v1.records[i].padding, 0);
    }
}

TEST(ExperienceReaders, EncodingIsLittleEndian) {
    char raw[RecordSize];
    // The last field is passed as 0xFFFF but must come out as two zero bytes, so what happens to
    // be in the padding never reaches a file. The value -2 shows the sign carried through all four
    // bytes, as FE FF FF FF.
    encode({0x0102030405060708ULL, 0x0A0B, -2, 7, 0x0C0D, 0xFFFF}, raw);
    const unsigned char expected[RecordSize] = {8,    7,    6, 5, 4,    3,    2,    1,
                                                0x0B, 0x0A, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,
                                                7,    0,    0, 0, 0x0D, 0x0C, 0,    0};
    // The cast is needed where char is signed: the byte 0xFE would otherwise compare as -2 against
    // 254.
    for (size_t i = 0; i < RecordSize; ++i) EXPECT_EQ((unsigned char)raw[i], expected[i]) << i;
}

} // namespace
