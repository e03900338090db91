// The host stand-in that every reader test relies on: it must see what a reader does to it, and
// tell a reference given back once too often or not at all. Each test drives it as a reader
// would, by the ProgID, the COM runtime and the host's interfaces, and checks what it recorded.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/unique.h"
#include "platform/win.h"
#include "storage/host_interfaces.h"
#include "witness/session.h"

namespace {

using host::Entries;
using witness::Handover;
using host::Key;
using witness::Session;
using host::Text;

// --- A reader's host calls, one step each.

ComPtr<ITrackInfo> createTrack() {
    // The track stays null if the lookup or the creation fails. Both result codes are dropped, so
    // callers test the returned pointer.
    ComPtr<ITrackInfo> track;
    CLSID clsid;
    // The lookup has to succeed first: clsid is uninitialised until then, and an unresolved ProgID
    // must not count as a creation attempt.
    if (SUCCEEDED(CLSIDFromProgID(kTrackProgId, &clsid)))
        CoCreateInstance(clsid, nullptr, kTrackClassContext, IID_ITrackInfo, track.putVoid());
    return track;
}

// The returned pointer holds a reference on top of the host's own, so the list's count is 2 until
// the caller lets go and 1 afterwards.
ComPtr<ITrackList> trackList(Session& host) {
    ComPtr<ITrackList> list;
    host.metaInfo()->GetTrackList(list.put());
    return list;
}

void setLocation(ITrackInfo& track, const OLECHAR* text) {
    // The string belongs to this function and is freed on return, although tests read the location
    // much later through the session.
    UniqueBstr s(SysAllocString(text));
    track.SetTrackLocation(s.get());
}

// The item takes over the track's reference; clearing both afterwards gives it up.
void addTrack(ITrackList& list, UniqueVariant& key, ComPtr<ITrackInfo> track) {
    UniqueVariant item;
    // Detaching empties the smart pointer, so the one reference is released by the item alone. The
    // key stays with the caller, who clears it.
    item.attachUnknown(track.detach());
    list.AddTrack(key.get(), item.get());
}

// A failed assertion in here returns from this helper only and the calling test carries on. The
// location is set before the track is added, the order in which the expected traces list the
// calls.
void publish(ITrackList& list, const OLECHAR* text, LONG index) {
    ComPtr<ITrackInfo> track = createTrack();
    ASSERT_TRUE(track);
    setLocation(*track.get(), text);
    UniqueVariant key;
    key.setI4(index);
    addTrack(list, key, std::move(track));
}

void publishUnderBstrKey(ITrackList& list, const OLECHAR* text) {
    ComPtr<ITrackInfo> track = createTrack();
    ASSERT_TRUE(track);
    setLocation(*track.get(), text);
    UniqueVariant key;
    // Key and location are two separate strings with equal text: the variant takes ownership of
    // this one, while setLocation frees its own.
    key.attachBstr(UniqueBstr(SysAllocString(text)));
    addTrack(list, key, std::move(track));
}

// --- The session: the track class is reached as a reader reaches it, and only while it lasts.

TEST(HostSession, TheProgIdNamesTheHostClassAndTheReadersContextCreatesATrack) {
    Session host;
    ASSERT_EQ(host.status(), S_OK);
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(kTrackProgId, &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, host::kTrackClassId));

    ComPtr<ITrackInfo> track;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, kTrackClassContext, IID_ITrackInfo, track.putVoid()), S_OK);
    ASSERT_TRUE(track);
    EXPECT_EQ(host.tracksCreated(), 1u);
    EXPECT_EQ(host.track(0).references().count(), 1);  // the creation's one reference is the caller's
    EXPECT_EQ(track->Unused1(), E_NOTIMPL);
}

// The class the ProgID names is served only while a session lasts (host_track_class_test.cpp: the
// ProgID in each state it can be found in).
TEST(HostSession, EndingTheSessionRevokesTheClassAndANewSessionStartsAfresh) {
    const ComApartment apartment;  // for the runtime's answers between the sessions
    {
        Session first;
        createTrack();
    }
    ComPtr<ITrackInfo> track;
    EXPECT_EQ(CoCreateInstance(host::kTrackClassId, nullptr, kTrackClassContext, IID_ITrackInfo, track.putVoid()),
              REGDB_E_CLASSNOTREG);

    Session second;
    ASSERT_EQ(second.status(), S_OK);
    EXPECT_TRUE(createTrack());
    EXPECT_EQ(second.creationAttempts(), 1u);
}

TEST(HostSession, AnUnavailableTrackClassCannotBeFoundByItsProgId) {
    Session host;
    host.makeTrackClassUnavailable();
    CLSID clsid;
    // Failure codes are negative as signed numbers, so this accepts whichever failure the lookup
    // gives.
    EXPECT_LT(CLSIDFromProgID(kTrackProgId, &clsid), 0);
    EXPECT_FALSE(createTrack());
    EXPECT_EQ(host.creationAttempts(), 0u);
}

// --- Recording a reader that does everything right.

TEST(HostRecorder, ABalancedLoadIsListedInOrderWithBothKindsOfKey) {
    Session host;
    {
        ComPtr<ITrackList> list = trackList(host);
        ASSERT_TRUE(list);
        // This track takes number 0, so the three published below are tracks 1, 2 and 3.
        createTrack();  // a comment: created and released at once
        publish(*list.get(), OLESTR("a"), 0);
        publish(*list.get(), OLESTR(""), 1);
        publishUnderBstrKey(*list.get(), OLESTR("b.mp3"));
    }
    EXPECT_EQ(host.entries(), (Entries{{0, "a"}, {1, ""}, {"b.mp3", "b.mp3"}}));
    EXPECT_EQ(host.imbalance(), "");
    EXPECT_EQ(host.track(0).references().count(), 0);  // dropped
    EXPECT_EQ(host.track(1).references().count(), 1);  // kept by the list
    EXPECT_EQ(host.list().references().count(), 1);    // the host's own
    // The trace leaves out releases: all four tracks and the list were released by now, yet no
    // such line is expected.
    EXPECT_EQ(host.trace(), (std::vector<std::string>{
                                "GetTrackList -> S_OK, list 0",
                                "CreateTrack -> track 0",
                                "CreateTrack -> track 1",
                                "SetTrackLocation track 1 \"a\"",
                                "AddTrack list 0 key 0 item track 1",
                                "CreateTrack -> track 2",
                                "SetTrackLocation track 2 \"\"",
                                "AddTrack list 0 key 1 item track 2",
                                "CreateTrack -> track 3",
                                "SetTrackLocation track 3 \"b.mp3\"",
                                "AddTrack list 0 key \"b.mp3\" item track 3",
                            }));
}

TEST(HostRecorder, TextsKeepNullEmptyAndEmbeddedNulApart) {
    Session host;
    ComPtr<ITrackInfo> track = createTrack();
    ASSERT_TRUE(track);
    track->SetTrackLocation(nullptr);
    setLocation(*track.get(), OLESTR(""));
    // The length is given because SysAllocString would stop at the embedded null and keep just
    // "a".
    UniqueBstr withNul(SysAllocStringLen(OLESTR("a\0b"), 3));
    track->SetTrackLocation(withNul.get());

    std::vector<Text> received;
    // The track's creation is among the recorded calls too, so the locations are picked out by
    // operation.
    for (const host::Call& c : host.calls())
        if (c.op == host::Op::SetTrackLocation) received.push_back(c.location);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_TRUE(received[0].isNull());
    EXPECT_FALSE(received[1].isNull());
    EXPECT_EQ(received[1], Text(""));
    EXPECT_EQ(received[2].length(), 3u);
    EXPECT_EQ(received[2].utf8(), std::string("a\0b", 3));
    EXPECT_NE(received[0], Text(""));
    // A number and its digits are different keys, and so are a null string and an empty one,
    // although COM code commonly treats those two alike.
    EXPECT_NE(Key(0), Key("0"));
    EXPECT_NE(Key::ofBstr(Text()), Key(""));
}

TEST(HostRecorder, NonAsciiTextReadsAsUtf8) {
    Session host;
    ComPtr<ITrackInfo> track = createTrack();
    ASSERT_TRUE(track);
    // The last two units are a surrogate pair for one character, U+1D11E, which becomes the four
    // bytes F0 9D 84 9E. Converting the units one by one would give two invalid sequences instead.
    // The closing 0 ends the string for SysAllocString.
    const OLECHAR units[] = {0x00E9, 0x20AC, 0xD834, 0xDD1E, 0};  // e acute, euro sign, G clef
    setLocation(*track.get(), units);
    EXPECT_EQ(host.track(0).location(), Text("\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"));
}

// --- Telling faults of a reader. Each case is one mistake; the witness must name it, not crash.

struct Fault {
    // The reported text is compared whole with the session's imbalance, so a change to the wording
    // there needs the same change in the table.
    const char* name;
    void (*commit)(Session& host);
    const char* reported;
};

const Fault kFaults[] = {
    {"a comment's track is never released", [](Session&) { static_cast<void>(createTrack().detach()); },
     "track 0: count 1 where the host holds 0"},
    {"a comment's track is released twice",
     [](Session&) {
         // The count runs 1 after creation, 0 after the first release and -1 after the second. The
         // session can still report on the track after its final release.
         ITrackInfo* track = createTrack().detach();
         track->Release();
         track->Release();
     },
     "track 0: count -1 where the host holds 0, went down to -1, called after its final release"},
    {"a published track is released again after its item was cleared",
     [](Session& host) {
         ComPtr<ITrackList> list = trackList(host);
         ComPtr<ITrackInfo> track = createTrack();
         ITrackInfo* raw = track.get();
         UniqueVariant key;
         key.setI4(0);
         addTrack(*list.get(), key, std::move(track));
         // Creation gives count 1, the list's own reference makes it 2, and clearing the item
         // brings it back to 1. This release takes away the list's reference, leaving 0 where 1 is
         // held.
         raw->Release();
     },
     "track 0: count 0 where the host holds 1"},
    {"the list is not released", [](Session& host) { static_cast<void>(trackList(host).detach()); },
     "list 0: count 2 where the host holds 1"},
    {"a list handed back with a failure is not released",
     [](Session& host) {
         // The reference is owed whenever a list comes back, whatever the result code says: the
         // host's own and the one handed out make 2.
         host.failGetTrackList(E_FAIL, Handover::List);
         ITrackList* list = nullptr;
         host.metaInfo()->GetTrackList(&list);
     },
     "list 0: count 2 where the host holds 1"},
    {"the meta-info is released by the reader", [](Session& host) { host.metaInfo()->Release(); },
     "meta-info 0: count 0 where the host holds 1"},
};

TEST(HostRecorder, NamesEachReferenceFault) {
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        // A fresh session for each fault restarts the numbering, so the reports all name object 0.
        Session host;
        fault.commit(host);
        EXPECT_EQ(host.imbalance(), fault.reported);
    }
}

// --- Answers the tests choose.

TEST(HostRecorder, GetTrackListAnswersAsConfiguredAndNullsTheOutPointer) {
    const struct {
        HRESULT result;
        Handover list;
    } cases[] = {
        {S_OK, Handover::List},     {S_FALSE, Handover::List},       {S_OK, Handover::NoList},
        {E_FAIL, Handover::NoList}, {E_NOINTERFACE, Handover::List},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(host::describeResult(c.result) + (c.list == Handover::List ? " with list" : " without list"));
        Session host;
        host.answerGetTrackList(c.result, c.list);
        // Starts as some non-null pointer. If the call left it untouched, the cases without a list
        // would fail the comparison with null below.
        ITrackList* list = reinterpret_cast<ITrackList*>(host.metaInfo());  // not nulled by the caller
        EXPECT_EQ(host.metaInfo()->GetTrackList(&list), c.result);
        EXPECT_EQ(list != nullptr, c.list == Handover::List);
        EXPECT_FALSE(host.calls().at(0).outWasNull);
        // Decided by the pointer and not by the result, since E_FAIL-like answers may carry a list
        // and S_OK may come without one.
        if (list) list->Release();
        EXPECT_EQ(host.imbalance(), "");
    }
}

TEST(HostRecorder, TrackCreationFailsFromTheChosenAttemptOn) {
    const struct {
        unsigned fromAttempt;
        // Attempts count from 1: with 2 the first creation succeeds and the next two fail, while 4
        // lies beyond the three made here, so none fails.
        std::vector<bool> created;
    } cases[] = {{1, {false, false, false}}, {2, {true, false, false}}, {4, {true, true, true}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromAttempt);
        Session host;
        host.failTrackCreation(E_OUTOFMEMORY, c.fromAttempt);
        std::vector<bool> created;
        for (int i = 0; i < 3; ++i) created.push_back(static_cast<bool>(createTrack()));
        EXPECT_EQ(created, c.created);
        EXPECT_EQ(host.creationAttempts(), 3u);
        for (const host::Call& call : host.calls()) {
            // A failed creation is recorded as well, with a negative object number because there
            // is no track to name.
            if (call.op == host::Op::CreateTrack && call.object < 0) {
                EXPECT_EQ(call.result, E_OUTOFMEMORY);
            }
        }
        EXPECT_EQ(host.imbalance(), "");
    }
}

TEST(HostRecorder, AFailingSetTrackLocationLeavesTheTrackWithoutALocation) {
    Session host;
    host.failSetTrackLocation(E_FAIL);
    {
        ComPtr<ITrackList> list = trackList(host);
        publish(*list.get(), OLESTR("a"), 0);
    }
    // publish ignores the failure and adds the track all the same, so the entry is there with a
    // null location, which differs from an empty one.
    EXPECT_EQ(host.entries(), (Entries{{0, Text()}}));
    EXPECT_EQ(host.imbalance(), "");
}

TEST(HostRecorder, AFailingAddTrackKeepsNothingButRecordsWhatWasOffered) {
    Session host;
    host.failAddTrack(E_FAIL);
    {
        ComPtr<ITrackList> list = trackList(host);
        publish(*list.get(), OLESTR("a"), 0);
        publish(*list.get(), OLESTR("b"), 1);
    }
    EXPECT_EQ(host.entries(), Entries{});
    EXPECT_EQ(host.offeredEntries(), (Entries{{0, "a"}, {1, "b"}}));
    // With no reference taken by the list, clearing the item drops the creation's one reference
    // and the count goes from 1 to 0.
    EXPECT_EQ(host.track(0).references().count(), 0);  // the list took no reference
    EXPECT_EQ(host.imbalance(), "");
}

TEST(HostRecorder, AnItemThatIsNotOneOfItsTracksIsRefusedAndLeftAlone) {
    Session host;
    ComPtr<ITrackList> list = trackList(host);
    UniqueVariant key;
    key.setI4(0);
    // A plain VARIANT that is not cleared: it borrows the host's pointer, and clearing it would
    // release a reference this test does not own.
    VARIANT notATrack;
    VariantInit(&notATrack);
    notATrack.vt = VT_UNKNOWN;
    notATrack.punkVal = host.metaInfo();
    EXPECT_LT(list->AddTrack(key.get(), notATrack), 0);
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 7;
    EXPECT_LT(list->AddTrack(key.get(), number), 0);

    EXPECT_EQ(host.entries(), Entries{});
    // A refused call is still recorded with the item it was offered.
    EXPECT_EQ(host.calls().back().item.vt, VT_I4);
    EXPECT_EQ(host.metaInfoObject().references().count(), 1);  // no reference taken on it
    // The list lives in the same scope as the session, so it is given up by hand before the
    // balance is read.
    list.reset();
    EXPECT_EQ(host.imbalance(), "");
}

TEST(HostRecorder, EveryTrackOfALongLoadIsKnownByItsOwnPointerAlone) {
    constexpr LONG kTracks = 1000;  // tracks are made in blocks of growing size: several blocks
    Session host;
    ComPtr<ITrackList> list = trackList(host);
    for (LONG i = 0; i < kTracks; ++i) publish(*list.get(), OLESTR("t"), i);
    ASSERT_EQ(host.list().keptCount(), static_cast<std::size_t>(kTracks));
    for (LONG i : {LONG(0), LONG(255), LONG(256), kTracks - 1}) {
        EXPECT_EQ(host.track(static_cast<std::size_t>(i)).number(), i);
        EXPECT_EQ(host.track(static_cast<std::size_t>(i)).references().count(), 1);  // kept by the list
    }
    // Tracks run from 0 to 999 here, so 1000 is the first number out of range. This has to come
    // before the next creation, which takes that number.
    EXPECT_THROW(host.track(static_cast<std::size_t>(kTracks)), std::out_of_range);

    // A pointer inside a track, not at its start, is no track.
    ComPtr<ITrackInfo> track = createTrack();
    ASSERT_TRUE(track);
    UniqueVariant key;
    key.setI4(kTracks);
    VARIANT inside;
    VariantInit(&inside);
    inside.vt = VT_UNKNOWN;
    // One pointer size past the start, still within the object's memory. Calling through such a
    // pointer would read a wrong function table, so the list has to refuse it by its address.
    inside.punkVal = reinterpret_cast<IUnknown*>(reinterpret_cast<char*>(track.get()) + sizeof(void*));
    EXPECT_LT(list->AddTrack(key.get(), inside), 0);
    EXPECT_EQ(host.list().keptCount(), static_cast<std::size_t>(kTracks));
    track.reset();
    list.reset();
    EXPECT_EQ(host.imbalance(), "");
}

TEST(HostRecorder, WithoutCallRecordsTheListsStillKeepTracksAndCountReferences) {
    Session host;
    // Switched off before the first host call, since the test expects no records at all.
    host.keepCallRecords(false);
    {
        ComPtr<ITrackList> list = trackList(host);
        publish(*list.get(), OLESTR("a"), 0);
        publishUnderBstrKey(*list.get(), OLESTR("b"));
    }
    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(host.list().keptCount(), 2u);
    // The location is read from the track and the balance from the reference counts, so neither
    // needs the call records.
    EXPECT_EQ(host.track(1).location(), Text("b"));
    EXPECT_EQ(host.imbalance(), "");
}

}  // namespace
