// The calls each reader makes on the host and on the COM runtime, in order, through the built
// deliverable: GetTrackList once with a null out-pointer; for every entry visited one
// CLSIDFromProgID and, when it resolves, one CoCreateInstance with no outer object, CLSCTX_ALL
// and ITrackInfo; a published entry's SetTrackLocation and AddTrack, then its releases; a comment's
// or gap's track released before the next creation; no QueryInterface or AddRef on host objects;
// the list released last. And no interface the object does not list, IDispatch among them.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_server.h"
#include "platform/unique.h"
#include "storage/host_interfaces.h"
#include "storage/interfaces.h"
#include "support/files.h"
#include "support/load.h"
#include "support/runtime_calls.h"
#include "support/text.h"
#include "witness/session.h"

namespace {

using frame_test::Deliverable;
using frame_test::LoadedServer;
using frame_test::RecordingOuter;

// IDispatch's identifier, which the stand-in does not declare.
constexpr IID kIDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

bool isTalvik(const Deliverable& d) { return IsEqualCLSID(*d.clsid, frame_test::CLSID_M3UMetaStorage); }

class HostCalls : public ::testing::TestWithParam<const Deliverable*> {
protected:
    void SetUp() override { ASSERT_TRUE(server.ready()); }

    // A storage object of the deliverable, made plain or inside `outer`; its own IUnknown.
    IUnknown* make(RecordingOuter* outer) {
        IClassFactory* factory = server.factory();
        if (!factory) return nullptr;
        IUnknown* object = nullptr;
        factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&object));
        factory->Release();
        if (outer) outer->inner = object;
        return object;
    }

    // The load step with the runtime's calls recorded from just before Load.
    LoadStep watchedLoad(std::optional<RuntimeCallLog>& runtime) {
        return [this, &runtime](IMetaInfoLoad& load, witness::Session& host) {
            runtime.emplace(server.module(), host);
            return runtime->ready() ? load.Load(host.loadArgument()) : E_UNEXPECTED;
        };
    }

    LoadedServer server{*GetParam()};
};

// Two entries published around a comment (M3U) or a gap (PLS): the second piece's track is
// created and released unused.
struct Case {
    const char* fileName;
    const char* bytes;
    std::vector<std::string> trace;
};

Case caseFor(const Deliverable& d) {
    if (isTalvik(d))
        return {"list.m3u",
                "a\n#c\nb\n",
                {"GetTrackList -> S_OK, list 0", "CreateTrack -> track 0", "SetTrackLocation track 0 \"a\"",
                 "AddTrack list 0 key 0 item track 0", "Release track 0 -> 1", "CreateTrack -> track 1",
                 "Release track 1 -> 0", "CreateTrack -> track 2", "SetTrackLocation track 2 \"b\"",
                 "AddTrack list 0 key 1 item track 2", "Release track 2 -> 1", "Release list 0 -> 1"}};
    return {"list.pls",
            "[playlist]\nNumberOfEntries=3\nFile1=a\nFile3=b\n",
            {"GetTrackList -> S_OK, list 0", "CreateTrack -> track 0", "SetTrackLocation track 0 \"a\"",
             "AddTrack list 0 key \"a\" item track 0", "Release track 0 -> 1", "CreateTrack -> track 1",
             "Release track 1 -> 0", "CreateTrack -> track 2", "SetTrackLocation track 2 \"b\"",
             "AddTrack list 0 key \"b\" item track 2", "Release track 2 -> 1", "Release list 0 -> 1"}};
}

TEST_P(HostCalls, InTheOrderTheReaderMakesThem) {
    const Case c = caseFor(*GetParam());
    TempFolder folder;
    UniqueBstr location = ansiBstr(folder.write(c.fileName, c.bytes));
    for (bool aggregated : {false, true}) {
        SCOPED_TRACE(aggregated ? "aggregated" : "plain");
        witness::Session host;
        ASSERT_EQ(host.status(), S_OK);
        RecordingOuter outer(RecordingOuter::Storage::PassOn);
        IUnknown* object = make(aggregated ? &outer : nullptr);
        ASSERT_NE(object, nullptr);
        {
            std::optional<RuntimeCallLog> runtime;
            const ComLoad loaded = loadThroughCom(*object, location.get(), host, watchedLoad(runtime));
            ASSERT_TRUE(runtime && runtime->ready()) << loaded.failedStep();
            EXPECT_EQ(loaded.load, S_OK);

            // No QueryInterface and no AddRef on any host object: every reference is one handed out.
            EXPECT_EQ(host.fullTrace(), c.trace);
            ASSERT_EQ(host.calls().size(), c.trace.size());
            EXPECT_TRUE(host.calls().front().outWasNull) << "GetTrackList's out-pointer is null on entry";

            // One name lookup and one creation per piece, the lookup just before the host sees it.
            const std::vector<RuntimeCallRecord>& calls = runtime->calls();
            ASSERT_EQ(calls.size(), 2 * host.creationAttempts());
            for (std::size_t i = 0; i < calls.size(); i += 2) {
                SCOPED_TRACE("piece " + std::to_string(i / 2 + 1));
                EXPECT_FALSE(calls[i].creation);
                EXPECT_EQ(calls[i].progId, u"Merlath.TrackInfo");
                EXPECT_EQ(calls[i].result, S_OK);
                ASSERT_LT(calls[i].hostCallsBefore, host.calls().size());
                EXPECT_EQ(host.calls()[calls[i].hostCallsBefore].op, host::Op::CreateTrack);
                EXPECT_TRUE(calls[i + 1].creation);
                EXPECT_TRUE(IsEqualCLSID(calls[i + 1].clsid, host::kTrackClassId));
                EXPECT_FALSE(calls[i + 1].outer);
                EXPECT_EQ(calls[i + 1].context, static_cast<DWORD>(CLSCTX_ALL));
                EXPECT_EQ(calls[i + 1].context, 0x17u);
                EXPECT_TRUE(IsEqualIID(calls[i + 1].iid, IID_ITrackInfo));
            }
        }
        EXPECT_EQ(host.imbalance(), "");
        EXPECT_EQ(object->Release(), 0u);
    }
}

// A ProgID that does not resolve: a lookup for the piece, and no creation.
TEST_P(HostCalls, AnUnresolvedProgIdIsNotFollowedByACreation) {
    const Case c = caseFor(*GetParam());
    TempFolder folder;
    UniqueBstr location = ansiBstr(folder.write(c.fileName, c.bytes));
    witness::Session host;
    ASSERT_EQ(host.status(), S_OK);
    host.makeTrackClassUnavailable();
    IUnknown* object = make(nullptr);
    ASSERT_NE(object, nullptr);
    {
        std::optional<RuntimeCallLog> runtime;
        const ComLoad loaded = loadThroughCom(*object, location.get(), host, watchedLoad(runtime));
        ASSERT_TRUE(runtime && runtime->ready()) << loaded.failedStep();
        ASSERT_FALSE(runtime->calls().empty());
        for (const RuntimeCallRecord& call : runtime->calls()) {
            EXPECT_FALSE(call.creation) << "CoCreateInstance is tried only for a resolved ProgID";
            EXPECT_TRUE(FAILED(call.result));
        }
        // The first entry is one to publish and has no track: both readers end there.
        EXPECT_EQ(runtime->calls().size(), 1u);
        EXPECT_EQ(host.count(host::Op::CreateTrack), 0u);
    }
    EXPECT_EQ(host.imbalance(), "");
    EXPECT_EQ(object->Release(), 0u);
}

TEST_P(HostCalls, IDispatchIsAnsweredByNoInterface) {
    for (bool aggregated : {false, true}) {
        SCOPED_TRACE(aggregated ? "aggregated" : "plain");
        RecordingOuter outer(RecordingOuter::Storage::Refuse);
        IUnknown* object = make(aggregated ? &outer : nullptr);
        ASSERT_NE(object, nullptr);
        ComPtr<IInfoStorage> info;
        ComPtr<IMetaInfoLoad> load;
        ASSERT_EQ(object->QueryInterface(IID_IInfoStorage, info.putVoid()), S_OK);
        ASSERT_EQ(object->QueryInterface(IID_IMetaInfoLoad, load.putVoid()), S_OK);
        IUnknown* asked[] = {object, info.get(), load.get()};
        for (IUnknown* through : asked) {
            void* out = reinterpret_cast<void*>(0x1);
            EXPECT_EQ(through->QueryInterface(kIDispatch, &out), E_NOINTERFACE);
            EXPECT_EQ(out, nullptr);
        }
        info.reset();
        load.reset();
        EXPECT_EQ(object->Release(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, HostCalls, ::testing::ValuesIn(frame_test::kDeliverables),
                         frame_test::deliverableName);

}  // namespace
