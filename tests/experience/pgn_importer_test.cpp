/*
 * Runs the import_pgn command on game files written for each test and checks both the lines it
 * prints and the files it leaves behind. The arguments go in through import(), and the output
 * comes back as one string per line: a heading of seven lines that echoes the arguments, then a
 * line for each faulty game, the summary, and the report of the rebuild when moves were added.
 * heading() builds the first part and after_heading() cuts it off, so a change to the heading's
 * length must be made in both. Each test works in a directory of its own, which lets it check the
 * full list of files at the end.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "experience/command_support.h"
#include "experience/exp_support.h"
#include "experience/file.h"
#include "experience/game_fixtures.h"
#include "experience/maintenance.h"
#include "experience/store.h"
#include "support/mutation.h"

using namespace Halvane::Experience;
using ExpTest::files_in;
using ExpTest::read_bytes;
using ExpTest::stored;
using ExpTest::write_bytes;

namespace {

// Twenty plies, both sides reporting White clearly better, as a match manager writes them.
const std::string WhiteWin = "[Event \"m\"]\n[White \"a\"]\n[Black \"b\"]\n[Result \"1-0\"]\n\n"
                             "1. e4 {+3.37/20 0.5s} e5 {-3.37/20 0.5s} 2. Nf3 {+3.37/20} Nc6 "
                             "{-3.37/20} 3. Bb5 {+3.37/20} a6 {-3.37/20} 4. Ba4 {+3.37/20} Nf6 "
                             "{-3.37/20} 5. O-O {+3.37/20} Be7 {-3.37/20} 6. Re1 {+3.37/20} b5 "
                             "{-3.37/20} 7. Bb3 {+3.37/20} d6 {-3.37/20} 8. c3 {+3.37/20} O-O "
                             "{-3.37/20} 9. h3 {+3.37/20} Na5 {-3.37/20} 10. Bc2 {+3.37/20} c5 "
                             "{-3.37/20} 1-0\n\n";
// The same moves as a database writes them, level throughout: a draw.
const std::string LevelDraw = "[Result \"1/2-1/2\"]\n1. e4 { [%eval 0.1] } e5 { [%eval 0.1] } "
                              "2. Nf3 { [%eval 0.1] } Nc6 { [%eval 0.1] } 3. Bb5 { [%eval 0.1] } "
                              "a6 { [%eval 0.1] } 4. Ba4 { [%eval 0.1] } Nf6 { [%eval 0.1] } "
                              "5. O-O { [%eval 0.1] } Be7 { [%eval 0.1] } 6. Re1 { [%eval 0.1] } "
                              "b5 { [%eval 0.1] } 7. Bb3 { [%eval 0.1] } d6 { [%eval 0.1] } "
                              "8. c3 { [%eval 0.1] } O-O { [%eval 0.1] } 1/2-1/2\n\n";

std::vector<std::string> import(const std::vector<std::string>& args) {
    return ExpTest::run(import_pgn, args);
}

// The default values are what the command prints when the two optional arguments are left out, so
// tests that pass only the two paths can omit them here too.
std::vector<std::string> heading(const std::string& pgn, const std::string& exp,
                                 const std::string& minDepth = "4",
                                 const std::string& maxPly = "1000") {
    return {"",
            "Importing experience from PGN: ",
            "\tPGN file        : " + pgn,
            "\tExperience file : " + exp,
            "\tMin depth       : " + minDepth,
            "\tMax ply         : " + maxPly,
            ""};
}

// Seven is the number of lines heading() returns. Output of seven lines or fewer gives an empty
// list, so a run that stopped early fails the comparison instead of reading past the end.
std::vector<std::string> after_heading(const std::vector<std::string>& out) {
    return out.size() > 7 ? std::vector<std::string>(out.begin() + 7, out.end())
                          : std::vector<std::string>{};
}

} // namespace

TEST(PgnImporter, ImportsReportsAndRebuilds) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string pgn = dir + "/games.pgn", exp = dir + "/built.exp";
    // Kept: the win and the draw (written on Windows). Faulty: a game with a move that is none.
    // Rejected: a win its evaluations deny.
    std::string draw = LevelDraw;
    // The step of 2 passes over the "\r\n" just written. With a step of 1 the search would find
    // the same '\n' again and never finish.
    for (size_t at = 0; (at = draw.find('\n', at)) != std::string::npos; at += 2)
        draw.replace(at, 1, "\r\n");
    // The tag and the closing result are both turned to 0-1, so they still agree with each other
    // and only the evaluations, +3.37 for White throughout, speak against the game. The first
    // search includes the tag's closing quote and bracket to hit the tag, and the second searches
    // from the end to hit the result after the moves.
    std::string denied = WhiteWin;
    denied.replace(denied.find("1-0\"]"), 3, "0-1");
    denied.replace(denied.rfind("1-0"), 3, "0-1");
    write_bytes(pgn, WhiteWin + draw + "[Result \"1-0\"]\n1. e4 e5 2. Kxe8 1-0\n\n" + denied);

    // The win adds 20 plies and the draw 16, which makes 36 moves, and at 24 bytes a record that
    // is the 864 B reported; the signature is not counted. The draw repeats the win's first 16
    // plies, so 16 moves are duplicates, 20 positions remain, and the fragmentation is 16 / 36 =
    // 44.44%.
    std::vector<std::string> expected = heading(pgn, exp);
    for (const std::string& l : std::vector<std::string>{
             "Game 3: the move 2. \"Kxe8\" matches no legal move",
             "100.00% -> Games: 4 read, 2 kept, 2 rejected (1 with faults). Moves added: 36. Exp "
             "size: 864 B",
             "Conversion complete", "", "Defragmenting: " + exp,
             "info string " + exp +
                 " -> Total moves: 36. Total positions: 20. Duplicate moves: 16. Fragmentation: "
                 "44.44%",
             "info string Saved 20 position(s) and 20 moves to experience file: " + exp})
        expected.push_back(l);
    EXPECT_EQ(import({pgn, exp}), expected);
    EXPECT_EQ(stored(exp).size(), 20u);
    // The backup beside the new file comes from the rebuild after the import. No temporary file
    // may be left over.
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"games.pgn", "built.exp", "built.exp.bak"}));

    // The limits: the win's evaluations are too shallow, the draw's take the minimum depth,
    // and only the first ten plies count.
    const auto deep = import({pgn, exp, "21", "10"});
    ASSERT_GE(deep.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(deep.begin(), deep.begin() + 7),
              heading(pgn, exp, "21", "10"));
    // The win still counts as kept although its evaluations, at depth 20, fall below the minimum
    // of 21 and add nothing. The ten moves come from the draw alone: 10 x 24 = 240 B, without the
    // records the first import left in the same file.
    EXPECT_EQ(deep[8], "100.00% -> Games: 4 read, 2 kept, 2 rejected (1 with faults). Moves "
                       "added: 10. Exp size: 240 B");
}

TEST(PgnImporter, RefusesBadArgumentsAndFiles) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string pgn = dir + "/games.pgn", exp = dir + "/built.exp";
    write_bytes(pgn, WhiteWin);
    // The bytes carry no experience signature, so the importer must refuse to write here. The end
    // of the test compares them again to show that they were not touched.
    write_bytes(dir + "/book.bin", std::string(64, '\x01'));
    ::mkfifo((dir + "/fifo").c_str(), 0600);
    const std::string usage =
        "Syntax: import_pgn <games.pgn> <experience file> [min depth] [max ply]";
    // Wrong arguments are reported before the heading is printed, unusable files after it. The
    // loop below tells the two apart by the number of lines, so a row lists only its error lines
    // in both cases. The number 9999999999 is made of digits alone but does not fit in 32 bits.
    // The device and the pipe must be turned away by their file type: reading the first would
    // never reach an end, and opening the second would wait for a writer.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> out; // after the heading, or all of it when there is none
    } cases[] = {
        {{pgn}, {"Expecting 2 to 4 arguments, received: 1", usage}},
        {{pgn, exp, "4", "10", "x"}, {"Expecting 2 to 4 arguments, received: 5", usage}},
        {{pgn, exp, "deep"}, {"Expecting a whole number from 0 as min depth, received: deep"}},
        {{pgn, exp, "4", "-1"}, {"Expecting a whole number from 0 as max ply, received: -1"}},
        {{pgn, exp, "4", "9999999999"},
         {"Expecting a whole number from 0 as max ply, received: 9999999999"}},
        {{dir + "/none.pgn", exp}, {"Could not open <" + dir + "/none.pgn> for reading"}},
        {{dir, exp}, {"Could not open <" + dir + "> for reading (not a regular file)"}},
        {{"/dev/zero", exp}, {"Could not open </dev/zero> for reading (not a regular file)"}},
        {{dir + "/fifo", exp},
         {"Could not open <" + dir + "/fifo> for reading (not a regular file)"}},
        {{pgn, dir + "/book.bin"},
         {"Could not open <" + dir + "/book.bin> for writing (not an experience file)"}},
        {{pgn, dir}, {"Could not open <" + dir + "> for writing (Is a directory)"}},
    };
    for (const auto& c : cases) {
        const auto out = import(c.args);
        EXPECT_EQ(out.size() > 7 ? after_heading(out) : out, c.out) << c.args[0];
    }
    // No built.exp may appear: a refused import must not create the experience file, even when its
    // path was valid and only the games could not be read.
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"games.pgn", "book.bin", "fifo"}));
    EXPECT_EQ(read_bytes(dir + "/book.bin"), std::string(64, '\x01'));
}

TEST(PgnImporter, EmptyAndGameless) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string exp = dir + "/built.exp";
    // All three texts are imported into the same experience file, so the second and third runs
    // meet one that already exists but holds no record. The expected output ends with the summary,
    // as there is no rebuild when no move was added.
    for (const std::string& text :
         {std::string(), std::string("\r\n\r\n"), std::string("% nothing but an escape\n")}) {
        write_bytes(dir + "/games.pgn", text);
        EXPECT_EQ(after_heading(import({dir + "/games.pgn", exp})),
                  std::vector<std::string>{"100.00% -> Games: 0 read, 0 kept, 0 rejected (0 with "
                                           "faults). Moves added: 0. Exp size: 0 B"});
    }
    // After three runs the file is exactly one signature long, so an import into an existing file
    // does not write a second one.
    EXPECT_EQ(read_bytes(exp), std::string(SignatureV2));
}

// Games with bytes replaced, dropped, doubled and swapped, in one file: every game is read
// without harm and accounted for, and the file built loads whole.
TEST(PgnImporter, SurvivesMutatedGames) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string pgn = dir + "/games.pgn", exp = dir + "/built.exp";
    // The third seed brings in what the other two lack: a start from a FEN with Black to move at
    // move 30, the Chess960 variant, mate scores, a variation and a comment that runs to the end
    // of its line.
    const std::vector<std::string> seeds = {
        WhiteWin, LevelDraw,
        "[FEN \"1r4kr/pppppppp/8/8/8/8/PPPPPPPP/RK5R b HAhb - 4 30\"]\n[Variant \"Chess960\"]\n"
        "30... O-O {-M3/20} (30... Kh8 {+0.1/3}) 31. O-O-O $2 {+M2/20} ; x\n1-0\n"};
    const char symbols[] = "[]{}()\";%$.+#-=/0123456789abcdefghxKQRBNOMP \r\n\t\x00\xff";
    // The length is given explicitly because the list contains a zero byte. Built from the pointer
    // alone, the string would end there and lose the zero and the 0xff after it. The 1 taken off
    // is the literal's own terminator.
    const std::string alphabet(symbols, sizeof(symbols) - 1);

    const std::string text =
        Halvane::TestSupport::mutated_collection(seeds, 600, 6, alphabet, 20261225, "");
    write_bytes(pgn, text);

    const auto out = import({pgn, exp});
    std::string summary;
    size_t faults = 0;
    // Each faulty game prints one line that starts with "Game ", and the comparison adds 1 for it.
    // The total is then held against the number in the summary, so a fault that is reported but
    // not counted, or counted but not reported, fails the test.
    for (const std::string& l : out) {
        if (l.rfind("100.00% -> ", 0) == 0) summary = l;
        faults += l.rfind("Game ", 0) == 0;
    }
    ASSERT_FALSE(summary.empty());
    // The opening parenthesis is part of the search so that the whole number has to match: without
    // it, 12 would also be found in 112.
    EXPECT_NE(summary.find("(" + std::to_string(faults) + " with faults)"), std::string::npos)
        << summary;
    // Guards the test itself: with few faults the mutations would hardly have reached the error
    // paths.
    EXPECT_GT(faults, 50u);
    // The space before the 0 keeps a count such as 10 or 200 from matching. Some games must
    // survive, or the load check below would have nothing to look at.
    EXPECT_EQ(summary.find(" 0 kept"), std::string::npos) << summary;

    EXPECT_EQ(ExpTest::load_problems(exp), "");
}
