// What a load of either reader does when the host fails it: each case runs over both formats,
// with the result each reader reports. After every load each reference the reader obtained has
// been released exactly once.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pls/pls_format.h"
#include "support/fault_sweep.h"
#include "support/load.h"
#include "support/standin_only.h"

namespace {

using host::Entries;
using witness::Handover;
using host::Key;
using Configure = std::function<void(witness::Session&)>;

// One reader as these cases see it. Its playlist holds a published entry "a", then a piece that
// is not published (an M3U comment, a PLS index without a value), then a published entry "c".
struct Reader {
    const char* name;
    Outcome (*load)(const std::string& bytes, const Configure& configure);
    const char* playlist;
    Entries entries;           // what the list keeps of the playlist
    Entries withoutLocations;  // the same, when the host refuses every location
    // How Load reports a failed GetTrackList: M3U as E_FAIL, PLS with the host's code.
    bool reportsHostCode;
};

const Reader kReaders[] = {
    {"M3U", [](const std::string& bytes, const Configure& c) { return loadPlaylist<M3UFormat>(bytes, c, "list.m3u"); },
     "a\n#x\nc\n", Entries{{0, "a"}, {1, "c"}}, Entries{{0, host::Text()}, {1, host::Text()}}, false},
    {"PLS", [](const std::string& bytes, const Configure& c) { return loadPlaylist<PLSFormat>(bytes, c, "list.pls"); },
     "[playlist]\nNumberOfEntries=3\nFile1=a\nFile3=c\n", Entries{{Key::ofBstr("a"), "a"}, {Key::ofBstr("c"), "c"}},
     Entries{{Key::ofBstr("a"), host::Text()}, {Key::ofBstr("c"), host::Text()}}, true},
};

constexpr std::size_t kPieces = 3;  // each piece of the playlist creates a track

TEST(LoadHost, AFailedGetTrackListEndsTheLoadBeforeAnyTrack) {
    const struct {
        HRESULT hostResult;
        Handover list;
    } cases[] = {
        {E_NOINTERFACE, Handover::NoList},
        {E_OUTOFMEMORY, Handover::NoList},
        {static_cast<HRESULT>(0x80070005), Handover::List},  // a list handed back anyway is released
        {E_FAIL, Handover::List},
    };
    for (const Reader& reader : kReaders) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(reader.name) + " " + std::to_string(c.hostResult));
            const Outcome out =
                reader.load(reader.playlist, [&](witness::Session& h) { h.failGetTrackList(c.hostResult, c.list); });
            EXPECT_EQ(out.result, reader.reportsHostCode ? c.hostResult : E_FAIL);
            EXPECT_EQ(out.creationAttempts, 0u);
            EXPECT_EQ(out.imbalance, "");
        }
    }
}

TEST(LoadHost, AnySuccessFromGetTrackListGoesOnAndNoListMeansNothingToAdd) {
    for (const Reader& reader : kReaders) {
        SCOPED_TRACE(reader.name);
        const Outcome sFalse =
            reader.load(reader.playlist, [](witness::Session& h) { h.answerGetTrackList(S_FALSE, Handover::List); });
        EXPECT_EQ(sFalse.result, S_OK);
        EXPECT_EQ(sFalse.entries, reader.entries);
        const Outcome noList =
            reader.load(reader.playlist, [](witness::Session& h) { h.answerGetTrackList(S_OK, Handover::NoList); });
        EXPECT_EQ(noList.result, S_OK);
        EXPECT_EQ(noList.creationAttempts, 0u);
        EXPECT_EQ(noList.imbalance, "");
    }
}

TEST(LoadHost, FailingSetTrackLocationAndAddTrackAreIgnored) {
    for (const Reader& reader : kReaders) {
        SCOPED_TRACE(reader.name);
        const Outcome addFails =
            reader.load(reader.playlist, [](witness::Session& h) { h.failAddTrack(E_OUTOFMEMORY); });
        EXPECT_EQ(addFails.result, S_OK);
        EXPECT_EQ(addFails.entries, Entries{});
        EXPECT_EQ(addFails.offered, reader.entries) << "every entry is offered, the keys still run";
        EXPECT_EQ(addFails.imbalance, "");

        // The host keeps no location when it refuses one; the track is added all the same.
        const Outcome locationFails =
            reader.load(reader.playlist, [](witness::Session& h) { h.failSetTrackLocation(E_FAIL); });
        EXPECT_EQ(locationFails.result, S_OK);
        EXPECT_EQ(locationFails.entries, reader.withoutLocations);
        EXPECT_EQ(locationFails.imbalance, "");
    }
}

// Both readers end the load at a published entry without a track, and report success: the
// entries before it stay.
TEST(LoadHost, ATrackThatCannotBeCreatedCostsAnUnpublishedPieceNothingAndEndsAtAPublishedOne) {
    for (const Reader& reader : kReaders) {
        SCOPED_TRACE(reader.name);
        // Creation fails from the second piece on: that piece is not published and loses
        // nothing; the third is, and ends the load.
        for (const HRESULT failure : {E_OUTOFMEMORY, CO_E_CLASSSTRING}) {
            const Outcome out =
                reader.load(reader.playlist, [&](witness::Session& h) { h.failTrackCreation(failure, 2); });
            EXPECT_EQ(out.result, S_OK);
            EXPECT_EQ(out.entries, Entries(reader.entries.begin(), reader.entries.begin() + 1));
            EXPECT_EQ(out.creationAttempts, kPieces) << "nothing after the failing piece is read";
            EXPECT_EQ(out.imbalance, "");
        }

        const Outcome unavailable =
            reader.load(reader.playlist, [](witness::Session& h) { h.makeTrackClassUnavailable(); });
        EXPECT_EQ(unavailable.result, S_OK) << "the ProgID cannot be resolved";
        EXPECT_EQ(unavailable.offered, Entries{});
        EXPECT_EQ(unavailable.imbalance, "");
    }
}

// A factory that misbehaves changes nothing: a failure that hands back a pointer is a failure
// (the pointer is neither used nor released), and a success without a pointer is no track; either
// ends the load with S_OK.
TEST(LoadHost, ACreationThatFailsWithAPointerOrSucceedsWithNoneGivesNoTrack) {
    struct AnswerReset {
        ~AnswerReset() { witness::answerTrackCreations(witness::CreationAnswer::AsMade); }
    } reset;
    for (const Reader& reader : kReaders) {
        SCOPED_TRACE(reader.name);
        witness::answerTrackCreations(witness::CreationAnswer::FailureWithPointer);
        const Outcome failed =
            reader.load(reader.playlist, [](witness::Session& h) { h.failTrackCreation(E_OUTOFMEMORY, 2); });
        EXPECT_EQ(failed.result, S_OK);
        EXPECT_EQ(failed.entries, Entries(reader.entries.begin(), reader.entries.begin() + 1));
        EXPECT_EQ(failed.creationAttempts, kPieces);
        EXPECT_EQ(failed.imbalance, "");
        EXPECT_EQ(witness::decoyCalls(), 0u) << "the pointer handed back with the failure was used";

        witness::answerTrackCreations(witness::CreationAnswer::SuccessWithoutTrack);
        const Outcome none = reader.load(reader.playlist, {});
        EXPECT_EQ(none.result, S_OK);
        EXPECT_EQ(none.offered, Entries{});
        EXPECT_EQ(none.creationAttempts, 1u) << "the first piece is published and has no track: the load ends";
        EXPECT_EQ(none.imbalance, "");
    }
}

// A published entry's key and item are each cleared once, after AddTrack; a VARIANT that holds
// nothing is never cleared.
TEST(LoadHost, EachPublishedEntryClearsItsKeyAndItsItemOnce) {
    SKIP_WITHOUT_STANDIN("VariantClear is counted by the stand-in's fault hook");
    for (const Reader& reader : kReaders) {
        SCOPED_TRACE(reader.name);
        const unsigned clears = sweepFaults(kVariantClearFault, [&](unsigned nth) {
            const Outcome out = reader.load(reader.playlist, [&](witness::Session&) { kVariantClearFault.arm(nth); });
            EXPECT_EQ(out.imbalance, "");
        });
        EXPECT_EQ(clears, 2 * reader.entries.size());
    }
}

}  // namespace
