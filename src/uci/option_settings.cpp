#include "uci/option_settings.h"

#include <string>

namespace Halvane::UCI {

namespace {

Search::AnalysisContempt analysis_contempt(const Option& o) {
    using Search::AnalysisContempt;
    return o == "Off"     ? AnalysisContempt::Off
           : o == "White" ? AnalysisContempt::White
           : o == "Black" ? AnalysisContempt::Black
                          : AnalysisContempt::Both;
}

BookSettings book_settings(const OptionsMap& options, const std::string& book) {
    BookSettings s;
    s.enabled = bool(options.at(book));
    s.bestMove = bool(options.at(book + " BestBookMove"));
    s.depth = int(options.at(book + " Depth"));
    return s;
}

} // namespace

Search::Settings search_settings(const OptionsMap& options) {
    Search::Settings s;
    s.multiPV = size_t(options.at("MultiPV"));
    s.contempt = int(options.at("Contempt"));
    s.analysisContempt = analysis_contempt(options.at("Analysis Contempt"));
    s.analyseMode = bool(options.at("UCI_AnalyseMode"));
    s.showWDL = bool(options.at("UCI_ShowWDL"));

    s.limitStrength = bool(options.at("UCI_LimitStrength"));
    s.elo = int(options.at("UCI_Elo"));
    s.skillLevel = double(options.at("Skill Level"));

    s.time.minThinkingTime = int(options.at("Minimum Thinking Time"));
    s.time.moveOverhead = int(options.at("Move Overhead"));
    s.time.slowMover = int(options.at("Slow Mover"));
    s.time.nodesTime = int(options.at("nodestime"));
    s.time.ponder = bool(options.at("Ponder"));

    s.tablebases.probeDepth = int(options.at("SyzygyProbeDepth"));
    s.tablebases.rule50 = bool(options.at("Syzygy50MoveRule"));
    s.tablebases.probeLimit = int(options.at("SyzygyProbeLimit"));

    s.books = {book_settings(options, "Book1"), book_settings(options, "Book2")};
    return s;
}

Experience::Settings experience_settings(const OptionsMap& options) {
    Experience::Settings s;
    s.enabled = bool(options.at("Experience Enabled"));
    s.file = std::string(options.at("Experience File"));
    s.readonly = bool(options.at("Experience Readonly"));
    s.book = bool(options.at("Experience Book"));
    s.bookBestMove = bool(options.at("Experience Book Best Move"));
    s.evalImportance = int(options.at("Experience Book Eval Importance"));
    s.bookMaxMoves = int(options.at("Experience Book Max Moves"));
    return s;
}

Eval::NNUE::Settings network_settings(const OptionsMap& options) {
    return {bool(options.at("Use NNUE")), std::string(options.at("EvalFile"))};
}

} // namespace Halvane::UCI
