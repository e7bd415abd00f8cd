/*
 * Feeds PGN text through a real file to GameFile and PgnReader and checks the games that come out.
 * games_of() does the round trip and collects what next() yields until it returns false, and
 * sans() flattens the moves of a game into one string for comparison. The tests cover well-formed
 * input, faults that cut a game short, and limits on the length of words, tags and games. The
 * reader only splits the text and does not judge whether a move is legal.
 */
#include "experience/pgn_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "experience/exp_support.h"
#include "experience/import_files.h"

using namespace Halvane::Experience;

namespace {

// A failed open is recorded with EXPECT because the ASSERT macros cannot be used in a function
// that returns a value.
std::vector<PgnGame> games_of(const std::string& text) {
    const std::string path = ExpTest::fresh_dir() + "/games.pgn";
    ExpTest::write_bytes(path, text);
    GameFile file;
    EXPECT_TRUE(file.open(path));
    PgnReader reader(file);
    std::vector<PgnGame> games;
    // The same object is handed to each call of next(), so the reader must clear what the previous
    // game left in it. A tag that stayed behind would show up as present in a later game that has
    // none.
    for (PgnGame g; reader.next(g);) games.push_back(g);
    return games;
}

std::string sans(const PgnGame& g) {
    std::string s;
    for (const PgnPly& p : g.plies) s += (s.empty() ? "" : " ") + p.san;
    return s;
}

} // namespace

TEST(PgnReader, ReadsTagsMovesCommentsAndResults) {
    // The first game gathers the awkward forms: a byte order mark, an escape line with a tag in it
    // that must be ignored, two tags on one line, a move glued to its number, nested variations,
    // and both kinds of comment. The second has no tags and starts right after a result, the third
    // has no result, and the last ends without a newline.
    const std::string text = "\xEF\xBB\xBF"
                             "% an escape line [Event \"no\"]\r\n"
                             "[Event \"A \\\"quoted\\\" name\"]\r\n"
                             "[FEN \"4k3/8/8/8/8/8/8/4K3 w - - 0 1\"] [SetUp \"1\"]\r\n"
                             "[Variant \"Chess960\"]\n"
                             "[Result \"1-0\"]\n\n"
                             "{A game comment} 1. e4 $1 {+0.35/18 0.5s} e5!? ; -0.20/12 line\n"
                             "2.Nf3 (2. Nc3 {x} (2. f4 exf4) Nc6) 2... Nc6 {[%eval 0.4]}\n"
                             "3. Bb5 {first +1.00/5} {+0.50/9} 1-0\n"
                             "1. d4 d5 *\n"
                             "[Event \"no result\"]\n1. c4 e5\n"
                             "[Event \"next\"]\n1. e4 1/2-1/2";
    const std::vector<PgnGame> games = games_of(text);
    ASSERT_EQ(games.size(), 4u);

    const PgnGame& g = games[0];
    EXPECT_EQ(g.number, 1u);
    EXPECT_EQ(g.problem, "");
    EXPECT_EQ(g.fen.value, "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_TRUE(g.setUp.present && g.variant.present && g.result.present);
    EXPECT_EQ(g.variant.value, "Chess960");
    EXPECT_EQ(g.result.value, "1-0");
    EXPECT_EQ(g.termination, "1-0");
    EXPECT_EQ(sans(g), "e4 e5!? Nf3 Nc6 Bb5");
    // The expected values fit 208 units to a pawn, rounded to the nearest: 0.35 gives 72.8, so 73,
    // and -0.20 gives -41.6, so -42. Scores with a slash are from the mover's side and carry a
    // depth. The %eval form is from White's side and names none, which is stored as -1. In the
    // last row +1.00/5 is passed over because text stands before it in its comment.
    const struct {
        PgnEval::Side side;
        int value, depth;
    } evals[] = {{PgnEval::Mover, 73, 18},
                 {PgnEval::Mover, -42, 12},
                 {PgnEval::None, 0, -1}, // the variation's comment is not its move's
                 {PgnEval::White, 83, -1},
                 // The first comment that carries one.
                 {PgnEval::Mover, 104, 9}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(g.plies[i].eval.side, evals[i].side) << i;
        if (evals[i].side != PgnEval::None) {
            EXPECT_EQ(g.plies[i].eval.value, evals[i].value) << i;
            EXPECT_EQ(g.plies[i].eval.depth, evals[i].depth) << i;
        }
    }

    EXPECT_EQ(sans(games[1]), "d4 d5");
    EXPECT_EQ(games[1].termination, "*");
    EXPECT_FALSE(games[1].result.present);
    // Ended by the next game's tags.
    EXPECT_EQ(sans(games[2]), "c4 e5");
    // A missing result leaves the termination empty and is not reported as a problem.
    EXPECT_EQ(games[2].termination, "");
    EXPECT_EQ(games[2].problem, "");
    EXPECT_EQ(games[3].number, 4u);
    EXPECT_EQ(games[3].termination, "1/2-1/2");
}

TEST(PgnReader, FaultsEndTheMovesWhereTheyStand) {
    // A faulty game keeps the moves before the fault, so a fault among the tags leaves none. The
    // number of games shows where reading resumes: an open comment runs to the end of the file and
    // swallows the second game, which gives 1, while an open variation is given up at the next
    // tag, which gives 2.
    const struct {
        const char* text;
        size_t games;
        const char* moves;   // of the first game
        const char* problem; // of the first game
    } cases[] = {
        {"", 0, "", ""},
        {" \r\n\t\n", 0, "", ""},
        {"[Event]\n1. e4 e5 1-0", 1, "", "the tag [Event] has no value"},
        {"[Event e4]\n1. e4 1-0", 1, "", "the tag [Event] has no value"},
        {"[ \"x\"]\n1. e4 1-0", 1, "", "a tag without a name"},
        {"[Event \"x\n1. e4 1-0", 1, "", "the value of the tag [Event] is not closed on its line"},
        {"[Event \"x\" 1. e4 1-0", 1, "", "the tag [Event] is not closed"},
        {"1. e4 {open comment 1-0\n[Event \"x\"] 1. d4 1-0", 1, "e4",
         "a comment is not closed before the end of the file"},
        {"1. e4 (1. d4 d5 e5 1-0\n[Event \"x\"]\n1. d4 1-0", 2, "e4", "a variation is not closed"},
        {"1. e4 (1. d4 d5", 1, "e4", "a variation is not closed"},
        {"1. e4 ) e5 1-0", 1, "e4", "an unexpected ')'"},
        {"1. e4 e5 } Nf3 1-0", 1, "e4 e5", "an unexpected '}'"},
        // What is no move is read as a word; the replay finds it out.
        {"1. e4 \x01\xff\xfe e5 1-0", 1, "e4 \x01\xff\xfe e5", ""},
        {"1. e4 0-0 0-0-0 1-0", 1, "e4 0-0 0-0-0", ""},
    };
    for (const auto& c : cases) {
        const std::vector<PgnGame> games = games_of(c.text);
        // Stops the test on a wrong count, since the checks below index the first game.
        ASSERT_EQ(games.size(), c.games) << c.text;
        if (!c.games) continue;
        EXPECT_EQ(sans(games[0]), c.moves) << c.text;
        EXPECT_EQ(games[0].problem, c.problem) << c.text;
    }
}

TEST(PgnReader, BoundsWhatItHolds) {
    // A file of one huge line: many games, words and comments far longer than any real one.
    std::string text;
    // These ordinary games come first to show that line length alone does no harm: the 2000th is
    // still read in full.
    for (int i = 0; i < 2000; ++i) text += "[Event \"g\"] 1. e4 {+0.10/5} e5 1-0 ";
    text += "1. " + std::string(100000, 'N') + " {" + std::string(100000, 'c') + "} 1-0 ";
    text += "[FEN \"" + std::string(100000, '8') + "\"] 1-0";
    const std::vector<PgnGame> games = games_of(text);
    ASSERT_EQ(games.size(), 2002u);
    EXPECT_EQ(sans(games[1999]), "e4 e5");
    EXPECT_EQ(games[1999].plies[0].eval.value, 21);
    // The overlong word is cut and still counts as a move, and the overlong tag value in the next
    // game is cut in the same way. Neither ends the reading.
    EXPECT_LE(games[2000].plies.at(0).san.size(), 40u);
    EXPECT_LE(games[2001].fen.value.size(), 1024u);

    std::string longGame;
    // Four plies a round make 40004 in all, about twice the limit. The first 20000 are kept, the
    // rest is dropped, and the text still counts as a single game.
    for (int i = 0; i < 10001; ++i) longGame += "Nf3 Nf6 Ng1 Ng8 ";
    const std::vector<PgnGame> one = games_of(longGame + "1-0");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].plies.size(), 20000u);
    EXPECT_EQ(one[0].problem, "more than 20000 plies");
}
