// Loads on eight threads at once, each thread with its own apartment and host, every reader made
// by the COM runtime from the registered library (so all threads share its class factory): the
// same file, a file of each thread's own, and a file that another thread replaces meanwhile. Each
// load succeeds, leaves its host balanced and hands over exactly one version of its file. Built
// for the thread sanitizer's preset as well, which reports any race among them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "frame_server.h"
#include "support/files.h"
#include "support/load.h"
#include "support/text.h"
#include "witness/session.h"

namespace frame_test {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 12;  // loads per thread

// One version of a playlist: its bytes, and what its reader hands over for it.
struct Version {
    std::string bytes;
    host::Entries entries;
};

// A playlist of `count` entries named tag-1 .. tag-count, in the deliverable's format.
Version versionOf(const Deliverable& reader, const std::string& tag, int count) {
    Version v;
    const bool m3u = IsEqualCLSID(*reader.clsid, CLSID_M3UMetaStorage);
    v.bytes = m3u ? "#EXTM3U\n" : "[playlist]\nNumberOfEntries=" + std::to_string(count) + "\n";
    for (int i = 1; i <= count; ++i) {
        const std::string text = tag + "-" + std::to_string(i);
        v.bytes += m3u ? text + "\n" : "File" + std::to_string(i) + "=" + text + "\n";
        v.entries.push_back(m3u ? host::Entry{i - 1, text.c_str()}
                                : host::Entry{host::Key::ofBstr(text.c_str()), text.c_str()});
    }
    return v;
}

// One load by a new object of the class, made through the COM runtime, into the thread's host.
// Empty when it went as it must: S_OK, and the entries it added are those of one version.
std::string loadOnce(witness::Session& host, const Deliverable& reader, const std::string& path,
                     const std::vector<Version>& versions) {
    ComPtr<IUnknown> object;
    HRESULT hr = CoCreateInstance(*reader.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.putVoid());
    if (FAILED(hr) || !object) return "CoCreateInstance failed";
    UniqueBstr location = ansiBstr(path);
    const std::size_t before = host.entries().size();
    const ComLoad loaded = loadThroughCom(*object.get(), location.get(), host);
    object.reset();
    if (loaded.failedStep()) return std::string(loaded.failedStep()) + " failed: " + std::to_string(loaded.failure());
    if (loaded.load != S_OK) return "Load returned " + std::to_string(loaded.load);
    const host::Entries all = host.entries();
    const host::Entries added(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    for (const Version& v : versions)
        if (added == v.entries) return "";
    return "the entries are no version of the file (" + std::to_string(added.size()) + " entries)";
}

// Counts down once on each thread, then waits for the others.
void meet(std::atomic<int>& count) {
    count.fetch_sub(1);
    while (count.load() > 0) {}
}

enum class Files { Same, OwnEach, Rewritten };

struct Case {
    const char* name;
    Files files;
};

class ThreadedLoads : public ::testing::TestWithParam<const Deliverable*> {
protected:
    static void SetUpTestSuite() {
        for (const Deliverable* d : kDeliverables) {
            LoadedServer server(*d);  // registered in this process's registry, then unloaded
            ASSERT_TRUE(server.ready());
            ASSERT_EQ(server.registerServer(), S_OK);
        }
    }
};

TEST_P(ThreadedLoads, EightApartmentsLoadAtOnceAndEachSeesOneVersion) {
    const Deliverable& reader = *GetParam();
    const char* extension = IsEqualCLSID(*reader.clsid, CLSID_M3UMetaStorage) ? ".m3u" : ".pls";
    const Case cases[] = {
        {"the same file", Files::Same},
        {"a file of each thread's own", Files::OwnEach},
        {"a file replaced meanwhile", Files::Rewritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::vector<std::string> paths(kThreads);
        std::vector<std::vector<Version>> allowed(kThreads);
        // Two versions of the replaced file, of different lengths, so that a mix of them shows.
        const std::vector<Version> both = {versionOf(reader, "old", 3), versionOf(reader, "new", 5)};
        for (int t = 0; t < kThreads; ++t) {
            const Version own = versionOf(reader, "thread" + std::to_string(t), t + 1);
            const std::string name = c.files == Files::OwnEach ? "list" + std::to_string(t) : "list";
            const Version& written = c.files == Files::OwnEach ? own : both[0];
            paths[t] = folder.write(name + extension, written.bytes);
            allowed[t] = c.files == Files::Rewritten ? both : std::vector<Version>{written};
        }

        // The hosts' track class is registered by name in the process's one registry: every host
        // is set up before any load and ended after every load.
        std::atomic<int> ready{kThreads}, finished{kThreads};
        std::atomic<bool> done{false};
        // Replaced whole (a new file renamed over the old), as an editor saves: a reader that opened
        // the old one reads the old one to its end.
        std::thread writer;
        if (c.files == Files::Rewritten) {
            writer = std::thread([&] {
                for (unsigned n = 0; !done.load(); ++n) {
                    const std::string next =
                        folder.write("next" + std::string(extension), both[n % 2 == 0 ? 1 : 0].bytes);
                    std::rename(next.c_str(), paths[0].c_str());
                }
            });
        }
        std::vector<std::string> failures(kThreads);
        std::vector<std::thread> loaders;
        for (int t = 0; t < kThreads; ++t) {
            loaders.emplace_back([&, t] {
                witness::Session host;
                meet(ready);
                if (host.status() != S_OK) failures[t] = "host session failed";
                for (int round = 0; round < kRounds && failures[t].empty(); ++round)
                    failures[t] = loadOnce(host, reader, paths[t], allowed[t]);
                if (failures[t].empty() && !host.imbalance().empty())
                    failures[t] = "host not balanced: " + host.imbalance();
                meet(finished);
            });
        }
        for (std::thread& loader : loaders) loader.join();
        done.store(true);
        if (writer.joinable()) writer.join();
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, ThreadedLoads, ::testing::ValuesIn(kDeliverables), deliverableName);

}  // namespace
}  // namespace frame_test
