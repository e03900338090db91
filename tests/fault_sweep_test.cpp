// Every fault site of each kind, one run per site: SetLocation alone, the whole way a host takes
// through a deliverable (class object, creation plain or aggregated, queries, SetLocation, Load,
// releases, DllCanUnloadNow), registration and unregistration. Each run ends without a crash, with every host
// reference released once, the module unlockable, and the result each failure is documented to
// give; the run that meets no fault ends as a run without faults does. (The load sweeps over the
// stand-in's kinds are in m3u_load_test and pls_load_test; the one over C++ allocation is here.)
// Natively the faults are the stand-in's; under Wine the
// real DLLs' imports of the routines that can fail are patched (support/import_faults.h), so the
// same sweeps reach the deliverables users get. Natively C++ allocation is swept as well: this
// program replaces the global operator new (support/new_faults.h), which every module in the
// process then uses; under Windows each module keeps its own, and those sweeps skip.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_server.h"
#include "m3u/m3u_format.h"
#include "platform/test_hooks.h"
#include "platform/unique.h"
#include "pls/pls_format.h"
#include "storage/interfaces.h"
#include "storage/metastorage.h"
#include "support/fault_sweep.h"
#include "support/files.h"
#include "support/load.h"
#include "support/new_faults.h"
#include "support/text.h"
#include "witness/session.h"

namespace {

using frame_test::Deliverable;
using frame_test::LoadedServer;
using frame_test::Playlist;
using frame_test::RecordingOuter;

bool isTalvik(const Deliverable& d) { return IsEqualCLSID(*d.clsid, frame_test::CLSID_M3UMetaStorage); }

// The nth C++ allocation from the arming fails, in whichever module it is made.
const FaultKind kNewFault{"operator new", E_OUTOFMEMORY, [](unsigned nth) { new_faults::arm(nth); },
                          [] { return new_faults::reached(); }, [] { new_faults::reset(); }};

// The kinds a load meets, with C++ allocation where it can be failed.
std::vector<const FaultKind*> loadFaults() {
    std::vector<const FaultKind*> kinds(std::begin(kLoadFaults), std::end(kLoadFaults));
    if (new_faults::available) kinds.push_back(&kNewFault);
    return kinds;
}

// A fault may reach the host's own bookkeeping as well as the reader. The stand-in's kinds reach
// the host's copy of a key, which then keeps nothing of that entry; C++ allocation also reaches
// its copy of a track's location (kept as none), its record of a call (counted as lost) and a
// track it makes (whose entry the reader then passes by). What the reader did is what counts: the
// references it took are balanced, and what it offered is the playlist's entries in order: the
// first ones, up to where a fault ended the reading, or under C++ allocation some of them, none
// twice.
constexpr char kLostRecords[] = "calls not recorded: out of memory";

// The host's imbalance without its count of lost records.
std::string referenceFaults(const witness::Session& host) {
    std::string kept;
    const std::string lines = host.imbalance();
    for (std::size_t start = 0; start < lines.size();) {
        const std::size_t end = std::min(lines.find('\n', start), lines.size());
        const std::string line = lines.substr(start, end - start);
        if (line.find(kLostRecords) == std::string::npos) kept += (kept.empty() ? "" : "\n") + line;
        start = end + 1;
    }
    return kept;
}

void expectOfferedInOrder(const witness::Session& host, const host::Entries& expected, const FaultKind& kind) {
    const host::Entries offered = host.offeredEntries();
    if (&kind != &kNewFault) {
        ASSERT_LE(offered.size(), expected.size());
        EXPECT_EQ(offered, host::Entries(expected.begin(), expected.begin() + static_cast<long>(offered.size())));
        return;
    }
    auto next = expected.begin();
    for (const host::Entry& entry : offered) {
        while (next != expected.end() && next->key != entry.key) ++next;
        ASSERT_NE(next, expected.end()) << "not the playlist's entries in order: " << ::testing::PrintToString(offered);
        EXPECT_TRUE(entry.location == next->location || entry.location.isNull()) << ::testing::PrintToString(offered);
        ++next;
    }
}

// What a run of a path through the deliverable leaves with the host: every reference it handed
// out came back, the outer object's count is untouched, what was offered is the playlist's
// entries in order, and a run that met no fault offered them all.
void expectTheHostWhole(const witness::Session& host, const RecordingOuter& outer, const host::Entries& expected,
                        const FaultKind& kind) {
    EXPECT_EQ(referenceFaults(host), "");
    EXPECT_EQ(outer.count, 1) << "the outer object's count is not the aggregate's to change";
    expectOfferedInOrder(host, expected, kind);
    if (!kind.reached()) {
        EXPECT_EQ(host.offeredEntries(), expected) << "a run that meets no fault loads everything";
    }
}

// The frame's playlist with one more entry that is not ASCII, so that its conversions take the
// platform's longer way (the stand-in converts ASCII without allocating).
Playlist sweptPlaylist(const Deliverable& d) {
    Playlist playlist = frame_test::playlistFor(d);
    const std::string name = "caf\xC3\xA9.mp3";
    if (isTalvik(d)) {
        playlist.bytes += name + "\n";
        playlist.expected.push_back({2, ansiText(name)});
    } else {
        playlist.bytes = "[playlist]\nNumberOfEntries=3\nFile1=first.mp3\nFile2=second.mp3\nFile3=" + name + "\n";
        playlist.expected.push_back({host::Key::ofBstr(ansiText(name)), ansiText(name)});
    }
    return playlist;
}

class FaultSweep : public ::testing::TestWithParam<const Deliverable*> {
protected:
    void TearDown() override {
        for (const FaultKind* kind : loadFaults()) kind->reset();
    }

    const Deliverable& deliverable() const { return *GetParam(); }
};

// --- SetLocation alone: it succeeds, or it fails with E_OUTOFMEMORY and the old location stays.

template <class Format>
void sweepSetLocation(const Deliverable& d) {
    TempFolder folder;
    const Playlist playlist = frame_test::playlistFor(d);
    UniqueBstr before = ansiBstr(folder.write(std::string("before-") + playlist.fileName, playlist.bytes));
    UniqueBstr after = ansiBstr(folder.write(playlist.fileName, playlist.bytes));
    // The storage object is this program's own here: under Wine its imports are patched.
    ModuleFaults faults(thisProgram());
    ASSERT_TRUE(faults.ready());
    for (const FaultKind* kind : loadFaults()) {
        const unsigned sites = sweepFaults(*kind, [&](unsigned nth) {
            MetaStorage<Format> storage;
            ASSERT_EQ(storage.initialise(), S_OK);
            ASSERT_EQ(storage.setLocation(before.get()), S_OK);
            kind->arm(nth);
            const HRESULT hr = storage.setLocation(after.get());
            kind->reset();
            EXPECT_EQ(hr, kind->reached() ? E_OUTOFMEMORY : S_OK);
            const std::string kept = storage.location().narrow();
            EXPECT_EQ(kept, SUCCEEDED(hr) ? folder.pathOf(playlist.fileName)
                                          : folder.pathOf(std::string("before-") + playlist.fileName));
        });
        // The copy allocates, from the platform's heap alone; the narrow form is made by the first
        // load, not here.
        EXPECT_EQ(sites > 0, kind == &kAllocationFault) << kind->name << ": " << sites << " sites";
        ::testing::Test::RecordProperty(std::string(kind->name) + " SetLocation sites", static_cast<int>(sites));
    }
}

TEST_P(FaultSweep, SetLocationKeepsTheOldLocationWhenItFails) {
    if (isTalvik(deliverable())) sweepSetLocation<M3UFormat>(deliverable());
    else sweepSetLocation<PLSFormat>(deliverable());
}

// --- The load alone, under failed C++ allocation (the other kinds are swept by each reader's
// own tests): where the reader meets the failure, TALVIK ends the reading and succeeds and
// talmora ends it with E_OUTOFMEMORY; where the host meets it, the host answers it.

template <class Format>
void sweepLoad(const Deliverable& d) {
    const bool talvik = isTalvik(d);
    const Playlist playlist = sweptPlaylist(d);
    TempFolder folder;
    UniqueBstr location = ansiBstr(folder.write(playlist.fileName, playlist.bytes));
    const unsigned sites = sweepFaults(kNewFault, [&](unsigned nth) {
        witness::Session host;
        ASSERT_EQ(host.status(), S_OK);
        MetaStorage<Format> storage;
        ASSERT_EQ(storage.initialise(), S_OK);
        ASSERT_EQ(storage.setLocation(location.get()), S_OK);
        kNewFault.arm(nth);
        const HRESULT hr = storage.load(host.loadArgument());
        kNewFault.reset();
        if (talvik || !kNewFault.reached()) {
            EXPECT_EQ(hr, S_OK);
        } else {
            EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << hr;
        }
        EXPECT_EQ(referenceFaults(host), "");
        expectOfferedInOrder(host, playlist.expected, kNewFault);
        if (!kNewFault.reached()) {
            EXPECT_EQ(host.offeredEntries(), playlist.expected) << "a run that meets no fault loads everything";
        }
    });
    EXPECT_GT(sites, 0u);
    ::testing::Test::RecordProperty("operator new load sites", static_cast<int>(sites));
}

TEST_P(FaultSweep, TheLoadUnderFailedCxxAllocation) {
    if (!new_faults::available) GTEST_SKIP() << "C++ allocation is failed natively only";
    if (isTalvik(deliverable())) sweepLoad<M3UFormat>(deliverable());
    else sweepLoad<PLSFormat>(deliverable());
}

// --- The whole way through the deliverable.

struct PathOutcome {
    HRESULT classObject = E_UNEXPECTED;
    HRESULT creation = E_UNEXPECTED;
    HRESULT setLocation = E_UNEXPECTED;
    HRESULT load = E_UNEXPECTED;
    HRESULT canUnloadNow = E_UNEXPECTED;
};

// What the host does with a storage object it made: the location set and the playlist loaded,
// each answer kept, and the object's one reference released, which must be its last.
void useTheObject(IUnknown& object, witness::Session& host, BSTR location, HRESULT& setLocation, HRESULT& load) {
    const ComLoad outcome = loadThroughCom(object, location, host);
    EXPECT_EQ(outcome.query, S_OK);
    setLocation = outcome.setLocation;
    load = outcome.load;
    EXPECT_EQ(object.Release(), 0u);
}

// The host's steps, each taken only when the one before it succeeded; everything obtained is
// released again before DllCanUnloadNow is asked.
PathOutcome takeThePath(const LoadedServer& server, witness::Session& host, RecordingOuter* outer, BSTR location) {
    PathOutcome out;
    IClassFactory* factory = nullptr;
    out.classObject = server.getClassObject(server.clsid(), IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(out.classObject)) {
        IUnknown* object = nullptr;
        out.creation = factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&object));
        factory->Release();
        if (SUCCEEDED(out.creation)) {
            if (outer) outer->inner = object;
            useTheObject(*object, host, location, out.setLocation, out.load);
        }
    }
    out.canUnloadNow = server.canUnloadNow();
    return out;
}

void sweepWholePath(const Deliverable& d, const std::vector<const FaultKind*>& kinds) {
    const bool talvik = isTalvik(d);
    const Playlist playlist = sweptPlaylist(d);
    TempFolder folder;
    UniqueBstr location = ansiBstr(folder.write(playlist.fileName, playlist.bytes));
    for (bool aggregated : {false, true}) {
        SCOPED_TRACE(aggregated ? "aggregated" : "plain");
        for (const FaultKind* kind : kinds) {
            const unsigned sites = sweepFaults(*kind, [&](unsigned nth) {
                LoadedServer server(d);  // a fresh module: its class factory is made in the run
                ASSERT_TRUE(server.ready());
                witness::Session host;
                ASSERT_EQ(host.status(), S_OK);
                RecordingOuter outer(RecordingOuter::Storage::PassOn);
                ModuleFaults faults(server.module());
                ASSERT_TRUE(faults.ready());
                kind->arm(nth);
                const PathOutcome out = takeThePath(server, host, aggregated ? &outer : nullptr, location.get());
                kind->reset();
                const bool reached = kind->reached();

                if (FAILED(out.classObject)) {
                    EXPECT_EQ(out.classObject, E_OUTOFMEMORY);
                } else if (FAILED(out.creation)) {
                    EXPECT_EQ(out.creation, E_OUTOFMEMORY);
                } else {
                    EXPECT_TRUE(out.setLocation == S_OK || out.setLocation == E_OUTOFMEMORY) << out.setLocation;
                    // Without the new location each object has its initial one: TALVIK's empty
                    // string and talmora's none both fail the location test.
                    const HRESULT expected = FAILED(out.setLocation) ? E_POINTER : talvik ? S_OK : out.load;
                    EXPECT_EQ(out.load, expected);
                    if (!talvik && SUCCEEDED(out.setLocation)) {
                        EXPECT_TRUE(out.load == S_OK || out.load == kind->raised) << out.load;
                    }
                }
                EXPECT_EQ(out.canUnloadNow, S_OK) << "no object or lock is left";
                expectTheHostWhole(host, outer, playlist.expected, *kind);
                if (!reached) {
                    EXPECT_EQ(out.load, S_OK);
                }
            });
            EXPECT_GT(sites, 0u) << kind->name;
            ::testing::Test::RecordProperty(
                std::string(kind->name) + (aggregated ? " aggregated" : " plain") + " path sites",
                static_cast<int>(sites));
        }
    }
}

TEST_P(FaultSweep, TheWholePathThroughTheDeliverable) {
    sweepWholePath(deliverable(), {std::begin(kLoadFaults), std::end(kLoadFaults)});
}

TEST_P(FaultSweep, TheWholePathUnderFailedCxxAllocation) {
    if (!new_faults::available) GTEST_SKIP() << "C++ allocation is failed natively only";
    sweepWholePath(deliverable(), {&kNewFault});
}

struct Names {
    std::string extensionKey;
    std::string classKey;
};

Names namesOf(const Deliverable& d) {
    const char* clsid =
        isTalvik(d) ? "{858D305F-91DE-4E5F-BFF8-7901C19A7735}" : "{10330640-5F7D-4605-AB3C-3D5BDE782967}";
    return {std::string("SOFTWARE\\Brunholt\\NORDALE\\TagInfoObjects\\") + clsid, std::string("CLSID\\") + clsid};
}

// --- The way a client that knows only the ProgID takes: CLSIDFromProgID, CoCreateInstance
// (plain or aggregated), SetLocation, Load, the releases and CoFreeUnusedLibraries, with the
// server registered. The runtime's lookups and the server's work may fail anywhere before the
// load; whatever fails, nothing is left held and the host is balanced.

const char* progIdOf(const Deliverable& d) { return isTalvik(d) ? "TALVIK.M3UMetaStorage" : "Talmora.PLSMetaStorage"; }

struct ProgIdOutcome {
    HRESULT clsid = E_UNEXPECTED;
    HRESULT creation = E_UNEXPECTED;
    HRESULT setLocation = E_UNEXPECTED;
    HRESULT load = E_UNEXPECTED;
};

ProgIdOutcome createByProgId(const Deliverable& d, witness::Session& host, RecordingOuter* outer, BSTR progId,
                             BSTR location) {
    ProgIdOutcome out;
    CLSID clsid = GUID_NULL;
    out.clsid = CLSIDFromProgID(progId, &clsid);
    if (SUCCEEDED(out.clsid)) {
        EXPECT_TRUE(IsEqualCLSID(clsid, *d.clsid));
        IUnknown* object = nullptr;
        out.creation =
            CoCreateInstance(clsid, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object));
        if (SUCCEEDED(out.creation)) {
            if (outer) outer->inner = object;
            useTheObject(*object, host, location, out.setLocation, out.load);
        } else {
            EXPECT_EQ(object, nullptr);
        }
    }
    CoFreeUnusedLibraries();
    return out;
}

void sweepProgIdPath(const Deliverable& d, const std::vector<const FaultKind*>& kinds) {
    const Playlist playlist = sweptPlaylist(d);
    TempFolder folder;
    UniqueBstr location = ansiBstr(folder.write(playlist.fileName, playlist.bytes));
    UniqueBstr progId = ansiBstr(progIdOf(d));
    LoadedServer registrar(d);
    ASSERT_TRUE(registrar.ready());
    ASSERT_EQ(registrar.registerServer(), S_OK);
    registrar.unload();
    for (bool aggregated : {false, true}) {
        SCOPED_TRACE(aggregated ? "aggregated" : "plain");
        for (const FaultKind* kind : kinds) {
            const unsigned sites = sweepFaults(*kind, [&](unsigned nth) {
                // Held here so that its imports can be patched before the runtime loads it again.
                LoadedServer server(d);
                ASSERT_TRUE(server.ready());
                witness::Session host;
                ASSERT_EQ(host.status(), S_OK);
                RecordingOuter outer(RecordingOuter::Storage::PassOn);
                ModuleFaults faults(server.module());
                ASSERT_TRUE(faults.ready());
                kind->arm(nth);
                const ProgIdOutcome out =
                    createByProgId(d, host, aggregated ? &outer : nullptr, progId.get(), location.get());
                kind->reset();
                if (SUCCEEDED(out.creation)) {
                    EXPECT_TRUE(out.setLocation == S_OK || out.setLocation == E_OUTOFMEMORY) << out.setLocation;
                    if (SUCCEEDED(out.setLocation)) {
                        EXPECT_TRUE(out.load == S_OK || (!isTalvik(d) && out.load == kind->raised)) << out.load;
                    }
                }
                EXPECT_EQ(server.canUnloadNow(), S_OK) << "no object or lock is left";
                expectTheHostWhole(host, outer, playlist.expected, *kind);
                if (!kind->reached()) {
                    EXPECT_EQ(out.clsid, S_OK);
                    EXPECT_EQ(out.creation, S_OK);
                    EXPECT_EQ(out.load, S_OK);
                }
            });
            EXPECT_GT(sites, 0u) << kind->name;
            ::testing::Test::RecordProperty(
                std::string(kind->name) + (aggregated ? " aggregated" : " plain") + " ProgID path sites",
                static_cast<int>(sites));
        }
    }
    registrar.load();
    EXPECT_EQ(registrar.unregisterServer(), S_OK);
    frame_test::deleteRegistryTree(HKEY_LOCAL_MACHINE, namesOf(d).extensionKey);
}

TEST_P(FaultSweep, TheWayByTheProgId) {
    sweepProgIdPath(deliverable(), {std::begin(kLoadFaults), std::end(kLoadFaults)});
}

TEST_P(FaultSweep, TheWayByTheProgIdUnderFailedCxxAllocation) {
    if (!new_faults::available) GTEST_SKIP() << "C++ allocation is failed natively only";
    sweepProgIdPath(deliverable(), {&kNewFault});
}

// --- Registration: never a success without the whole registration, never the class without
// its extension entry.

// Registration with the kind's nth fault: whole, or a failure with the class not registered
// without its extension entry; every run ends unregistered again, and unregistering with the
// kind's nth fault leaves no class key when it succeeds.
void sweepRegistration(const Deliverable& d, const FaultKind& kind) {
    LoadedServer server(d);
    ASSERT_TRUE(server.ready());
    ModuleFaults faults(server.module());
    ASSERT_TRUE(faults.ready());
    const Names names = namesOf(d);
    const auto classRegistered = [&] {
        return frame_test::registryKeyExists(HKEY_CLASSES_ROOT, names.classKey + "\\InprocServer32");
    };
    const unsigned registrationSites = sweepFaults(kind, [&](unsigned nth) {
        ASSERT_EQ(server.unregisterServer(), S_OK);
        frame_test::deleteRegistryTree(HKEY_LOCAL_MACHINE, names.extensionKey);
        kind.arm(nth);
        const HRESULT hr = server.registerServer();
        kind.reset();
        const bool extension =
            frame_test::registryValue(HKEY_LOCAL_MACHINE, names.extensionKey, "Extensions").has_value();
        const bool classKey = classRegistered();
        if (hr == S_OK) {
            EXPECT_TRUE(extension);
            EXPECT_TRUE(classKey);
        } else {
            EXPECT_TRUE(kind.reached()) << hr;
        }
        if (!extension) {
            EXPECT_FALSE(classKey) << "the class is registered only after its extension entry";
        }
        if (!kind.reached()) {
            EXPECT_EQ(hr, S_OK);
        }
    });
    EXPECT_GT(registrationSites, 0u) << kind.name;
    ::testing::Test::RecordProperty(std::string(kind.name) + " registration sites",
                                    static_cast<int>(registrationSites));

    const unsigned unregistrationSites = sweepFaults(kind, [&](unsigned nth) {
        ASSERT_EQ(server.registerServer(), S_OK);
        kind.arm(nth);
        const HRESULT hr = server.unregisterServer();
        kind.reset();
        if (hr == S_OK) {
            EXPECT_FALSE(classRegistered());
        } else {
            EXPECT_TRUE(kind.reached()) << hr;
        }
        if (!kind.reached()) {
            EXPECT_EQ(hr, S_OK);
        }
        EXPECT_EQ(server.unregisterServer(), S_OK) << "a failed unregistration can be taken again";
    });
    ::testing::Test::RecordProperty(std::string(kind.name) + " unregistration sites",
                                    static_cast<int>(unregistrationSites));
    EXPECT_EQ(server.unregisterServer(), S_OK);
    frame_test::deleteRegistryTree(HKEY_LOCAL_MACHINE, names.extensionKey);
}

TEST_P(FaultSweep, RegistrationIsWholeOrReportsAFailure) {
    for (const FaultKind* kind : {&kAllocationFault, &kConversionFault, &kRegistryWriteFault})
        sweepRegistration(deliverable(), *kind);
}

TEST_P(FaultSweep, RegistrationUnderFailedCxxAllocationIsWholeOrReportsAFailure) {
    if (!new_faults::available) GTEST_SKIP() << "C++ allocation is failed natively only";
    sweepRegistration(deliverable(), kNewFault);
}

INSTANTIATE_TEST_SUITE_P(Deliverables, FaultSweep, ::testing::ValuesIn(frame_test::kDeliverables),
                         frame_test::deliverableName);

}  // namespace
