/*
 * Runs the whole conversion from a file of compact games to an experience file and checks both the
 * printed lines and the bytes left on disk. Each test writes its input into a fresh folder, calls
 * convert, drops the fixed heading with after_heading and then reads the result back through
 * stored or read_bytes. The expected numbers follow from two games that share their first sixteen
 * plies, so their records meet in the same positions and are merged by the rebuild. Later tests
 * cover refused files, torn or failed writes, overlong lines and random damage.
 */
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "experience/command_support.h"
#include "experience/compact_pgn.h"
#include "experience/exp_support.h"
#include "experience/file.h"
#include "experience/game_fixtures.h"
#include "experience/maintenance.h"
#include "experience/store.h"
#include "support/board_tables.h"
#include "support/mutation.h"

using namespace Halvane::Experience;
using ExpTest::files_in;
using ExpTest::lines_of;
using ExpTest::read_bytes;
using ExpTest::stored;
using ExpTest::write_bytes;

namespace {

const std::string StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

const char* const Opening[] = {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4",
                               "g8f6", "e1g1", "f8e7", "f1e1", "b7b5", "a4b3", "d7d6",
                               "c2c3", "e8g8", "h2h3", "c6a5", "b3c2", "c7c5"};

// The first `plies` plies of the opening, white's scored `white` and black's `black`.
std::string game_line(const std::string& result, int plies, const std::string& white,
                      const std::string& black) {
    std::string line = "{" + StartFen + "," + result;
    // Even indexes are white's plies. With two plies, ":700:20" and ":-700:20" the line ends in
    // ",e2e4:700:20,e7e5:-700:20}". Each value is seen from the side that moves, so opposite signs
    // mean both sides agree; empty strings give plies without scores.
    for (int i = 0; i < plies; ++i) line += std::string(",") + Opening[i] + (i % 2 ? black : white);
    return line + "}";
}

// These are built when the program starts, in the order of their definitions, so they must stay
// below StartFen, which game_line reads. Sixteen plies is the shortest length at which this level
// draw is accepted.
const std::string WhiteWin = game_line("w", 20, ":700:20", ":-700:20");
const std::string LevelDraw = game_line("d", 16, ":10:20", ":10:20");

// Accepted: a white win and a draw written on Windows. Skipped: a header, an empty line.
// Broken: a game of two fields and one with a value that is not a number. Rejected: a draw
// too short to judge.
std::string collection() {
    std::string broken = WhiteWin;
    // Only the first match is replaced, so the damage is in the first ply and the game adds an
    // error but no moves to the counts.
    broken.replace(broken.find(":700:20"), 7, ":7x0:20");
    return WhiteWin + "\n" + LevelDraw + "\r\n[Event \"x\"]\n\n{bad}\n" +
           game_line("d", 15, ":10:20", ":10:20") + "\n" + broken + "\n";
}

std::vector<std::string> convert(const std::vector<std::string>& args) {
    return ExpTest::run(convert_compact_pgn, args);
}

// The limits are one string cut at each bar into ply, value and depth range. All three parts must
// be there, because they are indexed without a check. The result has eight lines, the number that
// after_heading drops.
std::vector<std::string> heading(const std::string& pgn, const std::string& exp,
                                 const std::string& limits = "1000|32000|4 - 246") {
    std::vector<std::string> parts;
    std::istringstream in(limits);
    for (std::string p; std::getline(in, p, '|');) parts.push_back(p);
    return {"",
            "Building experience from PGN: ",
            "\tCompact PGN file: " + pgn,
            "\tExperience file : " + exp,
            "\tMax ply         : " + parts[0],
            "\tMax value       : " + parts[1],
            "\tDepth range     : " + parts[2],
            ""};
}

// Output of eight lines or fewer gives an empty list, so a command that stops early fails the
// caller's size check instead of stepping past the end.
std::vector<std::string> after_heading(const std::vector<std::string>& out) {
    return out.size() > 8 ? std::vector<std::string>(out.begin() + 8, out.end())
                          : std::vector<std::string>{};
}

// Gives 0 when there are no entries.
uint16_t largest_count(const std::vector<ExpEntry>& entries) {
    uint16_t c = 0;
    for (const ExpEntry& e : entries) c = std::max(c, e.count);
    return c;
}

} // namespace

TEST(CompactPgnBuilder, BuildsAndRebuildsAnExperienceFile) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string pgn = dir + "/games.pgn", exp = dir + "/built.exp";
    write_bytes(pgn, collection());

    std::vector<std::string> expected = heading(pgn, exp);
    // The five games are the win, the draw, the short draw and the two broken ones. Moves are 20 +
    // 16 + 15 = 51, since the rejected draw is still counted, but only the 20 + 16 = 36 accepted
    // ones are written: 36 records of 24 bytes make 864 B. Sixteen of the 36 are duplicates, which
    // is 44.44%.
    for (const std::string& l : std::vector<std::string>{
             "100.00% -> Games: 5 (errors: 2), WBD: 1/0/1, Moves: 51 (51 with scores, 0 without "
             "scores, 0 ignored). Exp size: 864 B",
             "Conversion complete", "", "Defragmenting: " + exp,
             // The draw repeats the win's first sixteen plies.
             "info string " + exp +
                 " -> Total moves: 36. Total positions: 20. Duplicate moves: 16. Fragmentation: "
                 "44.44%",
             "info string Saved 20 position(s) and 20 moves to experience file: " + exp})
        expected.push_back(l);
    EXPECT_EQ(convert({pgn, exp}), expected);

    const std::vector<ExpEntry> built = stored(exp);
    ASSERT_EQ(built.size(), 20u);
    // The merged value is the mean of both games: (700 + 10) / 2 = 355 for white's plies and (-700
    // + 10) / 2 = -345 for black's. The win's last four plies have no partner and keep a count of
    // 1.
    EXPECT_EQ(std::count_if(built.begin(), built.end(),
                            [](const ExpEntry& e) {
                                return e.count == 2 && (e.value == 355 || e.value == -345);
                            }),
              16);
    // The backup holds the file as it was before the rebuild, with all 36 records still unmerged.
    EXPECT_EQ(read_bytes(exp + ".bak").size(), SignatureV2Length + 36 * RecordSize);
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"games.pgn", "built.exp", "built.exp.bak"}));

    // A second run appends the same records again, and the rebuild adds their counts.
    const auto again = after_heading(convert({pgn, exp}));
    // Index 4 is the statistics line, after the progress line, the completion line, an empty line
    // and the defragmenting line.
    ASSERT_GE(again.size(), 5u);
    // The 20 merged records plus 36 new ones make 56, of which 36 are duplicates: 36 / 56 =
    // 64.29%.
    EXPECT_EQ(again[4], "info string " + exp +
                            " -> Total moves: 56. Total positions: 20. Duplicate moves: 36. "
                            "Fragmentation: 64.29%");
    // A shared position had a count of 2 and gains one from each game.
    EXPECT_EQ(largest_count(stored(exp)), 4);
}

TEST(CompactPgnBuilder, PrintsTheLimitsInForce) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string pgn = dir + "/games.pgn", exp = dir + "/built.exp";
    write_bytes(pgn, "");
    // A minimum depth of 2 is raised to 4 and a maximum of 1000 is cut to 246. Text that is no
    // number counts as 0, and 100000 is cut to 32001. Limits that contradict each other, such as
    // 12 - 4, are printed as they stand.
    const struct {
        std::vector<std::string> limits;
        const char* printed;
    } cases[] = {
        {{}, "1000|32000|4 - 246"},
        {{"300", "500", "2"}, "300|500|4 - 246"},
        {{"many", "-1", "12", "3"}, "0|-1|12 - 4"},
        {{"1", "100000", "99", "1000"}, "1|32001|99 - 246"},
    };
    for (const auto& c : cases) {
        // One path is in single quotes and the other in double quotes, while the expected heading
        // has neither: both kinds must be stripped.
        std::vector<std::string> args = {"'" + pgn + "'", "\"" + exp + "\""};
        args.insert(args.end(), c.limits.begin(), c.limits.end());
        const auto out = convert(args);
        ASSERT_GE(out.size(), 8u);
        EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 8),
                  heading(pgn, exp, c.printed));
    }
}

TEST(CompactPgnBuilder, WithoutScoredMovesThereIsNoRebuild) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string pgn = dir + "/games.pgn", exp = dir + "/built.exp";
    // The win has no scores, hence no evidence, and is rejected. The draw's depth of 2 is under
    // the minimum of 4, so its plies are ignored, yet they still prove it a draw. The last line
    // also shows that a game without a closing newline is read.
    write_bytes(pgn, game_line("w", 20, "", "") + "\n" + game_line("d", 16, ":10:2", ":10:2"));

    EXPECT_EQ(after_heading(convert({pgn, exp})),
              std::vector<std::string>{"100.00% -> Games: 2 (errors: 0), WBD: 0/0/1, Moves: 36 "
                                       "(0 with scores, 20 without scores, 16 ignored). Exp "
                                       "size: 0 B"});
    // The file is created with its signature alone, and the missing completion and defragmenting
    // lines show that no rebuild was started.
    EXPECT_EQ(read_bytes(exp), std::string(SignatureV2));
}

// A folder, a device or a pipe would read nothing, or never end.
TEST(CompactPgnBuilder, AMissingOrUnreadableCollectionTouchesNothing) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string exp = dir + "/built.exp";
    ::mkfifo((dir + "/fifo").c_str(), 0600);
    // Each pair holds a path and the text expected after "for reading".
    const std::pair<std::string, const char*> cases[] = {
        {dir + "/missing.pgn", ""},
        {dir, " (not a regular file)"},
        {"/dev/zero", " (not a regular file)"},
        {"/dev/null", " (not a regular file)"},
        {dir + "/fifo", " (not a regular file)"},
    };
    for (const auto& [pgn, why] : cases) {
        EXPECT_EQ(after_heading(convert({pgn, exp})),
                  std::vector<std::string>{"Could not open <" + pgn + "> for reading" + why});
        // The pipe is the sole name left after each case, so the experience file must not be
        // created before the collection has proved readable.
        EXPECT_EQ(files_in(dir), std::set<std::string>{"fifo"});
    }
}

TEST(CompactPgnBuilder, AppendsOnlyToVersion2ExperienceFiles) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string pgn = dir + "/games.pgn";
    write_bytes(pgn, collection());
    ::mkdir((dir + "/folder.exp").c_str(), 0755);
    // The refused targets are a folder, a file of other bytes, a version 1 file, one that ends too
    // early and a device.
    write_bytes(dir + "/book.bin", std::string(64, '\x01'));
    write_bytes(dir + "/old.exp", ExpTest::v1_file({ExpTest::entry(1, 12, 28, 10, 10)}));
    write_bytes(dir + "/short.exp", "Orvek Exp");
    const std::set<std::string> before = files_in(dir);

    for (const std::string& exp : {dir + "/folder.exp", dir + "/book.bin", dir + "/old.exp",
                                   dir + "/short.exp", std::string("/dev/null")}) {
        const std::string& name = exp;
        // The flag is also true for /dev/null: whatever is not a regular file has no bytes to
        // compare.
        const bool folder = !std::filesystem::is_regular_file(exp);
        const std::string bytes = folder ? "" : read_bytes(exp);
        const auto out = after_heading(convert({pgn, exp}));
        ASSERT_EQ(out.size(), 1u) << name;
        // Searching backwards from position 0 can match at the start alone, so this tests a prefix
        // and leaves the reason in the brackets open.
        EXPECT_EQ(out[0].rfind("Could not open <" + exp + "> for writing (", 0), 0u) << out[0];
        if (!folder) {
            EXPECT_EQ(read_bytes(exp), bytes) << name;
        }
    }
    EXPECT_EQ(files_in(dir), before);
}

// Scores of plies beyond the limit are not recorded, yet they still judge the game.
TEST(CompactPgnBuilder, MaxPlyLimitsWhatIsRecorded) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string pgn = dir + "/games.pgn", exp = dir + "/built.exp";
    write_bytes(pgn, WhiteWin + "\n");
    const auto out = after_heading(convert({pgn, exp, "5"}));
    ASSERT_FALSE(out.empty());
    // The five recorded plies take 5 * 24 = 120 bytes; the other fifteen are counted as ignored.
    EXPECT_EQ(out[0], "100.00% -> Games: 1 (errors: 0), WBD: 1/0/0, Moves: 20 (5 with scores, 0 "
                      "without scores, 15 ignored). Exp size: 120 B");
    EXPECT_EQ(stored(exp).size(), 5u);
}

TEST(CompactPgnBuilder, CutsATornTailBeforeAppending) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string pgn = dir + "/games.pgn", exp = dir + "/built.exp";
    write_bytes(pgn, WhiteWin + "\n");
    const ExpEntry earlier = ExpTest::entry(0x4242, 12, 28, 10, 10, 3);
    // Four stray bytes follow one whole record. Left in place, they would shift every appended
    // record by four bytes and make it unreadable as written.
    write_bytes(exp, ExpTest::v2_file({earlier}) + "torn");

    convert({pgn, exp});
    const std::vector<ExpEntry> built = stored(exp);
    // The earlier record and the win's 20 plies share no position, so nothing is merged.
    EXPECT_EQ(built.size(), 21u);
    EXPECT_TRUE(std::any_of(built.begin(), built.end(),
                            [&](const ExpEntry& e) { return ExpTest::same_record(e, earlier); }));
    EXPECT_EQ((read_bytes(exp).size() - SignatureV2Length) % RecordSize, 0u);
}

TEST(CompactPgnBuilder, AFailedWriteTakesBackWhatThisRunAppended) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string pgn = dir + "/games.pgn", exp = dir + "/built.exp";
    write_bytes(pgn, collection());
    const std::string original = ExpTest::v2_file({ExpTest::entry(0x4242, 12, 28, 10, 10, 3)});
    write_bytes(exp, original);

    std::vector<std::string> out;
    {
        // The 36 records need 864 bytes, so the write must fail under a limit of 200. The block
        // ends the limit's life before the results are checked.
        ExpTest::FileSizeLimit full(200);
        out = after_heading(convert({pgn, exp}));
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rfind("Failed to write to <" + exp + "> (", 0), 0u) << out[0];
    EXPECT_NE(out[0].find("the file is as it was before this run"), std::string::npos) << out[0];
    EXPECT_EQ(read_bytes(exp), original);
    // No backup may appear, because a failed conversion never gets as far as the rebuild.
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"games.pgn", "built.exp"}));
}

TEST(CompactPgnBuilder, AnOverlongLineIsOneBrokenGame) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string pgn = dir + "/games.pgn", exp = dir + "/built.exp";
    std::string huge = "{" + StartFen + ",w";
    while (huge.size() <= 2 * 1024 * 1024) huge += ",g1f3,g8f6,f3g1,f6g8";
    // The first line holds legal moves without scores, which at normal length would be rejected
    // and not counted as an error, so the error comes from its length. The last line is long too
    // but has no braces, so it is no game. The win between them shows that reading picks up again
    // at the next line.
    write_bytes(pgn, huge + "}\n" + WhiteWin + "\n" + std::string(3 * 1024 * 1024, 'x') + "\n");

    const auto out = after_heading(convert({pgn, exp}));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].rfind("100.00% -> Games: 2 (errors: 1), WBD: 1/0/0,", 0), 0u) << out[0];
    EXPECT_EQ(stored(exp).size(), 20u);
}

// Garbage everywhere: bytes of real game lines replaced, dropped, doubled and swapped. Every
// line must be read without harm, counted the way the reader of single games counts it, and
// the file built must load whole.
TEST(CompactPgnBuilder, SurvivesMutatedLines) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string pgn = dir + "/games.pgn", exp = dir + "/built.exp";
    // The last seed ends in a dead position: the bishop takes the rook on h7, and what is left is
    // kings and bishops on squares of one colour.
    const std::vector<std::string> seeds = {
        WhiteWin, LevelDraw, game_line("b", 20, ":-700:20", ":700:20"),
        game_line("w", 20, ":10000:30", ":-10000:30"),
        "{4k3/7r/8/1b6/8/3B4/8/4K3 w - - 0 1,w,d3h7:10000:20,e8d8:-10000:20}"};
    const char symbols[] = "{},:+#-0123456789abcdefghkqrnpwKQRBNP/ \r\n\t\x00\xff";
    // The length is given because the symbols contain a zero byte, at which a plain conversion
    // would stop; the subtraction drops just the terminator.
    const std::string alphabet(symbols, sizeof(symbols) - 1);

    const std::string text =
        Halvane::TestSupport::mutated_collection(seeds, 3000, 6, alphabet, 20261224, "\n");
    write_bytes(pgn, text);

    // What the single-game reader makes of the same lines, split as the file reader splits them.
    Halvane::TestSupport::init_board_tables();
    // Counts add up over all lines, and the default settings match a conversion called without
    // limits, so both readers work under the same rules.
    CompactPgnCounts counts;
    std::vector<ExpEntry> records;
    std::string game;
    for (const std::string& l : lines_of(text))
        if (game_text(l, game)) convert_game(game, CompactPgnSettings{}, counts, records);

    const auto out = after_heading(convert({pgn, exp}));
    ASSERT_FALSE(out.empty());
    // The comparison ends after the draws; the move counts that follow are not checked here.
    EXPECT_EQ(out[0].rfind("100.00% -> Games: " + std::to_string(counts.games) +
                               " (errors: " + std::to_string(counts.errors) +
                               "), WBD: " + std::to_string(counts.whiteWins) + "/" +
                               std::to_string(counts.blackWins) + "/" +
                               std::to_string(counts.draws) + ",",
                           0),
              0u)
        << out[0];
    // Without many broken games and at least one accepted game, equal counts would prove little.
    EXPECT_GT(counts.errors, 100u) << out[0];
    EXPECT_GT(counts.whiteWins + counts.blackWins + counts.draws, 0u);

    EXPECT_EQ(ExpTest::load_problems(exp), "");
}
