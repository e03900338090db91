// Every fault site of each kind, one run per site: SetLocation alone, the whole way a host takes
// through a deliverable (class object, creation plain or aggregated, queries, SetLocation, Load,
// releases, DllCanUnloadNow), and registration. Each run ends without a crash, with every host
// reference released once, the module unlockable, and the result each failure is documented to
// give; the run that meets no fault ends as a run without faults does. (The load sweeps proper
// are in m3u_load_test and pls_load_test.) Natively the faults are the stand-in's; under Wine the
// real DLLs' imports of the routines that can fail are patched (support/import_faults.h), so the
// same sweeps reach the deliverables users get.
#include <string>

#include <gtest/gtest.h>

#include "frame_server.h"
#include "host/session.h"
#include "m3u/m3u_format.h"
#include "platform/test_hooks.h"
#include "platform/unique.h"
#include "pls/pls_format.h"
#include "storage/interfaces.h"
#include "storage/metastorage.h"
#include "support/fault_sweep.h"
#include "support/files.h"
#include "support/text.h"

namespace {

using frame_test::Deliverable;
using frame_test::LoadedServer;
using frame_test::Playlist;
using frame_test::RecordingOuter;

bool isTalvik(const Deliverable& d) { return IsEqualCLSID(*d.clsid, frame_test::CLSID_M3UMetaStorage); }

class FaultSweep : public ::testing::TestWithParam<const Deliverable*> {
protected:
    void TearDown() override {
        for (const FaultKind* kind : kLoadFaults) kind->reset();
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
    for (const FaultKind* kind : kLoadFaults) {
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
        // The copy allocates; the narrow form is made by the first load, not here.
        EXPECT_EQ(sites > 0, kind == &kAllocationFault) << kind->name << ": " << sites << " sites";
    }
}

TEST_P(FaultSweep, SetLocationKeepsTheOldLocationWhenItFails) {
    if (isTalvik(deliverable())) sweepSetLocation<M3UFormat>(deliverable());
    else sweepSetLocation<PLSFormat>(deliverable());
}

// --- The whole way through the deliverable.

struct PathOutcome {
    HRESULT classObject = E_UNEXPECTED;
    HRESULT creation = E_UNEXPECTED;
    HRESULT setLocation = E_UNEXPECTED;
    HRESULT load = E_UNEXPECTED;
    HRESULT canUnloadNow = E_UNEXPECTED;
};

// The host's steps, each taken only when the one before it succeeded; everything obtained is
// released again before DllCanUnloadNow is asked.
PathOutcome takeThePath(const LoadedServer& server, host::Session& host, RecordingOuter* outer, BSTR location) {
    PathOutcome out;
    IClassFactory* factory = nullptr;
    out.classObject = server.getClassObject(server.clsid(), IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(out.classObject)) {
        IUnknown* object = nullptr;
        out.creation = factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&object));
        factory->Release();
        if (SUCCEEDED(out.creation)) {
            if (outer) outer->inner = object;
            ComPtr<IInfoStorage> info;
            ComPtr<IMetaInfoLoad> load;
            EXPECT_EQ(object->QueryInterface(IID_IInfoStorage, info.putVoid()), S_OK);
            EXPECT_EQ(object->QueryInterface(IID_IMetaInfoLoad, load.putVoid()), S_OK);
            if (info && load) {
                out.setLocation = info->SetLocation(location);
                out.load = load->Load(host.loadArgument());
            }
            info.reset();
            load.reset();
            EXPECT_EQ(object->Release(), 0u);
        }
    }
    out.canUnloadNow = server.canUnloadNow();
    return out;
}

TEST_P(FaultSweep, TheWholePathThroughTheDeliverable) {
    const Deliverable& d = deliverable();
    const bool talvik = isTalvik(d);
    const Playlist playlist = frame_test::playlistFor(d);
    TempFolder folder;
    UniqueBstr location = ansiBstr(folder.write(playlist.fileName, playlist.bytes));
    for (bool aggregated : {false, true}) {
        SCOPED_TRACE(aggregated ? "aggregated" : "plain");
        for (const FaultKind* kind : kLoadFaults) {
            const unsigned sites = sweepFaults(*kind, [&](unsigned nth) {
                LoadedServer server(d);  // a fresh module: its class factory is made in the run
                ASSERT_TRUE(server.ready());
                host::Session host;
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
                EXPECT_EQ(host.imbalance(), "");
                EXPECT_EQ(outer.count, 1) << "the outer object's count is not the aggregate's to change";
                // A fault may reach the host's own copy of a key, which then keeps nothing of that
                // entry: what the reader offered is what counts.
                const host::Entries entries = host.offeredEntries();
                ASSERT_LE(entries.size(), playlist.expected.size());
                EXPECT_EQ(entries, host::Entries(playlist.expected.begin(),
                                                 playlist.expected.begin() + static_cast<long>(entries.size())));
                if (!reached) {
                    EXPECT_EQ(out.load, S_OK);
                    EXPECT_EQ(entries, playlist.expected) << "a run that meets no fault loads everything";
                }
            });
            EXPECT_GT(sites, 0u) << kind->name;
        }
    }
}

// --- Registration: never a success without the whole registration, never the class without
// its extension entry.

struct Names {
    std::string extensionKey;
    std::string classKey;
};

Names namesOf(const Deliverable& d) {
    const char* clsid =
        isTalvik(d) ? "{858D305F-91DE-4E5F-BFF8-7901C19A7735}" : "{10330640-5F7D-4605-AB3C-3D5BDE782967}";
    return {std::string("SOFTWARE\\Brunholt\\NORDALE\\TagInfoObjects\\") + clsid, std::string("CLSID\\") + clsid};
}

TEST_P(FaultSweep, RegistrationIsWholeOrReportsAFailure) {
    LoadedServer server(deliverable());
    ASSERT_TRUE(server.ready());
    ModuleFaults faults(server.module());
    ASSERT_TRUE(faults.ready());
    const Names names = namesOf(deliverable());
    const FaultKind* kinds[] = {&kAllocationFault, &kConversionFault, &kRegistryWriteFault};
    for (const FaultKind* kind : kinds) {
        const unsigned sites = sweepFaults(*kind, [&](unsigned nth) {
            ASSERT_EQ(server.unregisterServer(), S_OK);
            frame_test::deleteRegistryTree(HKEY_LOCAL_MACHINE, names.extensionKey);
            kind->arm(nth);
            const HRESULT hr = server.registerServer();
            kind->reset();
            const bool extension =
                frame_test::registryValue(HKEY_LOCAL_MACHINE, names.extensionKey, "Extensions").has_value();
            const bool classKey = frame_test::registryKeyExists(HKEY_CLASSES_ROOT, names.classKey + "\\InprocServer32");
            if (hr == S_OK) {
                EXPECT_TRUE(extension);
                EXPECT_TRUE(classKey);
            }
            if (!extension) {
                EXPECT_FALSE(classKey) << "the class is registered only after its extension entry";
            }
            if (!kind->reached()) {
                EXPECT_EQ(hr, S_OK);
            }
        });
        EXPECT_GT(sites, 0u) << kind->name;
    }
    EXPECT_EQ(server.unregisterServer(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Deliverables, FaultSweep, ::testing::ValuesIn(frame_test::kDeliverables),
                         frame_test::deliverableName);

}  // namespace
