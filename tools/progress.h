// Progress of a long load on standard error: once a load has run for about a second, one line
// that updates in place (entries so far, entries per second), cleared when the load ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>

namespace tool {

// Whether progress may be shown: standard error is a terminal, and the entries themselves are
// not going to the same screen (text output to a terminal shows its own progress, and a line
// that updates there would break the entries' lines); never with JSON.
bool progressWanted(bool json, bool entriesPrinted);

class Progress {
public:
    explicit Progress(bool shown, std::FILE* stream = stderr) noexcept : shown_(shown), stream_(stream) {}
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress() { stop(); }

    void start() noexcept;  // a load begins
    void entry() noexcept {
        if (shown_ && (++entries_ & kClockEvery) == 0) update();
    }
    void stop() noexcept;  // clears the line, if one was drawn

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kClockEvery = 255;  // the clock is read once per 256 entries

    void update() noexcept;

    bool shown_;
    std::FILE* stream_;
    std::size_t entries_ = 0;
    Clock::time_point started_{};
    Clock::time_point drawn_{};
    int drawnWidth_ = 0;  // the characters on the line now
};

}  // namespace tool
