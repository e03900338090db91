// Several threads loading at once, each in an apartment of its own with a host of its own, through
// objects of the two deliverables' shared class factories: the same playlist and playlists of
// their own, both formats. Each host must receive exactly the entries of its own loads.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame_server.h"
#include "platform/unique.h"
#include "platform/win.h"
#include "storage/interfaces.h"
#include "support/files.h"
#include "support/load.h"
#include "support/text.h"
#include "witness/session.h"

namespace {

using frame_test::Deliverable;
using frame_test::LoadedServer;
using host::Entries;

constexpr int kThreads = 8;
constexpr int kRounds = 4;

// A playlist file, the entries its reader hands the host, in order, and the tracks it creates
// (an M3U comment line costs one too).
struct Playlist {
    std::string path;
    Entries expected;
    std::size_t creations = 0;
};

// `count` entries named after `stem`, in the deliverable's format.
Playlist writePlaylist(const TempFolder& folder, bool pls, const std::string& stem, int count) {
    std::string bytes = pls ? "[playlist]\nNumberOfEntries=" + std::to_string(count) + "\n" : "#EXTM3U\n";
    Playlist playlist;
    for (int i = 0; i < count; ++i) {
        const std::string text = stem + "-" + std::to_string(i) + ".mp3";
        bytes += pls ? "File" + std::to_string(i + 1) + "=" + text + "\n" : text + "\n";
        playlist.expected.push_back(pls ? host::Entry{host::Key::ofBstr(text), text} : host::Entry{i, text});
    }
    playlist.path = folder.write(stem + (pls ? ".pls" : ".m3u"), bytes);
    playlist.creations = static_cast<std::size_t>(count) + (pls ? 0 : 1);
    return playlist;
}

// What one thread saw; checked on the test's thread once all have ended.
struct ThreadOutcome {
    HRESULT session = E_UNEXPECTED;
    std::vector<HRESULT> loads;
    Entries entries;
    Entries expected;
    std::size_t creations = 0;
    std::size_t expectedCreations = 0;
    std::string imbalance;
};

// One load through a new object of the factory, against the thread's own host.
HRESULT loadOnce(IClassFactory& factory, const std::string& path, witness::Session& host) {
    ComPtr<IUnknown> object;
    if (HRESULT hr = factory.CreateInstance(nullptr, IID_IUnknown, object.putVoid()); FAILED(hr)) return hr;
    UniqueBstr location = ansiBstr(path);
    return loadThroughCom(*object.get(), location.get(), host).failure();
}

TEST(LoadThreads, EachHostReceivesExactlyTheEntriesOfItsOwnLoads) {
    LoadedServer talvik(frame_test::kTalvik);
    LoadedServer talmora(frame_test::kTalmora);
    ASSERT_TRUE(talvik.ready());
    ASSERT_TRUE(talmora.ready());
    ComPtr<IClassFactory> m3uFactory = ComPtr<IClassFactory>::attach(talvik.factory());
    ComPtr<IClassFactory> plsFactory = ComPtr<IClassFactory>::attach(talmora.factory());
    ASSERT_TRUE(m3uFactory && plsFactory);

    // Per format: the playlist every thread reads, then one of each thread's own.
    TempFolder folder;
    std::vector<Playlist> m3u{writePlaylist(folder, false, "shared", 40)};
    std::vector<Playlist> pls{writePlaylist(folder, true, "shared", 40)};
    for (int t = 0; t < kThreads; ++t) {
        m3u.push_back(writePlaylist(folder, false, "m3u-" + std::to_string(t), 10 + t));
        pls.push_back(writePlaylist(folder, true, "pls-" + std::to_string(t), 10 + t));
    }

    std::vector<ThreadOutcome> outcomes(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ThreadOutcome& out = outcomes[static_cast<std::size_t>(t)];
            witness::Session host;
            out.session = host.status();
            ++ready;
            while (ready.load() != kThreads) {
            }  // every thread has its apartment and its host: the loads overlap from here on
            if (out.session != S_OK) return;
            for (int round = 0; round < kRounds; ++round) {
                // Threads alternate the formats; even rounds read the shared file, odd ones their own.
                const bool isPls = (t + round) % 2 == 1;
                const Playlist& playlist = (isPls ? pls : m3u)[round % 2 == 0 ? 0 : static_cast<std::size_t>(t + 1)];
                out.loads.push_back(loadOnce(isPls ? *plsFactory.get() : *m3uFactory.get(), playlist.path, host));
                out.expected.insert(out.expected.end(), playlist.expected.begin(), playlist.expected.end());
                out.expectedCreations += playlist.creations;
            }
            out.entries = host.entries();
            out.creations = host.creationAttempts();
            out.imbalance = host.imbalance();
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(testing::Message() << "thread " << t);
        const ThreadOutcome& out = outcomes[static_cast<std::size_t>(t)];
        ASSERT_EQ(out.session, S_OK);
        EXPECT_EQ(out.loads, std::vector<HRESULT>(kRounds, S_OK));
        EXPECT_EQ(out.entries, out.expected);
        EXPECT_EQ(out.creations, out.expectedCreations) << "no other thread's reader created a track here";
        EXPECT_EQ(out.imbalance, "");
    }
    m3uFactory.reset();
    plsFactory.reset();
    EXPECT_EQ(talvik.canUnloadNow(), S_OK);
    EXPECT_EQ(talmora.canUnloadNow(), S_OK);
}

}  // namespace
