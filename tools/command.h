// The command line: playlist-load [--json | --count] PLAYLIST...
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/report.h"

namespace tool {

inline constexpr char kProgramName[] = "playlist-load";

// Exit statuses.
inline constexpr int kAllLoaded = 0;
inline constexpr int kSomeFailed = 1;  // at least one playlist could not be loaded
inline constexpr int kUsage = 2;       // the command line, or a setting it runs under, is wrong

struct Options {
    Format format = Format::Text;
    bool help = false;
    std::vector<std::string> files;
};

// The options, or nothing with the reason in error. "--" ends the options.
std::optional<Options> parseArguments(const std::vector<std::string>& arguments, std::string& error);

// Loads every playlist named, printing each to out as it loads and each failure as one line to
// err; one playlist's failure stops none of the others. registryFile is named in the hint given
// when no reader was found. Returns the exit status.
int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
        const std::string& registryFile = std::string());

// The program: the platform's settings chosen and checked (tools/settings.h), then run().
int runProgram(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace tool
