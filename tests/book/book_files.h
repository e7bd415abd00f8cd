#ifndef ORVEK_TESTS_BOOK_BOOK_FILES_H
#define ORVEK_TESTS_BOOK_BOOK_FILES_H

// Small book files written by the tests, and the shared test data.

#include <cstdint>
#include <string>
#include <vector>

#include "book/polybook.h"

namespace BookTest {

// A fresh empty directory for one test, removed by the destructor.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    std::string file(const std::string& name) const { return path + "/" + name; }
    const std::string& dir() const { return path; }

private:
    std::string path;
};

// Writes the entries big-endian, in the order given (a valid book lists them sorted by key).
void write_book(const std::string& path, const std::vector<PolyBook::Entry>& entries);
void write_bytes(const std::string& path, const std::string& bytes);

// Polyglot move code.
uint16_t pg_move(int from, int to, int promotion = 0);

// Path of a shared data file (ORVEK_DATA_DIR overrides the default folder); empty if absent.
std::string data_file(const std::string& relativePath);

// Everything the book printed while loading.
std::string load_book(PolyBook& book, const std::string& path);

} // namespace BookTest

#endif // ORVEK_TESTS_BOOK_BOOK_FILES_H
