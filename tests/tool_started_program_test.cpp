// The command-line host: the built playlist-load.exe under Wine, started as a user starts it, in the
// test's registry: overlapping runs, a killed run, a name beyond the ANSI code page.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "host/track_class_supply.h"
#include "platform/win.h"
#include "support/files.h"
#include "tool_test.h"
#include "tools/command.h"

namespace tool_test {
namespace {

// A path of the Unix file system as Windows names it (Wine's drive Z: is the root).
std::wstring windowsPath(const std::string& unixPath) {
    std::wstring path = L"Z:";
    for (char c : unixPath) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
}

// playlist-load.exe started with the arguments, its output and errors going to two files.
class Started {
public:
    Started(const TempFolder& scratch, const std::wstring& arguments) {
        static int serial = 0;
        const std::string name = "run" + std::to_string(serial++);
        outPath_ = scratch.pathOf(name + ".out");
        errPath_ = scratch.pathOf(name + ".err");
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        out_ = CreateFileA(outPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        err_ = CreateFileA(errPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out_;
        startup.hStdError = err_;
        std::wstring line = L"\"" + windowsPath(TOOL_TEST_PLAYLIST_LOAD) + L"\" " + arguments;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            process_ = process.hProcess;
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    ~Started() {
        if (process_) CloseHandle(process_);
        CloseHandle(out_);
        CloseHandle(err_);
    }

    // Waits until the program has written to its standard output, then ends it where it is.
    bool killOnceWriting() {
        for (int tries = 0; process_ && tries < 1200; ++tries) {
            WIN32_FILE_ATTRIBUTE_DATA out{};
            if (GetFileAttributesExA(outPath_.c_str(), GetFileExInfoStandard, &out) && out.nFileSizeLow > 0)
                return TerminateProcess(process_, 9) && WaitForSingleObject(process_, 10000) == WAIT_OBJECT_0;
            if (WaitForSingleObject(process_, 50) == WAIT_OBJECT_0) return false;  // ended by itself
        }
        return false;
    }

    // The exit status, standard output and standard error once it has ended (-1: it did not start
    // or did not end within two minutes).
    RunResult finish() {
        DWORD status = static_cast<DWORD>(-1);
        if (!process_ || WaitForSingleObject(process_, 120000) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(process_, &status))
            status = static_cast<DWORD>(-1);
        CloseHandle(out_);
        CloseHandle(err_);
        out_ = err_ = INVALID_HANDLE_VALUE;
        return {static_cast<int>(status), text(outPath_), text(errPath_)};
    }

private:
    // Read as text: the program's line ends are "\r\n".
    static std::string text(const std::string& path) {
        std::ifstream in(path);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::string outPath_, errPath_;
    HANDLE out_ = INVALID_HANDLE_VALUE, err_ = INVALID_HANDLE_VALUE;
    HANDLE process_ = nullptr;
};

std::wstring quotedArgument(const std::string& path) { return L"\"" + std::wstring(path.begin(), path.end()) + L"\""; }

// Runs that overlap, with the ProgID naming nothing at first: each run finds the class the other
// mapped, or maps it the same, and none takes it away from another.
TEST_F(RegisteredReaders, OverlappingRunsEachDeliverEveryEntry) {
    host::TrackClassSupply::removeOwnMapping();
    std::string m3u, pls = "[playlist]\nNumberOfEntries=3000\n";
    for (int i = 0; i < 3000; ++i) {
        m3u += "t" + std::to_string(i) + ".mp3\n";
        pls += "File" + std::to_string(i + 1) + "=t" + std::to_string(i) + ".mp3\n";
    }
    const std::string m3uPath = folder.write("list.m3u", m3u), plsPath = folder.write("list.pls", pls);
    const std::wstring arguments = L"--count " + quotedArgument(m3uPath) + L" " + quotedArgument(plsPath);
    const std::string expected =
        m3uPath + ": 3000 entries, result S_OK (0x00000000)\n" + plsPath + ": 3000 entries, result S_OK (0x00000000)\n";
    TempFolder scratch;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Started first(scratch, arguments), second(scratch, arguments);
        for (Started* run : {&first, &second}) {
            const RunResult result = run->finish();
            EXPECT_EQ(result.status, tool::kAllLoaded) << result.err;
            EXPECT_EQ(result.out, expected);
        }
    }
}

// A run killed while it delivers entries leaves the host's entry as a finished one does.
TEST_F(RegisteredReaders, AKilledRunLeavesTheProgIdOfAnotherClassAsItIs) {
    host::TrackClassSupply::removeOwnMapping();
    ASSERT_TRUE(registry.write(HKEY_CLASSES_ROOT, "Merlath.TrackInfo\\CLSID", nullptr, kForeignClass));
    std::string lines;
    for (int i = 0; i < 200000; ++i) lines += "t" + std::to_string(i) + ".mp3\n";
    TempFolder scratch;
    Started run(scratch, quotedArgument(folder.write("long.m3u", lines)));
    ASSERT_TRUE(run.killOnceWriting());
    EXPECT_EQ(progIdEntry(), kForeignClass);
}

// The program's narrow arguments hold such a name with '?' or a look-alike in the place of each
// character beyond the code page: the file is reported as one it cannot take, by its real name.
TEST_F(RegisteredReaders, ANameTheCodePageCannotHoldIsReportedAsSuch) {
    const std::wstring name = L"\uD55C\u0101.m3u";  // Hangul, and a letter with a look-alike in 1252
    BOOL beyond = FALSE;
    if (GetACP() == CP_UTF8 ||
        !WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, nullptr, 0, nullptr, &beyond) || !beyond)
        GTEST_SKIP() << "the code page holds the name";
    std::ofstream(std::filesystem::path(folder.path()) / name) << "a.mp3\n";
    const std::wstring path = std::filesystem::path(folder.path()).wstring() + L"\\" + name;
    TempFolder scratch;
    Started run(scratch, L"\"" + path + L"\"");
    const RunResult result = run.finish();
    EXPECT_EQ(result.status, tool::kSomeFailed);
    EXPECT_EQ(result.err, "playlist-load: " + folder.path() +
                              "\\\xED\x95\x9C\xC4\x81.m3u: its name cannot be written in the ANSI code page " +
                              std::to_string(GetACP()) + ", in which the readers are given it\n");
}

}  // namespace
}  // namespace tool_test
