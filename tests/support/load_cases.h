// What the load tests of both readers check alike: a table of playlists and what each load of them
// gives, loads of places where no playlist can be opened, and a second load through one object.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "support/load.h"

// A playlist's bytes, the entries a load of them keeps and the tracks it creates on the way.
struct LoadCase {
    const char* name;
    std::string bytes;
    host::Entries expected;
    std::size_t tracksCreated;
};

// Each case written as `fileName` and loaded: the load succeeds, keeps the entries expected after
// creating the tracks told, and releases each reference it obtained exactly once.
template <class Format, std::size_t N>
void expectLoads(const LoadCase (&cases)[N], const char* fileName) {
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = loadPlaylist<Format>(c.bytes, {}, fileName);
        EXPECT_EQ(out.result, S_OK);
        EXPECT_EQ(out.entries, c.expected);
        EXPECT_EQ(out.creationAttempts, c.tracksCreated);
        EXPECT_EQ(out.imbalance, "");
    }
}

// A load from each place, none of which holds a playlist that can be opened: each succeeds, asks
// for the track list once, creates and offers nothing.
template <class Format>
void expectNothingAddedFrom(std::initializer_list<std::string> places) {
    for (const std::string& place : places) {
        SCOPED_TRACE(place);
        UniqueBstr location = ansiBstr(place);
        const Outcome out = loadThrough<Format>(location.get());
        EXPECT_EQ(out.result, S_OK);
        EXPECT_EQ(out.getTrackListCalls, 1u);
        EXPECT_EQ(out.creationAttempts, 0u);
        EXPECT_EQ(out.offered, host::Entries{});
        EXPECT_EQ(out.imbalance, "");
    }
}

// Two loads of one playlist through one object and one host: the second adds every entry again,
// so the list holds `expected`, the entries of one load twice over.
template <class Format>
void expectASecondLoadAddsEveryEntryAgain(const std::string& bytes, const char* fileName,
                                          const host::Entries& expected) {
    const Outcome out = loadPlaylist<Format>(bytes, {}, fileName, 2);
    EXPECT_EQ(out.result, S_OK);
    EXPECT_EQ(out.entries, expected);
    EXPECT_EQ(out.imbalance, "");
}
