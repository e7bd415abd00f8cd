#include "uci/uci.h"

#include <iostream>
#include <sstream>
#include <string>

#include "uci/misc.h"

namespace Halvane::UCI {

namespace {

// No command needs more; the longest real game written out as a move list stays far below it.
constexpr size_t MaxLineLength = 256 * 1024;

enum class ReadResult { Line, TooLong, End };

// Reads one line through std::cin's current buffer (the debug log may have replaced it). A line
// beyond MaxLineLength is consumed to its end and reported, never stored.
ReadResult read_line(std::string& line) {
    std::streambuf* in = std::cin.rdbuf();
    line.clear();
    bool tooLong = false, any = false;

    for (int c = in->sbumpc(); c != std::char_traits<char>::eof(); c = in->sbumpc()) {
        any = true;
        if (c == '\n') return tooLong ? ReadResult::TooLong : ReadResult::Line;
        if (line.size() < MaxLineLength)
            line += char(c);
        else
            tooLong = true;
    }
    if (!any) return ReadResult::End;
    return tooLong ? ReadResult::TooLong : ReadResult::Line;
}

} // namespace

void loop(int argc, char* argv[]) {
    std::string token, cmd;
    // Without arguments (argc can even be 0 when started by a bare exec) commands come from input.
    const bool interactive = argc <= 1;

    for (int i = 1; i < argc; ++i) cmd += std::string(argv[i]) + " ";

    do {
        if (interactive) {
            const ReadResult r = read_line(cmd);
            if (r == ReadResult::End) cmd = "quit";
            if (r == ReadResult::TooLong) {
                sync_cout << "info string Input line too long, ignored" << sync_endl;
                continue;
            }
        }

        std::istringstream is(cmd);
        token.clear();
        is >> std::skipws >> token;

        if (token == "quit")
            break;
        else if (token == "uci")
            sync_cout << "id name " << engine_info(true) << "\n"
                      << Options << "\nuciok" << sync_endl;
        else if (token == "setoption")
            setoption(Options, is);
        else if (token == "isready")
            sync_cout << "readyok" << sync_endl;
        else if (token == "compiler")
            sync_cout << compiler_info() << sync_endl;
        else if (!token.empty() && token[0] != '#')
            sync_cout << "Unknown command: " << cmd << sync_endl;

    } while (interactive);
}

} // namespace Halvane::UCI
