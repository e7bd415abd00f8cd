#ifndef HALVANE_TESTS_BOOK_BOOK_FILES_H
#define HALVANE_TESTS_BOOK_BOOK_FILES_H

// Small book files written by the tests, and the shared test data.

#include <cstdint>
#include <string>
#include <vector>

#include "book/polybook.h"
#include "support/data_dir.h"
#include "support/scratch_dir.h"

namespace BookTest {

using Halvane::PolyBook;
using Halvane::TestSupport::ScratchFolder;

// Writes the entries big-endian, in the order given (a valid book lists them sorted by key).
void write_book(const std::string& path, const std::vector<PolyBook::Entry>& entries);
void write_bytes(const std::string& path, const std::string& bytes);

// Polyglot move code.
uint16_t pg_move(int from, int to, int promotion = 0);

using Halvane::TestSupport::data_file;

// Everything the book printed while loading.
std::string load_book(PolyBook& book, const std::string& path);

} // namespace BookTest

#endif // HALVANE_TESTS_BOOK_BOOK_FILES_H
