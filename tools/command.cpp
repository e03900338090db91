#include "tools/command.h"

#include "tools/load.h"
#include "tools/report.h"

namespace tool {
namespace {

void printUsage(std::ostream& out) {
    out << "usage: " << kProgramName << " [--json] PLAYLIST...\n"
    "Loads each playlist through the reader registered for its extension and prints\n"
    "every entry's key and location, then the reader's result.\n"
    "  --json  print one JSON array with an object per playlist\n";
}

bool isOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

void reportFailure(std::ostream& err, const LoadReport& report) {
    err << kProgramName << ": " << utf8FromAnsi(report.file) << ": " << report.error << '\n';
}

// Prints the playlists as they are loaded; true when every one loaded.
bool loadAll(const Options& options, std::ostream& out, std::ostream& err) {
    bool allLoaded = true;
    if (options.json) out << "[\n";
    const char* separator = "  ";
    for (const std::string& file : options.files) {
        const LoadReport report = loadPlaylist(file);
        if (options.json) {
            out << separator;
            printJson(out, report);
            separator = ",\n  ";
        } else {
            printText(out, report);
        }
        if (!report.loaded()) {
            reportFailure(err, report);
            allLoaded = false;
        }
        out.flush();
    }
    if (options.json) out << "\n]\n";
    return allLoaded;
}

}  // namespace

std::optional<Options> parseArguments(const std::vector<std::string>& arguments, std::string& error) {
    Options options;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        if (optionsEnded || !isOption(argument)) options.files.push_back(argument);
        else if (argument == "--") optionsEnded = true;
        else if (argument == "--json") options.json = true;
        else if (argument == "--help" || argument == "-h") options.help = true;
        else {
            error = "unknown option " + argument;
            return std::nullopt;
        }
    }
    if (options.files.empty() && !options.help) {
        error = "no playlist given";
        return std::nullopt;
    }
    return options;
}

int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    std::string error;
    const std::optional<Options> options = parseArguments(arguments, error);
    if (!options) {
        err << kProgramName << ": " << error << '\n';
        printUsage(err);
        return kUsage;
    }
    if (options->help) {
        printUsage(out);
        return kAllLoaded;
    }
    return loadAll(*options, out, err) ? kAllLoaded : kSomeFailed;
}

}  // namespace tool
