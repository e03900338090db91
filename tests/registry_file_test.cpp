// The stand-in's registry file shared by processes: writers at once, a writer killed on the way,
// files and folders without write permission and symbolic links, changes made together in one
// write; and the file kept whole: lines it does not read stay through a write, or the write is
// refused. Writers are forked children of this program, each with the registry read anew, as a
// new process would.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/native/standin.h"
#include "platform/registry_value.h"
#include "platform/test_hooks.h"
#include "platform/win.h"
#include "support/files.h"

namespace {

using namespace std::string_literals;

constexpr char kHeader[] = "Windows Registry Editor Version 5.00\r\n";

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

mode_t modeOf(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Sets HKCU\<path>'s value `name` (null: the default) to the text, making the key if needed.
bool setUserValue(const std::string& path, const char* name, const std::string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LSTATUS set = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                       static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

// Makes the key HKCU\Software\StandinFileTest\<name> with its name as its default value.
bool registerKey(const std::string& name) { return setUserValue("Software\\StandinFileTest\\" + name, nullptr, name); }

// The names of the keys below HKCU\Software\StandinFileTest whose default value is their name.
std::vector<std::string> registeredKeys() {
    std::vector<std::string> names;
    HKEY parent = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\StandinFileTest", 0, KEY_READ, &parent) != ERROR_SUCCESS)
        return names;
    char name[64];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(parent, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY key = nullptr;
        if (RegOpenKeyExA(parent, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        if (registryText<char>(key, nullptr) == name) names.push_back(name);
        RegCloseKey(key);
    }
    RegCloseKey(parent);
    return names;
}

// The text of HKCU\<path>'s value `name` (null: the default); "" when there is none.
std::string userValue(const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    const std::string text = registryText<char>(key, name);
    RegCloseKey(key);
    return text;
}

// The file's lines without their ends.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Whether every line of `before` is in `after`, in the same order (with other lines between).
bool keepsEveryLine(const std::string& before, const std::string& after) {
    const std::vector<std::string> kept = linesOf(before), now = linesOf(after);
    std::size_t at = 0;
    for (const std::string& line : now)
        if (at < kept.size() && line == kept[at]) ++at;
    return at == kept.size();
}

struct Status {
    ino_t inode;
    timespec modified;
};
Status statusOf(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return {status.st_ino, status.st_mtim};
}

// A process of its own that reads the registry anew and runs work; its exit status is work's.
pid_t spawn(const std::function<int()>& work, int startSignal = -1) {
    const pid_t child = fork();
    if (child != 0) return child;
    if (startSignal >= 0) {
        char go;
        if (read(startSignal, &go, 1) != 1) _exit(100);
    }
    test_hooks::reloadRegistry();
    _exit(work());
}

int exitStatus(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class RegistryFileShared : public ::testing::Test {
protected:
    void SetUp() override {
        path = folder.pathOf("registry.reg");
        setenv("STANDIN_REGISTRY", path.c_str(), 1);
        test_hooks::reloadRegistry();
    }
    void TearDown() override {
        std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
        unsetenv("STANDIN_REGISTRY");
        test_hooks::reloadRegistry();
    }
    // What the folder holds besides the registry file (its lock file, temporary files).
    std::vector<std::string> others() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().filename() != "registry.reg") names.push_back(entry.path().filename().string());
        return names;
    }
    TempFolder folder;
    std::string path;
};

// Two writers started together, many times: each registers keys of its own, one write of the
// file per key and one per value, and every registration is kept.
TEST_F(RegistryFileShared, TwoWritersAtOnceKeepEveryRegistration) {
    constexpr int tries = 20, writers = 2, keysEach = 10;
    int kept = 0;
    for (int attempt = 0; attempt < tries; ++attempt) {
        std::remove(path.c_str());
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        std::vector<pid_t> children;
        for (int w = 0; w < writers; ++w)
            children.push_back(spawn(
                [w] {
                    int failed = 0;
                    for (int k = 0; k < keysEach; ++k)
                        failed += !registerKey("W" + std::to_string(w) + "K" + std::to_string(k));
                    return failed;
                },
                start[0]));
        close(start[0]);
        ASSERT_EQ(write(start[1], "gg", writers), writers);  // both at once
        close(start[1]);
        for (pid_t child : children) EXPECT_EQ(exitStatus(child), 0) << "a registration failed";
        test_hooks::reloadRegistry();
        const std::size_t found = registeredKeys().size();
        EXPECT_EQ(found, static_cast<std::size_t>(writers * keysEach)) << "try " << attempt;
        kept += static_cast<int>(found);
    }
    // The figures, for the record.
    std::printf("two writers at once: %d tries, %d registrations made, %d kept\n", tries, tries * writers * keysEach,
                kept);
    EXPECT_EQ(others(), std::vector<std::string>{"registry.reg.lock"}) << "no temporary file left";
}

// A writer killed after writing its temporary file and before renaming it over the file leaves
// the file as it was; the next writer removes the temporary file under its lock.
TEST_F(RegistryFileShared, AWriterKilledBeforeItsRenameLeavesTheOldFile) {
    ASSERT_TRUE(registerKey("Before"));
    const std::string before = fileText(path);
    const pid_t killed = spawn([] {
        test_hooks::exitBeforeRegistryRename(true);
        registerKey("Lost");
        return 0;
    });
    ASSERT_EQ(exitStatus(killed), test_hooks::exitedBeforeRenameStatus);
    const std::string stale = "registry.reg.tmp." + std::to_string(killed);
    EXPECT_EQ(fileText(path), before) << "the old file, whole";
    EXPECT_TRUE(std::filesystem::exists(folder.pathOf(stale))) << "the killed writer's temporary file";

    ASSERT_EQ(exitStatus(spawn([] { return registerKey("After") ? 0 : 1; })), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.pathOf(stale))) << "removed by the next writer";
    test_hooks::reloadRegistry();
    EXPECT_EQ(registeredKeys(), (std::vector<std::string>{"After", "Before"}));
}

// A process that only reads needs only read access: the file, read-only or in a read-only folder,
// is read, and nothing in the folder is written, not even for the volatile keys it makes.
TEST_F(RegistryFileShared, AProcessThatOnlyReadsWritesNothing) {
    static const struct {
        const char* name;
        std::filesystem::perms file, folder;
    } cases[] = {
        {"read-only file", std::filesystem::perms::owner_read, std::filesystem::perms::owner_all},
        {"read-only folder", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
         std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec},
    };
    ASSERT_TRUE(registerKey("Kept"));
    std::filesystem::remove(path + ".lock");
    const std::string before = fileText(path);
    const auto written = std::filesystem::last_write_time(path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::permissions(path, c.file);
        std::filesystem::permissions(folder.path(), c.folder);
        const pid_t reader = spawn([] {
            if (registeredKeys() != std::vector<std::string>{"Kept"}) return 1;
            HKEY key = nullptr;
            if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\StandinFileTest\\Kept", 0, KEY_ALL_ACCESS, &key) !=
                ERROR_SUCCESS)
                return 2;
            RegCloseKey(key);
            if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Classes\\StandinFileTest.Volatile", 0, nullptr,
                                REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
                return 3;
            RegCloseKey(key);
            return *StandinRegistryFileError() ? 4 : 0;
        });
        EXPECT_EQ(exitStatus(reader), 0);
        std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
        EXPECT_EQ(fileText(path), before);
        EXPECT_EQ(std::filesystem::last_write_time(path), written);
        EXPECT_EQ(others(), std::vector<std::string>{});
    }
}

// A write never replaces a file without write permission (it fails, and the failure names the
// file), and never replaces a symbolic link: its target is written and keeps its mode.
TEST_F(RegistryFileShared, AReadOnlyFileAndASymbolicLinkAreNotReplaced) {
    ASSERT_TRUE(registerKey("Kept"));
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    const std::string before = fileText(path);
    test_hooks::reloadRegistry();
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\StandinFileTest\\Refused", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(std::string(StandinRegistryFileError()),
              "cannot write the registry file " + path + ": Permission denied");
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\StandinFileTest\\Refused", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND)
        << "the refused change is not kept in memory either";
    EXPECT_EQ(fileText(path), before);
    EXPECT_EQ(modeOf(path), 0440u);

    // The link's target in another folder, with a mode of its own.
    std::filesystem::create_directory(folder.pathOf("elsewhere"));
    const std::string target = folder.pathOf("elsewhere/target.reg");
    std::filesystem::rename(path, target);
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_symlink("elsewhere/target.reg", path);
    test_hooks::reloadRegistry();
    ASSERT_TRUE(registerKey("ThroughTheLink"));
    EXPECT_TRUE(std::filesystem::is_symlink(path)) << "the link stays";
    EXPECT_NE(fileText(target).find("ThroughTheLink"), std::string::npos);
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_TRUE(std::filesystem::exists(target + ".lock")) << "the lock beside the target";
    test_hooks::reloadRegistry();
    EXPECT_EQ(registeredKeys(), (std::vector<std::string>{"Kept", "ThroughTheLink"}));
}

// A process sees what another wrote once it opens a key: a class name it had looked up in vain is
// found, and a key the other deleted answers so through the handle held.
TEST_F(RegistryFileShared, AKeyOpenSeesAnotherProcesssLaterChanges) {
    ASSERT_TRUE(registerKey("Doomed"));
    HKEY doomed = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\StandinFileTest\\Doomed", 0, KEY_ALL_ACCESS, &doomed),
              ERROR_SUCCESS);
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(OLESTR("StandinFileTest.Later"), &clsid), CO_E_CLASSSTRING);
    const pid_t other = spawn([] {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CLASSES_ROOT, "StandinFileTest.Later\\CLSID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr) != ERROR_SUCCESS)
            return 1;
        const char text[] = "{00000000-0000-0000-C000-000000000046}";
        const LSTATUS set = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
        RegCloseKey(key);
        return set == ERROR_SUCCESS &&
                       RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\StandinFileTest\\Doomed") == ERROR_SUCCESS
                   ? 0
                   : 2;
    });
    ASSERT_EQ(exitStatus(other), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(CLSIDFromProgID(OLESTR("StandinFileTest.Later"), &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, IID_IUnknown));
    const BYTE x[] = "x";
    EXPECT_EQ(RegSetValueExA(doomed, "x", 0, REG_SZ, x, sizeof x), ERROR_KEY_DELETED);
    RegCloseKey(doomed);
}

// Lines the stand-in does not read (and some it reads), in a file with keys it reads around them:
// a write that changes a value, adds one to the same key and adds a key keeps every other line of
// the file as it stands, in its order, and what it reads stays as it was.
TEST_F(RegistryFileShared, AWriteKeepsEveryLineItDoesNotRead) {
    static const struct {
        const char* name;
        std::string afterHeader;  // between the header and the first section
        std::string inKey;        // in the section of HKCU\Software\Kept
        bool endsTheFile;         // the file ends there (cut short): no section after it
    } cases[] = {
        {"comment", "; written by hand\r\n", "; a note on the key\r\n", false},
        {"qword", "", "\"Q\"=qword:0000000100000002\r\n", false},
        {"hex forms", "",
         "\"Qword\"=hex(b):01,02,03,04,05,06,07,08\r\n\"Multi\"=hex(7):61,00,00,00,\\\r\n  00,00\r\n"
         "\"Type\"=hex(zz):00\r\n\"Short\"=hex:1,2\r\n\"HEX\"=HEX:01\r\n\"Spaced\"=hex: 01 , 02\r\n",
         false},
        {"long dword", "", "\"D\"=dword:123456789\r\n\"Empty\"=dword:\r\n", false},
        {"broken section with its values", "", "[HKEY_CURRENT_USER\\Software\\Broken\r\n\"In\"=\"broken\"\r\n", false},
        {"section of another root", "", "[HKEY_USERS\\.DEFAULT\\Thing]\r\n\"U\"=\"1\"\r\n", false},
        {"junk after the header", "\x01\x02\xfe\xff ][ \"=\r\nno=entry\r\n", "\"x\" junk\r\n", false},
        {"NUL in a name", "", "[HKEY_CURRENT_USER\\Software\\A\0B]\r\n\"V\"=\"1\"\r\n\"Na\0me\"=\"x\"\r\n"s, false},
        {"string with more after it", "", "\"S\"=\"text\" more\r\n", false},
        {"file cut in a string", "", "\"Cut\"=\"abc", true},
        {"file cut in a hex list", "", "\"Cut\"=hex:01,02,\\", true},
        {"file cut in a section line", "", "[HKEY_CURRENT_USER\\Softw", true},
        {"value removed by the file", "", "\"Gone\"=\"1\"\r\n\"Gone\"=-\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before =
            kHeader + c.afterHeader + "\r\n[HKEY_CURRENT_USER\\Software\\Kept]\r\n" + "\"Known\"=\"before\"\r\n" +
            c.inKey + (c.endsTheFile ? "" : "\r\n[HKEY_CURRENT_USER\\Software\\After]\r\n\"Also\"=\"yes\"\r\n");
        folder.write("registry.reg", before);
        test_hooks::reloadRegistry();
        ASSERT_EQ(std::string(StandinRegistryFileError()), "");
        ASSERT_TRUE(setUserValue("Software\\Kept", "Known", "after"));
        ASSERT_TRUE(setUserValue("Software\\Kept", "Added", "new"));
        ASSERT_TRUE(registerKey("New"));

        const std::string after = fileText(path);
        std::string expected = before;
        expected.replace(expected.find("\"Known\"=\"before\""), 16, "\"Known\"=\"after\"");
        EXPECT_TRUE(keepsEveryLine(expected, after)) << after;
        test_hooks::reloadRegistry();
        EXPECT_EQ(userValue("Software\\Kept", "Known"), "after");
        EXPECT_EQ(userValue("Software\\Kept", "Added"), "new");
        EXPECT_EQ(registeredKeys(), std::vector<std::string>{"New"});
        if (!c.endsTheFile) {
            EXPECT_EQ(userValue("Software\\After", "Also"), "yes");
        }
        EXPECT_EQ(userValue("Software\\Kept", "Gone"), "") << "a value the file removed stays removed";
        EXPECT_EQ(userValue("Software\\Kept", "S"), "") << "a line not read is still not read";
    }
}

// What a write cannot keep it does not write: a file in UTF-16 that would not come back the same
// (an odd last byte) is left byte for byte, and the failure names the file and the line. One that
// would is written back in UTF-16, its lines kept.
TEST_F(RegistryFileShared, AUtf16FileIsWrittenInUtf16OrNotAtAll) {
    auto utf16 = [](const std::string& ascii) {
        std::string bytes = "\xFF\xFE";
        for (char c : ascii) bytes += c, bytes += '\0';
        return bytes;
    };
    const std::string text =
        std::string(kHeader) + "\r\n[HKEY_CURRENT_USER\\Software\\StandinFileTest\\Old]\r\n@=\"Old\"\r\n";
    static const struct {
        const char* name;
        bool cutInAUnit;
    } cases[] = {{"whole", false}, {"an odd last byte", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = utf16(text) + (c.cutInAUnit ? "x" : "");
        folder.write("registry.reg", before);
        test_hooks::reloadRegistry();
        EXPECT_EQ(registeredKeys(), std::vector<std::string>{"Old"});
        EXPECT_EQ(registerKey("New"), !c.cutInAUnit);
        const std::string after = fileText(path);
        if (c.cutInAUnit) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(std::string(StandinRegistryFileError()),
                      "cannot write the registry file " + path +
                          ": line 5 ends in half a UTF-16 character, which a rewrite would not keep");
            continue;
        }
        EXPECT_EQ(after.compare(0, before.size(), before), 0) << "the file's own bytes, then the new key";
        test_hooks::reloadRegistry();
        EXPECT_EQ(registeredKeys(), (std::vector<std::string>{"New", "Old"}));
    }
}

// Files that hold no key are an empty registry, and an export in the older format is read and
// keeps its header and lines when it is written.
TEST_F(RegistryFileShared, EmptyBlankAndOlderFilesAreReadAndKept) {
    static const struct {
        const char* name;
        std::string text;
        std::vector<std::string> keys;  // read from it
        bool keptAtTheStart;            // the written file begins with the old one
    } cases[] = {
        {"empty", "", {}, false},
        {"blank lines", "\r\n\n   \r\n", {}, false},
        {"older format",
         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\StandinFileTest\\Old]\r\n@=\"Old\"\r\n",
         {"Old"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write("registry.reg", c.text);
        test_hooks::reloadRegistry();
        EXPECT_EQ(registeredKeys(), c.keys);
        EXPECT_EQ(std::string(StandinRegistryFileError()), "");
        ASSERT_TRUE(registerKey("New"));
        const std::string after = fileText(path);
        if (c.keptAtTheStart) EXPECT_EQ(after.compare(0, c.text.size(), c.text), 0) << after;
        else EXPECT_EQ(after.rfind(kHeader, 0), 0u) << after;
        test_hooks::reloadRegistry();
        std::vector<std::string> expected = c.keys;
        expected.insert(expected.begin(), "New");
        EXPECT_EQ(registeredKeys(), expected);
    }
}

// A FIFO named as the registry file is refused without a wait and left a FIFO: the registry is
// then held in memory.
TEST_F(RegistryFileShared, AFifoIsRefusedAndLeftAFifo) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    test_hooks::reloadRegistry();
    EXPECT_EQ(std::string(StandinRegistryFileError()),
              "cannot read the registry file " + path + ": it is not a regular file");
    EXPECT_TRUE(registerKey("InMemory"));
    EXPECT_TRUE(std::filesystem::is_fifo(path));
    EXPECT_EQ(others(), std::vector<std::string>{});
}

// A write that fails on the way (the file grows past the process's limit) leaves the file as it
// was and no temporary file.
TEST_F(RegistryFileShared, AFailedWriteLeavesNoTemporaryFile) {
    ASSERT_TRUE(registerKey("Kept"));
    const std::string before = fileText(path);
    const pid_t writer = spawn([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = before.size() + 16;
        const rlimit small{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 9;
        return setUserValue("Software\\StandinFileTest\\Big", nullptr, std::string(4096, 'x')) ? 1 : 0;
    });
    EXPECT_EQ(exitStatus(writer), 0) << "the write fails";
    EXPECT_EQ(fileText(path), before);
    EXPECT_EQ(others(), std::vector<std::string>{"registry.reg.lock"});
}

// A change that changes nothing needs no write: it succeeds on a read-only file and leaves it as
// it was, the same file with the same time, alone and in a batch of changes.
TEST_F(RegistryFileShared, AChangeThatChangesNothingLeavesAReadOnlyFileUntouched) {
    ASSERT_TRUE(registerKey("Same"));
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    const Status before = statusOf(path);
    static const struct {
        const char* name;
        bool batch;
    } cases[] = {{"alone", false}, {"in a batch", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_hooks::reloadRegistry();
        const LSTATUS begun = c.batch ? StandinBeginRegistryChanges() : ERROR_SUCCESS;
        EXPECT_TRUE(registerKey("Same"));
        const LSTATUS ended = c.batch ? StandinEndRegistryChanges() : ERROR_SUCCESS;
        EXPECT_EQ(begun, ERROR_SUCCESS);
        EXPECT_EQ(ended, ERROR_SUCCESS);
        EXPECT_EQ(std::string(StandinRegistryFileError()), "");
        const Status after = statusOf(path);
        EXPECT_EQ(after.inode, before.inode);
        EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
        EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
    }
}

// A lock that cannot be taken (its lock file is a folder) refuses the change, alone or as a
// batch, with ERROR_ACCESS_DENIED and a failure that names the file.
TEST_F(RegistryFileShared, ALockThatCannotBeTakenRefusesTheChange) {
    ASSERT_TRUE(registerKey("Kept"));
    const std::string before = fileText(path);
    std::filesystem::remove(path + ".lock");
    std::filesystem::create_directory(path + ".lock");
    test_hooks::reloadRegistry();
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\StandinFileTest\\Refused", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(StandinBeginRegistryChanges(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(std::string(StandinRegistryFileError()), "cannot write the registry file " + path + ": Is a directory");
    EXPECT_EQ(fileText(path), before);
}

// Changes made in a batch reach the file at its end, together, in one write: a process reading
// the file meanwhile finds none of them, and then all.
TEST_F(RegistryFileShared, ABatchOfChangesIsOneWrite) {
    ASSERT_TRUE(registerKey("Before"));
    const ino_t first = statusOf(path).inode;
    ASSERT_EQ(StandinBeginRegistryChanges(), ERROR_SUCCESS);
    ASSERT_EQ(StandinBeginRegistryChanges(), ERROR_SUCCESS) << "batches nest";
    for (const char* name : {"One", "Two", "Three"}) ASSERT_TRUE(registerKey(name));
    ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\StandinFileTest\\Before"), ERROR_SUCCESS);
    EXPECT_EQ(StandinEndRegistryChanges(), ERROR_SUCCESS);
    EXPECT_EQ(statusOf(path).inode, first) << "the inner end writes nothing";
    const pid_t reader = spawn([] { return registeredKeys() == std::vector<std::string>{"Before"} ? 0 : 1; });
    EXPECT_EQ(exitStatus(reader), 0) << "another process reads the file as it was";
    EXPECT_EQ(StandinEndRegistryChanges(), ERROR_SUCCESS);
    EXPECT_NE(statusOf(path).inode, first) << "renamed over";
    test_hooks::reloadRegistry();
    EXPECT_EQ(registeredKeys(), (std::vector<std::string>{"One", "Three", "Two"}));
    EXPECT_EQ(StandinEndRegistryChanges(), ERROR_INVALID_PARAMETER) << "an end without its begin";
}

// A key of the file that a volatile key of this process hides (another process made it after this
// one made its own) is written back as the file has it: a write here never drops it.
TEST_F(RegistryFileShared, AKeyAVolatileKeyHidesStaysInTheFile) {
    ASSERT_TRUE(registerKey("Base"));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\StandinFileTest\\Shared", 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(exitStatus(spawn([] { return registerKey("Shared") ? 0 : 1; })), 0);
    ASSERT_TRUE(registerKey("Mine"));
    test_hooks::reloadRegistry();
    EXPECT_EQ(registeredKeys(), (std::vector<std::string>{"Base", "Mine", "Shared"}));
}

}  // namespace
