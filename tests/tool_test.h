// What the command-line host's tests share: registry entries a test writes and removes, the
// current folder changed for a test, a playlist loaded or the tool run in this process, and the
// deliverables registered by hand for the loads (tool_*_test.cpp, one area each).
#pragma once

#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry_value.h"
#include "platform/unique.h"
#include "platform/win.h"
#include "support/files.h"
#include "tools/command.h"
#include "tools/load.h"
#include "tools/progress.h"
#include "tools/reader_lookup.h"
#include "tools/report.h"
#include "tools/streaming_host.h"

namespace tool_test {

// Registry keys a test writes, removed when it ends: each key the test created, deepest first.
// Keys that were there before are left as they were.
class RegistryEntries {
public:
    RegistryEntries() = default;
    RegistryEntries(const RegistryEntries&) = delete;
    RegistryEntries& operator=(const RegistryEntries&) = delete;
    ~RegistryEntries() {
        for (auto it = created_.rbegin(); it != created_.rend(); ++it) RegDeleteKeyA(it->root, it->path.c_str());
    }

    // The key, made component by component so that each one made is known; then the string value
    // (name null: the default value), unless value is null.
    bool write(HKEY root, const std::string& path, const char* name, const char* value) {
        UniqueRegKey key;
        for (std::size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
            if (!createKey(root, path.substr(0, end), key)) return false;
            if (end == std::string::npos) break;
        }
        if (!value) return true;
        return RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                              static_cast<DWORD>(std::string(value).size() + 1)) == ERROR_SUCCESS;
    }

    // A reader's extension entry below the host's key.
    bool writeExtensions(const std::string& subkey, const char* extensions) {
        return write(HKEY_LOCAL_MACHINE, std::string(tool::kTagInfoObjectsKey) + "\\" + subkey, tool::kExtensionsValue,
                     extensions);
    }

    // The class's in-process server, as the registration of a deliverable writes it.
    bool writeServer(const std::string& clsid, const std::string& path) {
        const std::string key = "CLSID\\" + clsid + "\\InprocServer32";
        return write(HKEY_CLASSES_ROOT, key, nullptr, path.c_str()) &&
               write(HKEY_CLASSES_ROOT, key, "ThreadingModel", "Apartment");
    }

private:
    struct Created {
        HKEY root;
        std::string path;
    };

    bool createKey(HKEY root, const std::string& path, UniqueRegKey& key) {
        DWORD disposition = 0;
        if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.put(),
                            &disposition) != ERROR_SUCCESS)
            return false;
        if (disposition == REG_CREATED_NEW_KEY) created_.push_back({root, path});
        return true;
    }

    std::vector<Created> created_;
};

// The current folder, changed for the length of a test.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    ~WorkingFolder() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }

private:
    std::filesystem::path previous_;
};

// Wide text in the ANSI code page, as a playlist written on this machine holds it.
inline std::string ansi(const std::u16string& text) {
    std::basic_string<OLECHAR> wide(text.begin(), text.end());
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(bytes > 0 ? bytes : 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &narrow[0], bytes, nullptr, nullptr);
    narrow.resize(bytes > 0 ? bytes - 1 : 0);
    return narrow;
}

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

inline RunResult runTool(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    const int status = tool::run(arguments, out, err);
    return {status, out.str(), err.str()};
}

inline std::size_t lineCount(const std::string& text) {
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// What a printer is given: the entries of the one file loaded.
class Collected final : public tool::Printer {
public:
    void began(const tool::PlaylistStart& s) override { start = s; }
    void entry(const host::Key& key, const host::Text& location) override { entries.push_back({key, location}); }
    void ended(const tool::PlaylistEnd&) override {}
    void finished() override {}

    tool::PlaylistStart start;
    host::Entries entries;
};

struct Loaded {
    tool::PlaylistEnd end;
    tool::PlaylistStart start;
    host::Entries entries;
};

inline Loaded loadOne(const std::string& path) {
    tool::StreamingHost host;
    Collected printer;
    tool::Progress progress(false);
    tool::PlaylistEnd end = tool::loadPlaylist(path, host, printer, progress);
    return {end, printer.start, printer.entries};
}

// --- The deliverables, registered by hand as their registration would.

constexpr char kM3uClass[] = "{858D305F-91DE-4E5F-BFF8-7901C19A7735}";
constexpr char kPlsClass[] = "{10330640-5F7D-4605-AB3C-3D5BDE782967}";

class RegisteredReaders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registry.writeServer(kM3uClass, TOOL_TEST_TALVIK_PATH));
        ASSERT_TRUE(registry.writeExtensions(kM3uClass, ".m3u;.xpl"));
        ASSERT_TRUE(registry.writeServer(kPlsClass, TOOL_TEST_TALMORA_PATH));
        ASSERT_TRUE(registry.writeExtensions(kPlsClass, ".pls"));
    }

    RegistryEntries registry;
    TempFolder folder;
};

// The host's own class, as the ProgID names it where the host is installed; made up for the tests.
constexpr char kForeignClass[] = "{5D0C1E77-2B44-4A1F-930D-61E28A47BC09}";

// The ProgID's CLSID entry as the registry holds it; empty when there is none.
inline std::string progIdEntry() {
    UniqueRegKey key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "Merlath.TrackInfo\\CLSID", 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return {};
    return registryText<char>(key.get(), nullptr);
}

}  // namespace tool_test
