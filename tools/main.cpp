// playlist-load: loads playlists through the readers registered for their extensions.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/command.h"

int main(int argc, char** argv) {
    try {
        return tool::runProgram(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << tool::kProgramName << ": " << e.what() << '\n';
        return tool::kSomeFailed;
    }
}
