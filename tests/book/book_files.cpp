/*
 * Builds book files byte by byte, so their layout does not depend on the host's byte order, and
 * captures what a book prints to standard output while loading.
 */
#include "book/book_files.h"

#include <fstream>
#include <gtest/gtest.h>

namespace BookTest {

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void write_book(const std::string& path, const std::vector<PolyBook::Entry>& entries) {
    std::string bytes;
    auto put = [&](uint64_t value, int size) {
        // Highest byte first: 0x0A0B with size 2 appends 0A, then 0B.
        for (int i = size - 1; i >= 0; --i) bytes.push_back(char((value >> (8 * i)) & 0xFF));
    };
    for (const PolyBook::Entry& e : entries) {
        put(e.key, 8);
        put(e.move, 2);
        put(e.weight, 2);
        put(e.learn, 4);
    }
    write_bytes(path, bytes);
}

uint16_t pg_move(int from, int to, int promotion) {
    // For e2 (12) to e4 (28) without promotion this gives 12 * 64 + 28 = 796.
    return uint16_t((promotion << 12) | (from << 6) | to);
}

std::string load_book(PolyBook& book, const std::string& path) {
    testing::internal::CaptureStdout();
    book.init(path);
    return testing::internal::GetCapturedStdout();
}

} // namespace BookTest
