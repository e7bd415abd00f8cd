// A stand-in UCI engine that follows a script, for the match runner's tests.
//
// Each "go" takes the next argument: a move is answered at once with "bestmove <move>";
// "late:<ms>:<move>" answers after sleeping; "exit" ends the program without an answer;
// "hang" never answers. Once the script is used up it answers "bestmove 0000".

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char* argv[]) {
    int next = 1;
    std::string line;
    bool hung = false;
    while (std::getline(std::cin, line)) {
        if (line == "uci")
            std::cout << "id name Fake\nuciok" << std::endl;
        else if (line == "isready")
            std::cout << "readyok" << std::endl;
        else if (line == "quit")
            return 0;
        else if (line.rfind("go", 0) == 0 && !hung) {
            std::string step = next < argc ? argv[next++] : "0000";
            if (step == "exit") return 0;
            if (step == "hang") {
                hung = true;
                continue;
            }
            if (step.rfind("late:", 0) == 0) {
                const auto colon = step.find(':', 5);
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::atoi(step.substr(5, colon - 5).c_str())));
                step = step.substr(colon + 1);
            }
            std::cout << "info depth 1 score cp 12\nbestmove " << step << std::endl;
        }
    }
    return 0;
}
