// Both bitnesses installed side by side on 64-bit Windows (Wine's 64-bit side), as two
// installations of one product: each registered with its own regsvr32 (System32's for the 64-bit
// DLL, SysWOW64's for the 32-bit one), a 32-bit and a 64-bit client each get their own server by
// the ProgID; unregistering either, in each order, leaves the other creatable by its ProgIDs and
// its type library registered, and the last one takes the shared keys with it. Also when the
// first one's registered file has gone and the frame removes its type library's keys itself.
//
// Only HKCR\CLSID is kept per view; the ProgID keys and HKCR\TypeLib are shared.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_server.h"
#include "platform/win.h"
#include "support/files.h"

namespace side_by_side_test {
namespace {

enum Side { x86, x64 };
const Side kSides[] = {x86, x64};
const char* sideName(Side side) { return side == x86 ? "32-bit" : "64-bit"; }
Side other(Side side) { return side == x86 ? x64 : x86; }

// One product, built for both sides.
struct Product {
    const frame_test::Deliverable* deliverable;  // the 64-bit build, loaded by this test program
    const char* server[2];                       // by Side
    const char* progId;                          // version-independent; the versioned one adds ".1"
    const char* clsid;
    const char* libId;
};

const Product kTalvik{&frame_test::kTalvik,
                      {SIDE_BY_SIDE_TALVIK_32, FRAME_TEST_TALVIK_PATH},
                      "TALVIK.M3UMetaStorage",
                      "{858D305F-91DE-4E5F-BFF8-7901C19A7735}",
                      "{4849AEFA-01EA-4F3D-AE50-A7356A2995E1}"};
const Product kTalmora{&frame_test::kTalmora,
                       {SIDE_BY_SIDE_TALMORA_32, FRAME_TEST_TALMORA_PATH},
                       "Talmora.PLSMetaStorage",
                       "{10330640-5F7D-4605-AB3C-3D5BDE782967}",
                       "{B90883FD-9931-4E02-9F72-05A198623F67}"};
const Product* const kProducts[] = {&kTalvik, &kTalmora};

const char* const kClient[2] = {SIDE_BY_SIDE_CLIENT_32, SIDE_BY_SIDE_CLIENT_64};

// A file's full Windows path (the build's paths are Unix paths, which Wine reaches through Z:).
std::string windowsPath(const std::string& path) {
    char full[MAX_PATH + 1] = "";
    const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH + 1, full, nullptr);
    return std::string(full, length <= MAX_PATH ? length : 0);
}

bool samePath(const std::string& a, const std::string& b) {
    return lstrcmpiA(windowsPath(a).c_str(), windowsPath(b).c_str()) == 0;
}

struct Outcome {
    DWORD code;
    std::string output;  // standard output and error together
};

// Runs a command line in a process of its own, waits for it and collects what it printed. Into a
// file, not a pipe: the runtime may start long-lived helper processes that inherit the handle.
Outcome run(std::string commandLine) {
    TempFolder scratch;
    const std::string outputPath = scratch.pathOf("output.txt");
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE output =
        CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) return {GetLastError() | 0x10000, ""};
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    const BOOL made =
        CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    const DWORD error = GetLastError();
    CloseHandle(output);
    if (!made) return {error | 0x10000, ""};
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::ifstream printed(outputPath, std::ios::binary);
    return {code, std::string(std::istreambuf_iterator<char>(printed), std::istreambuf_iterator<char>())};
}

// The regsvr32 of a side, as a user on 64-bit Windows runs it: System32's is the 64-bit one,
// SysWOW64's the 32-bit one.
std::string regsvr32(Side side) {
    char folder[MAX_PATH + 1] = "";
    const UINT length =
        side == x64 ? GetSystemDirectoryA(folder, MAX_PATH + 1) : GetSystemWow64DirectoryA(folder, MAX_PATH + 1);
    return std::string(folder, length <= MAX_PATH ? length : 0) + "\\regsvr32.exe";
}

DWORD registerServer(Side side, const std::string& path) {
    return run("\"" + regsvr32(side) + "\" /s \"" + windowsPath(path) + "\"").code;
}
DWORD unregisterServer(Side side, const std::string& path) {
    return run("\"" + regsvr32(side) + "\" /s /u \"" + windowsPath(path) + "\"").code;
}

// What a client of a side got for a ProgID: the server file that answered and the entries it
// loaded, or the step that failed.
struct ClientResult {
    std::string server;
    int entries = -1;
    std::string failure;  // "<step> 0x<HRESULT>"
};

ClientResult client(Side side, const std::string& progId, const std::string& playlist) {
    const Outcome outcome =
        run("\"" + windowsPath(kClient[side]) + "\" " + progId + " \"" + windowsPath(playlist) + "\"");
    ClientResult result;
    std::size_t start = 0;
    while (start < outcome.output.size()) {
        std::size_t end = outcome.output.find('\n', start);
        if (end == std::string::npos) end = outcome.output.size();
        std::string line = outcome.output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("server ", 0) == 0) result.server = line.substr(7);
        if (line.rfind("entries ", 0) == 0) result.entries = std::stoi(line.substr(8));
        if (line.rfind("failed ", 0) == 0) result.failure = line.substr(7);
        start = end + 1;
    }
    if (outcome.code != 0 && result.failure.empty()) result.failure = "exit " + std::to_string(outcome.code);
    return result;
}

class SideBySideTest : public ::testing::TestWithParam<const Product*> {
protected:
    void SetUp() override { clear(); }
    void TearDown() override {
        clear();
        frame_test::deleteRegistryTree(HKEY_CLASSES_ROOT, typeLibraryKey());
    }
    void clear() {
        for (Side side : kSides) unregisterServer(side, p.server[side]);
    }

    std::string classKey() const { return std::string("CLSID\\") + p.clsid; }
    std::string typeLibraryKey() const { return std::string("TypeLib\\") + p.libId; }
    std::string versionKey() const { return typeLibraryKey() + "\\1.0"; }
    static const char* systemKey(Side side) { return side == x86 ? "win32" : "win64"; }
    std::string ownTypeLibraryKey(Side side) const { return versionKey() + "\\0\\" + systemKey(side); }
    std::vector<std::string> progIds() const { return {std::string(p.progId) + ".1", p.progId}; }

    // Whether the class is registered in a side's view of HKCR\CLSID.
    bool classRegistered(Side side) const {
        HKEY key = nullptr;
        const REGSAM view = side == x86 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, classKey().c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    // A client of the side makes the class by each ProgID, gets that side's server, and loads
    // the playlist through it.
    void expectServedBy(Side side) {
        SCOPED_TRACE(std::string("a ") + sideName(side) + " client");
        for (const std::string& progId : progIds()) {
            SCOPED_TRACE(progId);
            const ClientResult result = client(side, progId, playlist);
            EXPECT_EQ(result.failure, "");
            EXPECT_TRUE(samePath(result.server, p.server[side])) << result.server;
            EXPECT_EQ(result.entries, static_cast<int>(expected.size()));
        }
    }

    const Product& p = *GetParam();
    TempFolder folder;
    const frame_test::Playlist list = frame_test::playlistFor(*p.deliverable);
    const std::string playlist = folder.write(list.fileName, list.bytes);
    const host::Entries expected = list.expected;
};

std::string productName(const ::testing::TestParamInfo<const Product*>& info) { return info.param->deliverable->name; }
void PrintTo(const Product* product, std::ostream* out) { *out << product->deliverable->name; }

TEST_P(SideBySideTest, BothRegisteredEachClientGetsItsOwnServer) {
    for (Side first : kSides) {
        SCOPED_TRACE(std::string("the ") + sideName(first) + " server registered first");
        clear();
        ASSERT_EQ(registerServer(first, p.server[first]), 0u);
        ASSERT_EQ(registerServer(other(first), p.server[other(first)]), 0u);
        for (Side side : kSides) {
            EXPECT_TRUE(classRegistered(side));
            EXPECT_TRUE(frame_test::registryKeyExists(HKEY_CLASSES_ROOT, ownTypeLibraryKey(side)));
            expectServedBy(side);
        }
    }
}

// Unregistering one side, in each order: the other side's client still makes the class by both
// ProgIDs and gets its own server, and the other's type library stays registered; the side
// unregistered finds the ProgID but no class in its view. The last one takes the ProgIDs and the
// library's keys.
TEST_P(SideBySideTest, UnregisteringEitherFirstLeavesTheOtherCreatableByProgId) {
    for (Side first : kSides) {
        const Side second = other(first);
        SCOPED_TRACE(std::string("the ") + sideName(first) + " server unregistered first");
        clear();
        ASSERT_EQ(registerServer(x86, p.server[x86]), 0u);
        ASSERT_EQ(registerServer(x64, p.server[x64]), 0u);

        ASSERT_EQ(unregisterServer(first, p.server[first]), 0u);
        EXPECT_FALSE(classRegistered(first));
        EXPECT_TRUE(classRegistered(second));
        for (const std::string& progId : progIds())
            EXPECT_TRUE(frame_test::registryKeyExists(HKEY_CLASSES_ROOT, progId)) << progId;
        EXPECT_FALSE(frame_test::registryKeyExists(HKEY_CLASSES_ROOT, ownTypeLibraryKey(first)));
        EXPECT_TRUE(frame_test::registryKeyExists(HKEY_CLASSES_ROOT, ownTypeLibraryKey(second)));
        EXPECT_TRUE(frame_test::registryKeyExists(HKEY_CLASSES_ROOT, versionKey() + "\\FLAGS"));
        EXPECT_TRUE(frame_test::registryKeyExists(HKEY_CLASSES_ROOT, versionKey() + "\\HELPDIR"));
        expectServedBy(second);
        EXPECT_EQ(client(first, p.progId, playlist).failure, "CoCreateInstance 0x80040154");  // REGDB_E_CLASSNOTREG

        ASSERT_EQ(unregisterServer(second, p.server[second]), 0u);
        for (Side side : kSides) EXPECT_FALSE(classRegistered(side));
        for (const std::string& progId : progIds())
            EXPECT_FALSE(frame_test::registryKeyExists(HKEY_CLASSES_ROOT, progId)) << progId;
        EXPECT_FALSE(frame_test::registryKeyExists(HKEY_CLASSES_ROOT, typeLibraryKey()));
        EXPECT_EQ(client(second, p.progId, playlist).failure, "CLSIDFromProgID 0x800401F3");  // CO_E_CLASSSTRING
    }
}

// The side unregistered first was registered from a folder that has gone, so the platform cannot
// unregister its type library and the frame removes the keys itself: its own system's key only.
// The other side's registration and another locale's stay; with the other side gone too, the
// other locale still holds the version key.
TEST_P(SideBySideTest, UnregisteringAServerWhoseFileHasGoneRemovesOnlyItsOwnTypeLibrary) {
    for (Side moved : kSides) {
        const Side stays = other(moved);
        SCOPED_TRACE(std::string("the ") + sideName(moved) + " server's registered file has gone");
        clear();
        TempFolder away;
        const std::filesystem::path original(p.server[moved]);
        const std::string gone = (std::filesystem::path(away.path()) / original.filename()).string();
        std::filesystem::copy_file(original, gone);
        ASSERT_EQ(registerServer(moved, gone), 0u);
        ASSERT_EQ(registerServer(stays, p.server[stays]), 0u);
        const std::string otherLocale = versionKey() + "\\409\\win32";
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, otherLocale.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        ASSERT_TRUE(std::filesystem::remove(gone));

        ASSERT_EQ(unregisterServer(moved, p.server[moved]), 0u);
        EXPECT_FALSE(classRegistered(moved));
        EXPECT_FALSE(frame_test::registryKeyExists(HKEY_CLASSES_ROOT, ownTypeLibraryKey(moved)));
        EXPECT_TRUE(frame_test::registryKeyExists(HKEY_CLASSES_ROOT, ownTypeLibraryKey(stays)));
        EXPECT_TRUE(frame_test::registryKeyExists(HKEY_CLASSES_ROOT, otherLocale));
        expectServedBy(stays);

        ASSERT_EQ(unregisterServer(stays, p.server[stays]), 0u);
        EXPECT_FALSE(frame_test::registryKeyExists(HKEY_CLASSES_ROOT, versionKey() + "\\0"));
        EXPECT_TRUE(frame_test::registryKeyExists(HKEY_CLASSES_ROOT, otherLocale));
        frame_test::deleteRegistryTree(HKEY_CLASSES_ROOT, typeLibraryKey());
    }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, SideBySideTest, ::testing::ValuesIn(kProducts), productName);

}  // namespace
}  // namespace side_by_side_test
