// Finding a key's entries and choosing among them.

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>

#include "book/book_files.h"
#include "book/polybook.h"

using namespace BookTest;

namespace {

PolyBook::Entry entry(uint64_t key, uint16_t weight, uint16_t move = 0) {
    return {key, move, weight, 0};
}

struct LoadedBook {
    ScratchFolder dir;
    PolyBook book;

    explicit LoadedBook(const std::vector<PolyBook::Entry>& entries) {
        write_book(dir.file("book.bin"), entries);
        load_book(book, dir.file("book.bin"));
    }
};

// Sorted books of every small size and a large one, with runs of one key longer than the scan
// window; every key must lead to its first entry, every gap to nothing.
TEST(PolyBookLookup, FindsTheFirstEntryOfEveryKeyInSortedBooks) {
    std::mt19937_64 random(2024);
    for (int size : {0, 1, 2, 7, 8, 9, 16, 17, 40, 5000}) {
        std::vector<PolyBook::Entry> entries;
        uint64_t key = 10;
        while (int(entries.size()) < size) {
            key += 2 + random() % 1000; // key - 1 stays free for an absent key
            const int run = random() % 4 == 0 ? 1 + int(random() % 20) : 1;
            for (int i = 0; i < run && int(entries.size()) < size; ++i)
                entries.push_back(entry(key, uint16_t(i + 1)));
        }
        LoadedBook b(entries);

        std::map<uint64_t, std::pair<int, int>> expected; // key -> first index, count
        for (int i = 0; i < size; ++i) {
            auto it = expected.emplace(entries[i].key, std::make_pair(i, 0)).first;
            ++it->second.second;
        }
        for (const auto& [k, firstAndCount] : expected) {
            ASSERT_EQ(b.book.find_first_key(k), firstAndCount.second) << size << " " << k;
            ASSERT_EQ(b.book.first_index(), firstAndCount.first);
            ASSERT_EQ(b.book.match_count(), firstAndCount.second);
            ASSERT_EQ(b.book.find_first_key(k - 1), -1);
            ASSERT_EQ(b.book.first_index(), -1);
        }
        EXPECT_EQ(b.book.find_first_key(0), -1);
        EXPECT_EQ(b.book.find_first_key(~0ULL), -1);
    }
}

TEST(PolyBookLookup, BestIsTheFirstOfTheHeaviestEntries) {
    LoadedBook b({entry(5, 3), entry(7, 10), entry(7, 40), entry(7, 40), entry(7, 2), entry(9, 1)});
    ASSERT_EQ(b.book.find_first_key(7), 4);
    EXPECT_EQ(b.book.best_index(), 2);
    EXPECT_EQ(b.book.weight_sum(), 92u);
}

// Weights 10, 0 and 30: a draw lands on the first entry a quarter of the time, on the third the
// rest, and never on the entry of weight 0.
TEST(PolyBookLookup, RandomChoiceFollowsTheWeights) {
    LoadedBook b({entry(3, 1), entry(7, 10), entry(7, 0), entry(7, 30), entry(8, 1)});
    b.book.seed_random(0x1234567);
    int drawn[3] = {};
    const int draws = 40000;
    for (int i = 0; i < draws; ++i) {
        ASSERT_EQ(b.book.find_first_key(7), 3);
        ASSERT_EQ(b.book.best_index(), 3);
        ++drawn[b.book.random_index() - 1];
    }
    EXPECT_EQ(drawn[1], 0);
    EXPECT_NEAR(double(drawn[0]) / draws, 0.25, 0.01);
    EXPECT_NEAR(double(drawn[2]) / draws, 0.75, 0.01);
}

TEST(PolyBookLookup, ZeroWeightsLeaveTheFirstEntryAsEveryChoice) {
    LoadedBook b({entry(7, 0), entry(7, 0), entry(7, 0)});
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(b.book.find_first_key(7), 3);
        ASSERT_EQ(b.book.best_index(), 0);
        ASSERT_EQ(b.book.random_index(), 0);
    }
}

TEST(PolyBookLookup, TheSameSeedDrawsTheSameChoices) {
    LoadedBook b({entry(7, 5), entry(7, 5), entry(7, 5), entry(7, 5)});
    auto draws = [&] {
        b.book.seed_random(99);
        std::vector<int> picked;
        for (int i = 0; i < 64; ++i) {
            b.book.find_first_key(7);
            picked.push_back(b.book.random_index());
        }
        return picked;
    };
    const std::vector<int> first = draws();
    EXPECT_EQ(first, draws());
    EXPECT_GT(std::count(first.begin(), first.end(), 3), 0);
    EXPECT_GT(std::count(first.begin(), first.end(), 0), 0);
}

// The published book: every key's entries are found from any of them, whatever the file holds.
TEST(PolyBookLookup, RealBookFindsEveryKey) {
    const std::string path = data_file("books/performance.bin");
    if (path.empty()) GTEST_SKIP() << "books/performance.bin not found in the test data folder";
    PolyBook book;
    load_book(book, path);
    ASSERT_TRUE(book.is_enabled());
    ASSERT_GT(book.entry_count(), 90000);

    for (int i = 0; i < book.entry_count();) {
        int run = 1;
        while (i + run < book.entry_count() && book.entry(i + run).key == book.entry(i).key) ++run;
        ASSERT_EQ(book.find_first_key(book.entry(i).key), run) << i;
        ASSERT_EQ(book.first_index(), i);
        ASSERT_GE(book.entry(i).key, i ? book.entry(i - 1).key : 0) << "book not sorted";
        i += run;
    }
}

} // namespace
