// What every load benchmark prints: one line a script can read, the same for the project's load
// and its floor.
//
//   units 100000 ms 812.4 kept 50000 hr 0x00000000
#pragma once

#include <chrono>
#include <cstdio>

#include "platform/win.h"

namespace bench {

class Stopwatch {
public:
    double elapsedMs() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

inline void printResult(unsigned units, double ms, std::size_t kept, HRESULT hr) {
    std::printf("units %u ms %.3f kept %zu hr 0x%08lX\n", units, ms, kept, static_cast<unsigned long>(hr));
    std::fflush(stdout);
}

}  // namespace bench
