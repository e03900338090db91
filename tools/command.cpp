/*
 * Turns the command line into a load of the playlists it names and an exit status. runProgram
 * parses the arguments to learn whether settings are needed, prepares them, then passes the same
 * arguments to run, which parses them again and reports what is wrong with them. run creates the
 * one StreamingHost that loadAll uses for the whole run. Entries go to out through a shared
 * printer, while failures and hints go to err, so the results can be redirected on their own.
 */
#include "tools/command.h"

#include "tools/load.h"
#include "tools/progress.h"
#include "tools/settings.h"
#include "tools/streaming_host.h"

namespace tool {
namespace {

void printUsage(std::ostream& out) {
    out << "usage: " << kProgramName
        << " [--json | --count] PLAYLIST...\n"
           "Loads each playlist through the reader registered for its extension and prints\n"
           "every entry's key and location as the reader adds it, then the reader's result.\n"
           "  --json   print one JSON array with an object per playlist\n"
           "  --count  print only each playlist's number of entries and result\n"
           "Exit status: 0 every playlist loaded, 1 some did not, 2 wrong use or a setting that does not work.\n";
}

// A lone "-" and an empty argument fail the length test and so count as playlist names.
bool isOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

void reportFailure(std::ostream& err, const PlaylistEnd& end) {
    err << kProgramName << ": " << readable(host::Text(end.file)) << ": " << end.error << '\n';
}

// Once per run, when some playlist found no reader: where the readers are looked up; where only
// the other bitness's readers are registered, which regsvr32 registers this program's own.
void hintAtRegistration(std::ostream& err, const std::string& registryFile, bool otherBitness) {
    // The two hints exclude each other: when a reader exists for the other bitness, only that is
    // told. The pointer size picks the text, 8 bytes meaning that this program is the 64-bit one.
    if (otherBitness) {
        err << kProgramName
            << (sizeof(void*) == 8
                    ? ": this playlist-load is a 64-bit program and loads only 64-bit readers: register the x64\\ "
                      "folder's DLLs with %SystemRoot%\\System32\\regsvr32.exe, or run the x86\\ folder's "
                      "playlist-load.exe\n"
                    : ": this playlist-load is a 32-bit program and loads only 32-bit readers: register the x86\\ "
                      "folder's DLLs with %SystemRoot%\\SysWOW64\\regsvr32.exe, or run the x64\\ folder's "
                      "playlist-load.exe\n");
        return;
    }
    err << kProgramName << ": the readers are looked up in ";
    if (registryFile.empty()) err << "the registry; regsvr32 registers a reader\n";
    else err << "the registry file " << registryFile << "; readers-regsvr LIBRARY registers a reader there\n";
}

// Prints the playlists as they are loaded; true when every one loaded.
bool loadAll(const Options& options, StreamingHost& host, std::ostream& out, std::ostream& err,
             const std::string& registryFile) {
    // One printer serves the whole loop, since --json makes a single array of all playlists.
    const std::unique_ptr<Printer> printer = makePrinter(options.format, out);
    Progress progress(progressWanted(options.format == Format::Json, options.format == Format::Text));
    bool allLoaded = true;
    bool noReader = false, otherBitness = false;
    for (const std::string& file : options.files) {
        const PlaylistEnd end = loadPlaylist(file, host, *printer, progress);
        if (end.loaded()) continue;
        reportFailure(err, end);
        allLoaded = false;
        // Both flags only ever turn on, so a later playlist that fails for another reason does not
        // drop the hint.
        noReader = noReader || end.noReader;
        otherBitness = otherBitness || end.otherBitness;
    }
    printer->finished();
    // Puts buffered results out ahead of the hint when both streams reach the same screen.
    out.flush();
    if (noReader) hintAtRegistration(err, registryFile, otherBitness);
    return allLoaded;
}

}  // namespace

std::optional<Options> parseArguments(const std::vector<std::string>& arguments, std::string& error) {
    Options options;
    bool optionsEnded = false;
    bool formatGiven = false;
    for (const std::string& argument : arguments) {
        // After "--" every argument is a file, so "-- --json" asks for a playlist called "--json".
        if (optionsEnded || !isOption(argument)) {
            options.files.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--json" || argument == "--count") {
            const Format format = argument == "--json" ? Format::Json : Format::Count;
            // formatGiven tells a format that was asked for from the default Text; without it the
            // first --json would already count as a conflict. Repeating the same option is
            // accepted.
            if (formatGiven && options.format != format) {
                error = "--json and --count cannot go together";
                return std::nullopt;
            }
            options.format = format;
            formatGiven = true;
        } else if (argument == "--help" || argument == "-h") {
            // Parsing goes on after help, so an unknown option behind it is still an error.
            options.help = true;
        } else {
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

int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
        const std::string& registryFile) {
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
    // The host's status is not tested here: loadPlaylist checks it once a reader is found and
    // reports a failed setup as that playlist's error.
    StreamingHost host;
    const bool allLoaded = loadAll(*options, host, out, err, registryFile);
    return allLoaded ? kAllLoaded : kSomeFailed;
}

int runProgram(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    std::string ignored;
    const std::optional<Options> options = parseArguments(arguments, ignored);
    if (!options || options->help) return run(arguments, out, err);  // help and wrong use need no settings
    const Settings settings = prepareSettings(RegistryUse::Read);
    if (!settings.error.empty()) {
        err << kProgramName << ": " << settings.error << '\n';
        return kUsage;
    }
    return run(arguments, out, err, settings.registryFile);
}

}  // namespace tool
