// The command-line host: the built programs (playlist-load and readers-regsvr), each run as a user
// runs it, with the environment each case gives: the registry file they choose, the settings and
// arguments they refuse, readers-regsvr's loader reasons, the progress line.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "tool_test.h"
#include "tools/command.h"

namespace tool_test {
namespace {

struct Ran {
    int status;
    std::string out;
    std::string err;
};

std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program run with a clean setting: neither of the stand-in's variables unless given.
Ran runProgram(const TempFolder& scratch, const std::vector<std::string>& environment,
               const std::vector<std::string>& command, const char* around = nullptr) {
    std::string line = "env -u STANDIN_REGISTRY -u STANDIN_ACP";
    for (const std::string& setting : environment) line += " " + shellQuoted(setting);
    for (const std::string& word : command) line += " " + shellQuoted(word);
    if (around) line = std::string(around) + " " + shellQuoted(line) + " /dev/null";
    const std::string out = scratch.pathOf("run.out"), err = scratch.pathOf("run.err");
    const int raw = std::system((line + " >" + shellQuoted(out) + " 2>" + shellQuoted(err) + " </dev/null").c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, fileText(out), fileText(err)};
}

class Programs : public ::testing::Test {
protected:
    Ran regsvr(const std::vector<std::string>& environment, const std::vector<std::string>& arguments) {
        std::vector<std::string> command{TOOL_TEST_REGSVR};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runProgram(scratch, environment, command);
    }
    Ran load(const std::vector<std::string>& environment, const std::vector<std::string>& arguments,
             const char* around = nullptr) {
        std::vector<std::string> command{TOOL_TEST_PLAYLIST_LOAD};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runProgram(scratch, environment, command, around);
    }

    TempFolder scratch;  // the programs' output
    TempFolder folder;
};

// Without STANDIN_REGISTRY the registration goes to a file of the user's own, which the
// registration tool names and the loading tool reads. XDG_STATE_HOME counts only as an absolute path.
TEST_F(Programs, WithoutTheVariableTheRegistryIsAFileOfTheUsersOwn) {
    const std::string home = folder.pathOf("home");
    static const struct {
        const char* stateHome;  // null: unset
        const char* below;      // the registry file's folder, below the test's folder
    } cases[] = {
        {nullptr, "home/.local/state"},
        {"relative/state", "home/.local/state"},
        {"@/state", "state"},  // @ stands for the test's folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stateHome ? c.stateHome : "(unset)");
        std::filesystem::remove_all(folder.pathOf("home"));
        std::filesystem::remove_all(folder.pathOf("state"));
        std::vector<std::string> environment{"HOME=" + home};
        if (c.stateHome) {
            std::string value = c.stateHome;
            if (value[0] == '@') value = folder.path() + value.substr(1);
            environment.push_back("XDG_STATE_HOME=" + value);
        }
        const std::string file = folder.pathOf(c.below) + "/playlist-readers/registry.reg";
        const Ran registered = regsvr(environment, {TOOL_TEST_TALVIK_PATH});
        EXPECT_EQ(registered.status, 0) << registered.err;
        EXPECT_NE(registered.out.find("succeeded (0x00000000); registry file " + file + "\n"), std::string::npos)
            << registered.out;
        EXPECT_TRUE(std::filesystem::is_regular_file(file));
        const Ran loaded = load(environment, {"--count", folder.write("list.m3u", "a.mp3\n")});
        EXPECT_EQ(loaded.status, 0) << loaded.err;
        EXPECT_EQ(loaded.out, folder.pathOf("list.m3u") + ": 1 entry, result S_OK (0x00000000)\n");
    }
}

// A registry file that cannot be read stops both tools with one line naming the file and the
// reason; one that cannot be written stops the registration alone, since a load writes nothing.
// The file is left as it was.
TEST_F(Programs, ARegistryFileThatDoesNotWorkIsAnErrorAndIsLeftAlone) {
    std::filesystem::create_directory(folder.pathOf("a-folder"));
    folder.write("notes.reg", "these are notes, not a registry\n");
    std::filesystem::create_directory(folder.pathOf("locked"));
    const bool root = geteuid() == 0;  // root reads and writes whatever the modes say
    static const struct {
        const char* name;
        const char* file;  // below the test's folder
        int regsvrStatus;
        const char* reason;
        bool loadRefuses;  // the load stops with the same reason; else it finds no reader
        bool needsAUser;
    } cases[] = {
        {"folder", "a-folder", 2, "cannot read the registry file @: it is a folder", true, false},
        {"not a registry", "notes.reg", 2,
         "cannot read the registry file @: it is not a registry file (its first line is not \"Windows Registry "
         "Editor Version 5.00\")",
         true, false},
        {"missing folder", "missing/r.reg", 5, "cannot write the registry file @: No such file or directory", false,
         false},
        {"folder without write", "locked/r.reg", 5, "cannot write the registry file @: Permission denied", false, true},
    };
    std::filesystem::permissions(folder.pathOf("locked"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const std::string playlist = folder.write("list.m3u", "a.mp3\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsAUser && root) continue;
        const std::string file = folder.pathOf(c.file);
        std::string reason = c.reason;
        reason.replace(reason.find('@'), 1, file);
        const std::string before = fileText(file);
        const Ran registered = regsvr({"STANDIN_REGISTRY=" + file}, {TOOL_TEST_TALVIK_PATH});
        EXPECT_EQ(registered.status, c.regsvrStatus);
        EXPECT_EQ(registered.out, "");
        EXPECT_NE(registered.err.find(reason + "\n"), std::string::npos) << registered.err;
        EXPECT_EQ(lineCount(registered.err), 1u) << registered.err;
        const Ran loaded = load({"STANDIN_REGISTRY=" + file}, {playlist});
        if (c.loadRefuses) {
            EXPECT_EQ(loaded.status, tool::kUsage);
            EXPECT_EQ(loaded.out, "");
            EXPECT_EQ(loaded.err, "playlist-load: " + reason + "\n");
        } else {
            EXPECT_EQ(loaded.status, tool::kSomeFailed);
            EXPECT_NE(loaded.err.find("no reader is registered for \".m3u\""), std::string::npos) << loaded.err;
            EXPECT_FALSE(std::filesystem::exists(file));
        }
        EXPECT_EQ(fileText(file), before);
    }
    std::filesystem::permissions(folder.pathOf("locked"), std::filesystem::perms::owner_all);
}

// A load only reads the registry: with nothing registered it makes neither the file nor its
// folders, and a registry file nobody may write, in a folder nobody may write, serves it as it is.
TEST_F(Programs, ALoadWritesNoRegistryFile) {
    const std::string playlist = folder.write("list.m3u", "a.mp3\n");
    const std::string home = folder.pathOf("home");
    const Ran unregistered = load({"HOME=" + home}, {playlist});
    EXPECT_EQ(unregistered.status, tool::kSomeFailed);
    EXPECT_NE(unregistered.err.find("no reader is registered for \".m3u\""), std::string::npos) << unregistered.err;
    EXPECT_FALSE(std::filesystem::exists(home));

    std::filesystem::create_directory(folder.pathOf("shared"));
    const std::string file = folder.pathOf("shared/r.reg");
    ASSERT_EQ(regsvr({"STANDIN_REGISTRY=" + file}, {TOOL_TEST_TALVIK_PATH}).status, 0);
    const std::string before = fileText(file);
    const auto namesIn = [](const std::string& path) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> names = namesIn(folder.pathOf("shared"));
    using std::filesystem::perms;
    std::filesystem::permissions(file, perms::owner_read | perms::group_read | perms::others_read);
    std::filesystem::permissions(folder.pathOf("shared"), perms::owner_read | perms::owner_exec);
    const Ran loaded = load({"STANDIN_REGISTRY=" + file}, {"--count", playlist});
    EXPECT_EQ(loaded.status, tool::kAllLoaded) << loaded.err;
    EXPECT_EQ(loaded.out, playlist + ": 1 entry, result S_OK (0x00000000)\n");
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(fileText(file), before);
    EXPECT_EQ(std::filesystem::status(file).permissions(), perms::owner_read | perms::group_read | perms::others_read);
    EXPECT_EQ(namesIn(folder.pathOf("shared")), names);
    std::filesystem::permissions(folder.pathOf("shared"), perms::owner_all);
}

TEST_F(Programs, AnUnknownCodePageSettingIsAnError) {
    for (const char* setting : {"1234", "abc", ""}) {
        SCOPED_TRACE(setting);
        const std::vector<std::string> environment{std::string("STANDIN_ACP=") + setting,
                                                   "STANDIN_REGISTRY=" + folder.pathOf("r.reg")};
        const std::string line =
            std::string("STANDIN_ACP is \"") + setting + "\": it takes 65001 (UTF-8, the default), 1252 or 932\n";
        const Ran registered = regsvr(environment, {TOOL_TEST_TALVIK_PATH});
        EXPECT_EQ(registered.status, 2);
        EXPECT_EQ(registered.err, "readers-regsvr: " + line);
        const Ran loaded = load(environment, {folder.write("list.m3u", "a.mp3\n")});
        EXPECT_EQ(loaded.status, tool::kUsage);
        EXPECT_EQ(loaded.err, "playlist-load: " + line);
    }
}

TEST_F(Programs, RegsvrPrintsItsUsageWhenAskedAndSaysWhyItRefuses) {
    for (const char* ask : {"/?", "-?", "-h", "--help"}) {
        SCOPED_TRACE(ask);
        const Ran run = regsvr({}, {ask});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind("usage: readers-regsvr [/u] [/s] LIBRARY\n", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
    static const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } wrong[] = {
        {{"--bogus", "lib.so"}, "unknown option --bogus"},
        {{"/x", "lib.so"}, "unknown option /x"},
        {{"a.so", "b.so"}, "two libraries given (a.so and b.so); it registers one at a time"},
        {{"/u"}, "no library given"},
        {{""}, "an empty argument names no library"},
    };
    for (const auto& c : wrong) {
        SCOPED_TRACE(c.reason);
        const Ran run = regsvr({}, c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(std::string("readers-regsvr: ") + c.reason + "\nusage: readers-regsvr", 0), 0u)
            << run.err;
    }
}

// The library that cannot be loaded: the file's own problem first, then the loader's words.
TEST_F(Programs, RegsvrSaysWhyALibraryCannotBeLoaded) {
    std::filesystem::create_directory(folder.pathOf("a-folder"));
    folder.write("text.so", "not a library\n");
    // An ELF header of a 32-bit x86 shared library, nothing after it.
    std::string elf32(52, '\0');
    elf32.replace(0, 7,
                  "\x7F"
                  "ELF\x01\x01\x01",
                  7);
    elf32[16] = 3;  // ET_DYN
    elf32[18] = 3;  // EM_386
    folder.write("x86.so", elf32);
    folder.write("TALVIK.dll", std::string("MZ\x90\0\x03\0\0\0", 8) + std::string(56, '\0'));
    static const struct {
        const char* file;
        int status;
        const char* reason;  // what the message holds after "cannot be loaded: "
    } cases[] = {
        {"absent.so", 3, "no such file"},
        {"a-folder", 3, "it is a folder"},
        {"text.so", 3, "not a library (not an ELF file); the loader says: "},
        {"x86.so", 3, "wrong architecture (32-bit x86; this tool is "},
        {"TALVIK.dll", 3,
         "it is a Windows DLL, which only Windows or Wine loads: register it with regsvr32 under Wine (wine regsvr32 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Ran run = regsvr({"STANDIN_REGISTRY=" + folder.pathOf("r.reg")}, {folder.pathOf(c.file)});
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(folder.pathOf(c.file) + " cannot be loaded: " + c.reason), std::string::npos) << run.err;
        EXPECT_EQ(lineCount(run.err), 1u);
    }
}

// Progress goes only to a terminal: with standard error a file, a long load writes nothing there.
// Under a terminal (script(1), where there is one) the updating line appears once a load is long.
TEST_F(Programs, ProgressIsShownOnlyOnATerminal) {
    const std::string registry = "STANDIN_REGISTRY=" + folder.pathOf("r.reg");
    ASSERT_EQ(regsvr({registry}, {TOOL_TEST_TALVIK_PATH}).status, 0);
    std::string lines;
    for (int i = 0; i < 150000; ++i) lines += "track" + std::to_string(i) + ".mp3\n";
    const std::string playlist = folder.write("long.m3u", lines);
    const auto started = std::chrono::steady_clock::now();
    const Ran plain = load({registry}, {"--count", playlist});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, playlist + ": 150000 entries, result S_OK (0x00000000)\n");
    EXPECT_EQ(plain.err, "");

    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) for a terminal";
    if (took < std::chrono::seconds(2)) GTEST_SKIP() << "the load is too quick here to show progress";
    const Ran onTerminal = load({registry}, {"--count", playlist}, "script -qec");
    EXPECT_EQ(onTerminal.status, 0);
    EXPECT_NE(onTerminal.out.find(" entries/s"), std::string::npos);
    EXPECT_NE(onTerminal.out.find(": 150000 entries, result S_OK"), std::string::npos);
}

// examples/README.md shows the tool's own output: each indented "$ .../playlist-load ARGS" there is
// run from the top of the tree, with both readers registered, and gives the lines below it.
struct ShownRun {
    std::vector<std::string> arguments;
    std::string output;
};

std::vector<ShownRun> runsShownIn(const std::string& readme) {
    std::vector<ShownRun> runs;
    std::istringstream lines(readme);
    const std::string prompt = "    $ ";
    bool inRun = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prompt, 0) == 0) {
            std::istringstream words(line.substr(prompt.size()));
            runs.push_back({});
            for (std::string word; words >> word;) runs.back().arguments.push_back(word);
            inRun = true;
        } else if (inRun && (line.empty() || line.rfind("    ", 0) == 0)) {
            runs.back().output += (line.empty() ? line : line.substr(4)) + "\n";
        } else {
            inRun = false;
        }
    }
    for (ShownRun& run : runs)
        while (run.output.size() >= 2 && run.output.compare(run.output.size() - 2, 2, "\n\n") == 0)
            run.output.pop_back();
    return runs;
}

TEST_F(Programs, TheExamplesShowTheToolsOwnOutput) {
    const std::string registry = "STANDIN_REGISTRY=" + folder.pathOf("r.reg");
    ASSERT_EQ(regsvr({registry}, {TOOL_TEST_TALVIK_PATH}).status, 0);
    ASSERT_EQ(regsvr({registry}, {TOOL_TEST_TALMORA_PATH}).status, 0);
    const std::vector<ShownRun> runs = runsShownIn(fileText(TOOL_TEST_SOURCE_DIR "/examples/README.md"));
    ASSERT_FALSE(runs.empty()) << "examples/README.md shows no run";
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(TOOL_TEST_SOURCE_DIR);
    for (const ShownRun& run : runs) {
        ASSERT_FALSE(run.arguments.empty());
        const std::string& program = run.arguments.front();
        SCOPED_TRACE(program + " ... " + run.arguments.back());
        EXPECT_EQ(program, "build/native-release/tools/playlist-load");
        const Ran ran = load({registry}, std::vector<std::string>(run.arguments.begin() + 1, run.arguments.end()));
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.out, run.output);
    }
    std::filesystem::current_path(before);
}

}  // namespace
}  // namespace tool_test
