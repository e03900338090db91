/*
 * Draws a one-line progress display that rewrites itself in place. Progress::entry() does the
 * counting and calls update() once per 256 entries; update() then draws only when both time limits
 * have passed. start() must come before the entries, since it sets the times those limits are
 * measured from, and stop() blanks the line.
 */
#include "tools/progress.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace tool {
namespace {

constexpr std::chrono::milliseconds kQuietFor{1000};  // a load shorter than this shows nothing
constexpr std::chrono::milliseconds kRedrawEvery{250};

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

}  // namespace

bool progressWanted(bool json, bool entriesPrinted) {
    return !json && isTerminal(stderr) && !(entriesPrinted && isTerminal(stdout));
}

void Progress::start() noexcept {
    entries_ = 0;
    started_ = drawn_ = Clock::now();
}

void Progress::update() noexcept {
    const Clock::time_point now = Clock::now();
    if (now - started_ < kQuietFor || now - drawn_ < kRedrawEvery) return;
    drawn_ = now;
    // At least one second here, because of the kQuietFor test, so the rate below never divides by
    // zero.
    const double seconds = std::chrono::duration<double>(now - started_).count();
    // Padded to the last line's width, so that nothing of it is left (no terminal codes needed).
    const int width = std::fprintf(stream_, "\r%lu entries, %.0f entries/s", static_cast<unsigned long>(entries_),
                                   static_cast<double>(entries_) / seconds);
    if (width > 0 && width < drawnWidth_) std::fprintf(stream_, "%*s", drawnWidth_ - width, "");
    // Keeps the widest line, not the latest, so that stop() blanks everything ever drawn.
    if (width > 0 && width > drawnWidth_) drawnWidth_ = width;
    std::fflush(stream_);
}

void Progress::stop() noexcept {
    // Nothing drawn means nothing is written, so the destructor's call after an explicit stop()
    // has no effect.
    if (drawnWidth_ == 0) return;
    std::fprintf(stream_, "\r%*s\r", drawnWidth_, "");
    std::fflush(stream_);
    drawnWidth_ = 0;
}

}  // namespace tool
