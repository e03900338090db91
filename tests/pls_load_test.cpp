// Loading PLS playlists: which "File" keys become entries, keyed by their own text, and what a
// load reports when the location, the host or the platform fails it. After every load each
// reference the reader obtained has been released exactly once.
#include <gtest/gtest.h>

#include <string>

#include "platform/test_hooks.h"
#include "pls/pls_format.h"
#include "support/load.h"

namespace {

using host::Entries;
using host::Handover;
using host::Key;

Outcome loadPLS(const std::string& bytes, const std::function<void(host::Session&)>& configure = {}) {
    return loadPlaylist<PLSFormat>(bytes, configure, "list.pls");
}

// An entry keyed by its own text.
host::Entry entry(const std::string& text) { return {Key::ofBstr(text), text}; }

// --- Which indices are visited and which become entries.

TEST(PLSLoad, VisitsExactlyCountIndicesAndPublishesThoseWithAValue) {
    const struct {
        const char* name;
        std::string file;
        Entries expected;
        std::size_t tracksCreated;  // one per index visited, before its value is read
    } cases[] = {
        {"one entry", "[playlist]\nNumberOfEntries=1\nFile1=a.mp3\n", {entry("a.mp3")}, 1},
        {"an absent key is skipped", "[playlist]\nNumberOfEntries=3\nFile1=a\nFile3=c\n", {entry("a"), entry("c")}, 3},
        {"fewer keys than the count", "[playlist]\nNumberOfEntries=5\nFile1=a\nFile2=b\n", {entry("a"), entry("b")}, 5},
        {"keys beyond the count are ignored", "[playlist]\nNumberOfEntries=2\nFile1=a\nFile2=b\nFile3=c\nFile4=d\n",
         {entry("a"), entry("b")}, 2},
        {"an empty value is skipped", "[playlist]\nNumberOfEntries=2\nFile1=\nFile2=b\n", {entry("b")}, 2},
        {"a leading zero names another key",
         "[playlist]\nNumberOfEntries=10\nFile010=zero\nFile10=ten\n", {entry("ten")}, 10},
        {"equal values are two entries", "[playlist]\nNumberOfEntries=2\nFile1=a\nFile2=a\n", {entry("a"), entry("a")}, 2},
        {"relative paths are handed on unchanged", "[playlist]\nNumberOfEntries=1\nFile1=..\\x.mp3\n",
         {entry("..\\x.mp3")}, 1},
        {"keys of another section are not read", "[other]\nNumberOfEntries=1\nFile1=a\n[playlist]\nFile1=b\n", {}, 0},
        {"no section", "NumberOfEntries=1\nFile1=a\n", {}, 0},
        {"no count", "[playlist]\nFile1=a\n", {}, 0},
        {"a count of zero", "[playlist]\nNumberOfEntries=0\nFile1=a\n", {}, 0},
        {"a negative count is refused", "[playlist]\nNumberOfEntries=-1\nFile1=a\n", {}, 0},
        {"a count above the signed range is refused", "[playlist]\nNumberOfEntries=4294967295\nFile1=a\n", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = loadPLS(c.file);
        EXPECT_EQ(out.result, S_OK);
        EXPECT_EQ(out.entries, c.expected);
        EXPECT_EQ(out.creationAttempts, c.tracksCreated);
        EXPECT_EQ(out.imbalance, "");
    }
}

TEST(PLSLoad, AValueIsReadIntoABufferOf260BytesAndItsNul) {
    const std::string v260(260, 'v'), v300(300, 'w');
    const Outcome out = loadPLS("[playlist]\nNumberOfEntries=2\nFile1=" + v260 + "\nFile2=" + v300 + "\n");
    EXPECT_EQ(out.entries, (Entries{entry(v260), entry(std::string(260, 'w'))}));
}

TEST(PLSLoad, ACountIsBoundedSoAFewBytesCannotAskForBillionsOfTracks) {
    const struct {
        UINT fromFile;
        UINT visited;
    } cases[] = {
        {0, 0},
        {1, 1},
        {PLSFormat::kMaxEntries, PLSFormat::kMaxEntries},
        {PLSFormat::kMaxEntries + 1, PLSFormat::kMaxEntries},
        {0x7FFFFFFF, PLSFormat::kMaxEntries},
        {0x80000000, 0},  // "-2147483648"
        {0xFFFFFFFF, 0},  // "-1"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromFile);
        EXPECT_EQ(PLSFormat::boundedCount(c.fromFile), c.visited);
    }
}

TEST(PLSLoad, AddsEveryEntryAgainOnASecondLoad) {
    const Outcome out = loadPlaylist<PLSFormat>("[playlist]\nNumberOfEntries=1\nFile1=a\n", {}, "list.pls", 2);
    EXPECT_EQ(out.result, S_OK);
    EXPECT_EQ(out.entries, (Entries{entry("a"), entry("a")}));
    EXPECT_EQ(out.imbalance, "");
}

// --- The location.

TEST(PLSLocation, NoLocationOrANullStringIsRefusedBeforeTheHostIsCalled) {
    host::Session host;
    MetaStorage<PLSFormat> storage;
    ASSERT_EQ(storage.initialise(), S_OK);
    EXPECT_EQ(storage.load(host.loadArgument()), E_POINTER) << "a new object holds no location";
    ASSERT_EQ(storage.setLocation(nullptr), S_OK);
    EXPECT_EQ(storage.load(host.loadArgument()), E_POINTER);
    EXPECT_EQ(host.count(host::Op::GetTrackList), 0u);
}

TEST(PLSLocation, AnEmptyNamePassesAndFindsNoFile) {
    UniqueBstr empty(SysAllocString(OLESTR("")));
    const Outcome out = loadThrough<PLSFormat>(empty.get());
    EXPECT_EQ(out.result, S_OK);
    EXPECT_EQ(out.getTrackListCalls, 1u);
    EXPECT_EQ(out.creationAttempts, 0u);
    EXPECT_EQ(out.imbalance, "");
}

TEST(PLSLocation, AMissingFileAddsNothing) {
    TempFolder folder;
    UniqueBstr location = ansiBstr(folder.pathOf("missing.pls"));
    const Outcome out = loadThrough<PLSFormat>(location.get());
    EXPECT_EQ(out.result, S_OK);
    EXPECT_EQ(out.getTrackListCalls, 1u);
    EXPECT_EQ(out.creationAttempts, 0u);
    EXPECT_EQ(out.imbalance, "");
}

// --- The host.

const char kTwoEntries[] = "[playlist]\nNumberOfEntries=2\nFile1=a\nFile2=b\n";

TEST(PLSHost, AFailedGetTrackListIsReportedWithTheHostsCode) {
    const struct {
        HRESULT hostResult;
        Handover list;
    } cases[] = {
        {E_NOINTERFACE, Handover::NoList},
        {E_OUTOFMEMORY, Handover::NoList},
        {static_cast<HRESULT>(0x80070005), Handover::List},  // a list handed back anyway is released
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostResult);
        const Outcome out = loadPLS(kTwoEntries, [&](host::Session& h) { h.failGetTrackList(c.hostResult, c.list); });
        EXPECT_EQ(out.result, c.hostResult);
        EXPECT_EQ(out.creationAttempts, 0u);
        EXPECT_EQ(out.imbalance, "");
    }
}

TEST(PLSHost, FailingSetTrackLocationAndAddTrackAreIgnored) {
    const Outcome addFails = loadPLS(kTwoEntries, [](host::Session& h) { h.failAddTrack(E_FAIL); });
    EXPECT_EQ(addFails.result, S_OK);
    EXPECT_EQ(addFails.offered, (Entries{entry("a"), entry("b")}));
    EXPECT_EQ(addFails.imbalance, "");
    const Outcome locationFails = loadPLS(kTwoEntries, [](host::Session& h) { h.failSetTrackLocation(E_FAIL); });
    EXPECT_EQ(locationFails.result, S_OK);
    EXPECT_EQ(locationFails.entries, (Entries{{Key::ofBstr("a"), host::Text()}, {Key::ofBstr("b"), host::Text()}}));
    EXPECT_EQ(locationFails.imbalance, "");
}

TEST(PLSHost, ATrackThatCannotBeCreatedForAValueEndsTheLoadWithItsCode) {
    const char file[] = "[playlist]\nNumberOfEntries=4\nFile1=a\nFile3=c\nFile4=d\n";
    // Index 2 has no value: its missing track costs nothing. Index 3 has one: the load ends.
    const Outcome out = loadPLS(file, [](host::Session& h) { h.failTrackCreation(E_OUTOFMEMORY, 2); });
    EXPECT_EQ(out.result, E_OUTOFMEMORY);
    EXPECT_EQ(out.entries, (Entries{entry("a")}));
    EXPECT_EQ(out.creationAttempts, 3u);
    EXPECT_EQ(out.imbalance, "");

    const Outcome unavailable = loadPLS(file, [](host::Session& h) { h.makeTrackClassUnavailable(); });
    EXPECT_TRUE(FAILED(unavailable.result)) << "the ProgID cannot be resolved";
    EXPECT_EQ(unavailable.offered, Entries{});
    EXPECT_EQ(unavailable.imbalance, "");
}

// --- Failures raised inside the load end it with their code; the entries added stay.

TEST(PLSRaisedFailure, EndsTheLoadWithItsCodeAndKeepsWhatWasAdded) {
    if (!test_hooks::available) GTEST_SKIP() << "fault injection exists only in the stand-in";
    const struct {
        const char* name;
        HRESULT expected;
        void (*arm)(unsigned nth);
    } kinds[] = {
        {"allocation", E_OUTOFMEMORY, [](unsigned nth) { test_hooks::failAllocation(nth); }},
        {"conversion", HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION),
         [](unsigned nth) { test_hooks::failConversion(nth, ERROR_NO_UNICODE_TRANSLATION); }},
        {"VariantClear", DISP_E_BADVARTYPE, [](unsigned nth) { test_hooks::failVariantClear(nth, DISP_E_BADVARTYPE); }},
    };
    const std::string file = "[playlist]\nNumberOfEntries=4\nFile1=a\nFile2=b\nFile4=d\n";
    const Entries all = {entry("a"), entry("b"), entry("d")};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        unsigned failures = 0;
        // Far more faults than one load has operations: the last ones find nothing to fail.
        for (unsigned nth = 1; nth <= 60; ++nth) {
            SCOPED_TRACE(nth);
            const Outcome out = loadPLS(file, [&](host::Session&) { kind.arm(nth); });
            test_hooks::reset();
            EXPECT_EQ(out.imbalance, "");
            // A fault may also reach the host's own copy of a key, which then refuses that
            // entry; what the reader offered is what counts here.
            if (out.result == S_OK) {
                EXPECT_EQ(out.offered, all);
                continue;
            }
            ++failures;
            EXPECT_EQ(out.result, kind.expected);
            ASSERT_LE(out.offered.size(), all.size());  // a clear after the last AddTrack can fail too
            EXPECT_EQ(out.offered, Entries(all.begin(), all.begin() + static_cast<long>(out.offered.size())));
        }
        EXPECT_GT(failures, 0u);
    }
}

}  // namespace
