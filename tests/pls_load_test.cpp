// Loading PLS playlists: which "File" keys become entries, keyed by their own text, and what a
// load reports when the location or the platform fails it (the host's failures are in
// load_host_test.cpp). After every load each reference the reader obtained has been released
// exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/test_hooks.h"
#include "pls/pls_format.h"
#include "support/fault_sweep.h"
#include "support/load.h"
#include "support/load_cases.h"
#include "support/standin_only.h"

// What this program holds through operator new, counted by a replacement of it: the profile
// reader's and the reader's memory alike, on both targets.
namespace allocations {
namespace {
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};
// Room before each block for its size, keeping the block aligned as operator new must.
constexpr std::size_t kHeader = alignof(std::max_align_t);
}  // namespace

std::size_t live() noexcept { return liveBytes; }
std::size_t peak() noexcept { return peakBytes; }
void resetPeak() noexcept { peakBytes = liveBytes.load(); }

void* allocate(std::size_t size) noexcept {
    auto* block = static_cast<char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::size_t now = liveBytes += size;
    for (std::size_t seen = peakBytes; now > seen && !peakBytes.compare_exchange_weak(seen, now);) {}
    return block + kHeader;
}

void release(void* pointer) noexcept {
    if (!pointer) return;
    char* block = static_cast<char*>(pointer) - kHeader;
    liveBytes -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

void* allocateOrThrow(std::size_t size) {
    if (void* pointer = allocate(size)) return pointer;
    throw std::bad_alloc();
}
}  // namespace allocations

void* operator new(std::size_t size) { return allocations::allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocations::allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocations::allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocations::allocate(size); }
void operator delete(void* pointer) noexcept { allocations::release(pointer); }
void operator delete[](void* pointer) noexcept { allocations::release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { allocations::release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { allocations::release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { allocations::release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { allocations::release(pointer); }

namespace {

using host::Entries;
using host::Key;

Outcome loadPLS(const std::string& bytes, const std::function<void(witness::Session&)>& configure = {}) {
    return loadPlaylist<PLSFormat>(bytes, configure, "list.pls");
}

// An entry keyed by its own text.
host::Entry entry(const std::string& text) { return {Key::ofBstr(text), text}; }

// --- Which indices are visited and which become entries.

// Every case below pins the tracks created: one per index visited, made before its value is read.
template <std::size_t N>
void expectWalks(const LoadCase (&cases)[N]) {
    expectLoads<PLSFormat>(cases, "list.pls");
}

TEST(PLSLoad, VisitsEveryIndexUpToTheCountAndPublishesThoseWithAValue) {
    const LoadCase cases[] = {
        {"one entry", "[playlist]\nNumberOfEntries=1\nFile1=a.mp3\n", {entry("a.mp3")}, 1},
        {"an absent key is skipped", "[playlist]\nNumberOfEntries=3\nFile1=a\nFile3=c\n", {entry("a"), entry("c")}, 3},
        {"fewer keys than the count: every index still visited",
         "[playlist]\nNumberOfEntries=5\nFile1=a\nFile2=b\n",
         {entry("a"), entry("b")},
         5},
        {"keys beyond the count are ignored",
         "[playlist]\nNumberOfEntries=2\nFile1=a\nFile2=b\nFile3=c\nFile4=d\n",
         {entry("a"), entry("b")},
         2},
        {"an empty value is skipped", "[playlist]\nNumberOfEntries=2\nFile1=\nFile2=b\n", {entry("b")}, 2},
        {"a leading zero is never asked for", "[playlist]\nNumberOfEntries=1\nFile01=zero\n", {}, 1},
        {"a leading zero names another key",
         "[playlist]\nNumberOfEntries=10\nFile010=zero\nFile10=ten\n",
         {entry("ten")},
         10},
        {"equal values are two entries",
         "[playlist]\nNumberOfEntries=2\nFile1=a\nFile2=a\n",
         {entry("a"), entry("a")},
         2},
        {"relative paths are handed on unchanged",
         "[playlist]\nNumberOfEntries=1\nFile1=..\\x.mp3\n",
         {entry("..\\x.mp3")},
         1},
        {"keys of another section are not read", "[other]\nNumberOfEntries=1\nFile1=a\n[playlist]\nFile1=b\n", {}, 0},
        {"a header with a second bracket names another section", "[playlist]]\nNumberOfEntries=1\nFile1=a\n", {}, 0},
        {"no section", "NumberOfEntries=1\nFile1=a\n", {}, 0},
        {"no count", "[playlist]\nFile1=a\n", {}, 0},
        {"a count of zero", "[playlist]\nNumberOfEntries=0\nFile1=a\n", {}, 0},
    };
    expectWalks(cases);
}

TEST(PLSLoad, AValueIsReadIntoABufferOf260BytesAndItsNul) {
    const std::string v260(260, 'v'), v300(300, 'w');
    const Outcome out = loadPLS("[playlist]\nNumberOfEntries=2\nFile1=" + v260 + "\nFile2=" + v300 + "\n");
    EXPECT_EQ(out.entries, (Entries{entry(v260), entry(std::string(260, 'w'))}));
}

// Indices without a value cost a creation each up to the budget; past it they cost nothing and the
// walk goes from one "File" key to the next, so a claimed count far above the keys costs the keys
// and the budget, and no entry the file holds is lost. A count above 2^31 - 1, as a negative
// number reads, is bounded there.
TEST(PLSLoad, IndicesWithoutAValueCostACreationOnlyWithinTheBudget) {
    constexpr std::size_t kBudget = PLSFormat::kCreationsWithoutValue;
    static_assert(kBudget == 1024, "the cases below are written for a budget of 1,024");
    const std::string threeKeys = "File1=a\nFile2=b\nFile3=c\n";
    const Entries threeEntries = {entry("a"), entry("b"), entry("c")};
    const LoadCase cases[] = {
        {"a claimed count far above the keys",
         "[playlist]\nNumberOfEntries=99999999\nFile1=a\nFile2=b\n",
         {entry("a"), entry("b")},
         2 + kBudget},
        {"keys far out are reached after the budget",
         "[playlist]\nNumberOfEntries=5000000\nFile4194304=y\nFile4194305=x\n",
         {entry("y"), entry("x")},
         kBudget + 2},
        {"a negative count", "[playlist]\nNumberOfEntries=-1\n" + threeKeys, threeEntries, 3 + kBudget},
        {"a count above 2^31 - 1", "[playlist]\nNumberOfEntries=4000000000\n" + threeKeys, threeEntries, 3 + kBudget},
        {"the largest index", "[playlist]\nNumberOfEntries=2147483647\nFile2147483647=z\n", {entry("z")}, kBudget + 1},
        {"as many indices without a value as the budget: the plain walk",
         "[playlist]\nNumberOfEntries=1025\nFile1025=e\n",
         {entry("e")},
         1025},
        {"one more: that index is skipped without a creation",
         "[playlist]\nNumberOfEntries=1026\nFile1026=e\n",
         {entry("e")},
         1025},
        {"past the budget an empty value costs nothing either, and keys beyond the count are ignored",
         "[playlist]\nNumberOfEntries=4000\nFile1=a\nFile2000=b\nFile3000=\nFile3999=c\nFile4001=d\n",
         {entry("a"), entry("b"), entry("c")},
         1 + kBudget + 2},
        {"past the budget, keys are named as every index's are",
         "[playlist]\nNumberOfEntries=99999\n  file2000  = b\nFile03000=x\nFile3000x=x\nFILE4000=d\n",
         {entry("b"), entry("d")},
         kBudget + 2},
        {"keys of another section do not count",
         "[playlist]\nNumberOfEntries=99999\nFile1=a\n[other]\nFile5000=x\n",
         {entry("a")},
         1 + kBudget},
    };
    expectWalks(cases);
}

// The walk's order alone, against a section of a few keys that counts its look-ups: past the
// budget the walk goes from one key with a value to the next, so even the largest count costs the
// budget and the keys. A walk that looked at every index past the budget instead is stopped at
// the first look-up beyond those, and the case is named, long before it would have ended.
class CountedWalk {
public:
    struct TooManyLookUps {
        UINT index;
    };
    CountedWalk(std::set<UINT> valued, std::size_t allowed) : valued_(std::move(valued)), allowed_(allowed) {}

    bool visit(UINT index) { return lookUp(index); }
    void visitIfValue(UINT index) { lookUp(index); }
    UINT nextWithValue(UINT index) const {
        const auto next = valued_.upper_bound(index);
        return next == valued_.end() ? 0 : *next;
    }

    std::vector<UINT> published;
    std::size_t lookUps = 0;

private:
    bool lookUp(UINT index) {
        if (++lookUps > allowed_) throw TooManyLookUps{index};
        if (valued_.count(index) == 0) return false;
        published.push_back(index);
        return true;
    }

    std::set<UINT> valued_;
    std::size_t allowed_;
};

TEST(PLSWalk, PastTheBudgetLooksUpOnlyTheIndicesWithAValue) {
    constexpr std::size_t kBudget = PLSFormat::kCreationsWithoutValue;
    constexpr UINT kLargest = 0x7FFFFFFF;
    struct Case {
        const char* name;
        UINT count;
        std::set<UINT> valued;
        std::vector<UINT> published;
        std::size_t lookUps;  // the budget's indices, and those looked up past it
    };
    const Case cases[] = {
        {"keys far apart past the budget", kLargest, {1, 2000, 1500000000}, {1, 2000, 1500000000}, 1 + kBudget + 3},
        {"no key past the budget", kLargest, {1}, {1}, 1 + kBudget + 1},
        {"the one key at the largest index", kLargest, {kLargest}, {kLargest}, kBudget + 2},
        {"a key beyond the count is not looked up", 5000, {4000, 6000}, {4000}, kBudget + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountedWalk walk(c.valued, c.lookUps);
        try {
            PLSFormat::walkIndices(c.count, walk);
        } catch (const CountedWalk::TooManyLookUps& stopped) {
            ADD_FAILURE() << "looked up index " << stopped.index << " beyond the " << c.lookUps
                          << " look-ups the budget and the keys allow";
            continue;
        }
        EXPECT_EQ(walk.published, c.published);
        EXPECT_EQ(walk.lookUps, c.lookUps);
    }
}

TEST(PLSLoad, AddsEveryEntryAgainOnASecondLoad) {
    expectASecondLoadAddsEveryEntryAgain<PLSFormat>("[playlist]\nNumberOfEntries=1\nFile1=a\n", "list.pls",
                                                    {entry("a"), entry("a")});
}

// --- The location.

TEST(PLSLocation, NoLocationOrANullStringIsRefusedBeforeTheHostIsCalled) {
    witness::Session host;
    MetaStorage<PLSFormat> storage;
    ASSERT_EQ(storage.initialise(), S_OK);
    EXPECT_EQ(storage.load(host.loadArgument()), E_POINTER) << "a new object holds no location";
    ASSERT_EQ(storage.setLocation(nullptr), S_OK);
    EXPECT_EQ(storage.load(host.loadArgument()), E_POINTER);
    EXPECT_EQ(host.count(host::Op::GetTrackList), 0u);
}

// An empty name is taken as a location and, like a missing file, names no playlist to read.
TEST(PLSLocation, AnEmptyNameOrAMissingFileAddsNothing) {
    TempFolder folder;
    expectNothingAddedFrom<PLSFormat>({"", folder.pathOf("missing.pls")});
}

// --- Failures raised inside the load end it with their code; the entries added stay.

TEST(PLSRaisedFailure, EndsTheLoadWithItsCodeAndKeepsWhatWasAdded) {
    SKIP_WITHOUT_STANDIN("fault injection exists only in the stand-in");
    const std::string file = "[playlist]\nNumberOfEntries=4\nFile1=a\nFile2=b\nFile4=d\n";
    const Entries all = {entry("a"), entry("b"), entry("d")};
    for (const FaultKind* kind : kLoadFaults) {
        unsigned failures = 0;
        const unsigned sites = sweepFaults(*kind, [&](unsigned nth) {
            const Outcome out = loadPLS(file, [&](witness::Session&) { kind->arm(nth); });
            EXPECT_EQ(out.imbalance, "");
            // A fault may also reach the host's own copy of a key, which then refuses that
            // entry; what the reader offered is what counts here.
            if (out.result == S_OK) {
                EXPECT_EQ(out.offered, all);
                return;
            }
            ++failures;
            EXPECT_TRUE(kind->reached());
            EXPECT_EQ(out.result, kind->raised);
            ASSERT_LE(out.offered.size(), all.size());  // a clear after the last AddTrack can fail too
            EXPECT_EQ(out.offered, Entries(all.begin(), all.begin() + static_cast<long>(out.offered.size())));
        });
        EXPECT_GT(failures, 0u) << kind->name;
        EXPECT_GE(sites, failures) << kind->name;
    }
}

// --- Each load reads the file afresh, as one version, and keeps nothing of it.

// Every entry of one version of a playlist: "<tag>1" .. "<tag><kEntries>", all of one length.
constexpr int kVersionEntries = 30;
std::string version(char tag) {
    std::string text = "[playlist]\nNumberOfEntries=" + std::to_string(kVersionEntries) + "\n";
    for (int i = 1; i <= kVersionEntries; ++i)
        text += "File" + std::to_string(i) + "=" + tag + std::to_string(i) + "\n";
    return text;
}
Entries entriesOf(char tag) {
    Entries all;
    for (int i = 1; i <= kVersionEntries; ++i) all.push_back(entry(tag + std::to_string(i)));
    return all;
}

TEST(PLSFileVersions, ARewriteOfTheSameSizeAndTimeIsSeenByTheNextLoad) {
    TempFolder folder;
    const std::string file = folder.write("list.pls", version('a'));
    const auto time = std::filesystem::last_write_time(file);
    UniqueBstr location = ansiBstr(file);
    for (const char tag : {'a', 'b', 'c', 'a'}) {
        SCOPED_TRACE(tag);
        folder.write("list.pls", version(tag));
        std::filesystem::last_write_time(file, time);
        EXPECT_EQ(loadThrough<PLSFormat>(location.get()).entries, entriesOf(tag));
    }
}

// One thread replaces the playlist again and again (each time whole, by renaming a new file over
// it) while this one loads it: each load gives every entry of one version, or nothing while the
// platform shows the file as missing for a moment.
TEST(PLSFileVersions, ALoadWhileTheFileIsReplacedGivesOneVersion) {
    constexpr int kLoads = 40;
    TempFolder folder;
    const std::string file = folder.write("list.pls", version('a'));
    UniqueBstr location = ansiBstr(file);
    std::atomic<bool> loading{true};
    std::thread replacer([&] {
        for (int round = 0; loading; ++round) {
            const std::string next = folder.write("next.pls", version(round % 2 ? 'a' : 'b'));
            // a reader that has the file open may hold up its replacement on Windows
            std::error_code busy;
            do std::filesystem::rename(next, file, busy);
            while (busy && loading);
        }
    });
    int mixed = 0;
    for (int i = 0; i < kLoads; ++i) {
        const Entries got = loadThrough<PLSFormat>(location.get()).entries;
        if (!got.empty() && got != entriesOf('a') && got != entriesOf('b')) ++mixed;
    }
    loading = false;
    replacer.join();
    EXPECT_EQ(mixed, 0);
}

TEST(PLSFileVersions, ALargePlaylistCostsItsSectionAndLeavesNothingBehind) {
    constexpr std::size_t kLine = 64 * 1024;
    constexpr int kLines = 256;  // 16 MiB each side of the entries
    std::string bytes = "[other]\n";
    for (int i = 0; i < kLines; ++i) bytes += "k" + std::to_string(i) + "=" + std::string(kLine, 'x') + "\n";
    bytes += "[playlist]\nNumberOfEntries=3\nFile1=a\nFile3=c\n";
    for (int i = 0; i < kLines; ++i) bytes += ";" + std::string(kLine, 'c') + "\n";
    TempFolder folder;
    UniqueBstr location = ansiBstr(folder.write("large.pls", bytes));
    const std::size_t fileSize = bytes.size();
    std::string().swap(bytes);
    // a first load makes what the platform and the host make once, on first use
    loadThrough<PLSFormat>(location.get());

    const std::size_t before = allocations::live();
    allocations::resetPeak();
    {
        const Outcome out = loadThrough<PLSFormat>(location.get());
        EXPECT_EQ(out.entries, (Entries{entry("a"), entry("c")}));
        EXPECT_EQ(out.imbalance, "");
    }
    EXPECT_EQ(allocations::live(), before) << "the load kept memory";
    EXPECT_LT(allocations::peak() - before, fileSize / 32) << "the load held much of the file at once";
}

}  // namespace
