// playlist-load: loads playlists through the readers registered for their extensions.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "tools/command.h"

namespace {

constexpr char kOutOfMemory[] = "playlist-load: out of memory\n";

// Whether the failure that ends the program is memory: an exception that could not even be made
// (the runtime then ends the program with no exception active), or std::bad_alloc.
bool memoryRanOut() noexcept {
    const std::exception_ptr active = std::current_exception();
    if (!active) return true;
    try {
        std::rethrow_exception(active);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

// What ends the program where no handler can run: out of memory is reported, with the exit
// status of any other failure, as a line that needs no memory to print.
[[noreturn]] void terminated() noexcept {
    if (!memoryRanOut()) std::abort();
    std::fputs(kOutOfMemory, stderr);
    std::_Exit(tool::kSomeFailed);
}

}  // namespace

int main(int argc, char** argv) {
    std::set_terminate(terminated);
    try {
        return tool::runProgram(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        std::fputs(kOutOfMemory, stderr);
        return tool::kSomeFailed;
    } catch (const std::exception& e) {
        std::cerr << tool::kProgramName << ": " << e.what() << '\n';
        return tool::kSomeFailed;
    }
}
