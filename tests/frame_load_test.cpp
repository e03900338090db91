// A playlist loaded the whole way a host takes: the deliverable loaded by path, its class factory,
// a storage object made plain or aggregated, SetLocation and Load against the recording host.
#include <string>

#include <gtest/gtest.h>

#include "frame_server.h"
#include "platform/unique.h"
#include "platform/win.h"
#include "storage/interfaces.h"
#include "support/files.h"
#include "support/load.h"
#include "support/text.h"
#include "witness/session.h"

namespace frame_test {
namespace {

// Runs one test body per deliverable, with a plain and then an aggregated pass over the same
// loaded module. The host, factory and object are new in each pass, so the second pass also shows
// that the first left the module usable.
class LoadTest : public ::testing::TestWithParam<const Deliverable*> {};

TEST_P(LoadTest, PlaylistLoadsThroughAnObjectOfTheFactory) {
    const Playlist playlist = playlistFor(*GetParam());
    TempFolder folder;
    UniqueBstr location = ansiBstr(folder.write(playlist.fileName, playlist.bytes));

    LoadedServer server(*GetParam());
    ASSERT_TRUE(server.ready());
    for (bool aggregated : {false, true}) {
        SCOPED_TRACE(aggregated ? "aggregated" : "plain");
        witness::Session host;
        ASSERT_EQ(host.status(), S_OK);
        IClassFactory* factory = server.factory();
        ASSERT_NE(factory, nullptr);
        RecordingOuter outer(RecordingOuter::Storage::PassOn);
        IUnknown* object = nullptr;
        ASSERT_EQ(
            factory->CreateInstance(aggregated ? &outer : nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
            S_OK);
        factory->Release();
        outer.inner = object;

        const ComLoad loaded = loadThroughCom(*object, location.get(), host);
        EXPECT_EQ(loaded.failedStep(), nullptr) << std::hex << loaded.failure();
        EXPECT_EQ(host.entries(), playlist.expected);
        EXPECT_EQ(loaded.imbalance, "");
        EXPECT_EQ(object->Release(), 0u);
        EXPECT_EQ(outer.count, 1);
        EXPECT_EQ(server.canUnloadNow(), S_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, LoadTest, ::testing::ValuesIn(kDeliverables), deliverableName);

}  // namespace
}  // namespace frame_test
