// The stand-in's registry file shared by processes: writers at once, a writer killed on the way,
// files and folders without write permission and symbolic links. Writers are forked children of
// this program, each with the registry read anew, as a new process would.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Makes the key HKCU\Software\StandinFileTest\<name> with its name as its default value.
bool registerKey(const std::string& name) {
    HKEY key = nullptr;
    const std::string path = "Software\\StandinFileTest\\" + name;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LSTATUS set = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                                       static_cast<DWORD>(name.size() + 1));
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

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

}  // namespace
