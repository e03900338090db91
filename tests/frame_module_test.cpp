// The module's life as a COM runtime sees it through the exports: DllCanUnloadNow following the
// module lock count, DllGetClassObject handing out the one cached class factory, the factory's
// counts and LockServer, thread notifications, and process detach.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "frame_server.h"
#include "platform/test_hooks.h"
#include "platform/unique.h"
#include "platform/win.h"
#include "storage/interfaces.h"
#include "support/standin_only.h"

namespace frame_test {
namespace {

class ModuleTest : public ::testing::TestWithParam<const Deliverable*> {
protected:
    void SetUp() override { ASSERT_TRUE(server.ready()) << GetParam()->path; }
    void TearDown() override { test_hooks::reset(); }

    LoadedServer server{*GetParam()};
};

TEST_P(ModuleTest, CanUnloadRightAfterAttach) { EXPECT_EQ(server.canUnloadNow(), S_OK); }

TEST_P(ModuleTest, FactoryHeldByAClientLocksTheModuleOnce) {
    IClassFactory* factory = server.factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(server.canUnloadNow(), S_FALSE);
    EXPECT_EQ(server.lockCount(*factory), 1);

    // The cache's reference and the client's: 2. A second client reference adds no lock.
    EXPECT_EQ(factory->AddRef(), 3u);
    EXPECT_EQ(server.lockCount(*factory), 1);
    EXPECT_EQ(factory->Release(), 2u);
    EXPECT_EQ(server.lockCount(*factory), 1);

    // Back to the cache's reference alone: the module may unload with the factory cached.
    EXPECT_EQ(factory->Release(), 1u);
    EXPECT_EQ(server.canUnloadNow(), S_OK);

    // The factory stayed cached: the next request answers with the same one.
    IClassFactory* again = server.factory();
    EXPECT_EQ(again, factory);
    EXPECT_EQ(server.canUnloadNow(), S_FALSE);
    again->Release();
    EXPECT_EQ(server.canUnloadNow(), S_OK);
}

TEST_P(ModuleTest, FactoryAnswersIUnknownAsItself) {
    void* unknown = nullptr;
    ASSERT_EQ(server.getClassObject(server.clsid(), IID_IUnknown, &unknown), S_OK);
    IClassFactory* factory = server.factory();
    EXPECT_EQ(unknown, static_cast<IUnknown*>(factory));
    EXPECT_EQ(server.lockCount(*factory), 1);
    factory->Release();
    static_cast<IUnknown*>(unknown)->Release();
    EXPECT_EQ(server.canUnloadNow(), S_OK);
}

TEST_P(ModuleTest, RequestsThatGiveNoFactory) {
    struct Case {
        const char* what;
        const CLSID* clsid;
        const IID* iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"another class", &CLSID_Elsewhere, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"the class, for an interface the factory lacks", &server.clsid(), &IID_IInfoStorage, E_NOINTERFACE},
        {"the class, for the storage object's other interface", &server.clsid(), &IID_IMetaInfoLoad, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* out = reinterpret_cast<void*>(0x1);  // not left as it was
        EXPECT_EQ(server.getClassObject(*c.clsid, *c.iid, &out), c.expected);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(server.canUnloadNow(), S_OK);
    }
    // The refused requests left no reference behind: the cache's and this request's are all.
    IClassFactory* factory = server.factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->Release(), 1u);
}

TEST_P(ModuleTest, FactoryRefusedForAnotherInterfaceStaysCached) {
    SKIP_WITHOUT_STANDIN("seen through allocation failure, which only the stand-in injects");
    void* out = nullptr;
    ASSERT_EQ(server.getClassObject(server.clsid(), IID_IInfoStorage, &out), E_NOINTERFACE);
    // Were the factory not cached, the next request would have to allocate one, and fail.
    test_hooks::failAllocation(1);
    IClassFactory* factory = server.factory();
    ASSERT_NE(factory, nullptr);
    factory->Release();
}

TEST_P(ModuleTest, NullOutPointerIsRefusedAndNothingIsMade) {
    EXPECT_EQ(server.getClassObject(server.clsid(), IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(server.getClassObject(CLSID_Elsewhere, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(server.canUnloadNow(), S_OK);
}

TEST_P(ModuleTest, FactoryQueryInterface) {
    IClassFactory* factory = server.factory();
    ASSERT_NE(factory, nullptr);
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->QueryInterface(IID_IInfoStorage, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, nullptr), E_POINTER);
    ASSERT_EQ(factory->QueryInterface(IID_IClassFactory, &out), S_OK);
    EXPECT_EQ(out, factory);
    EXPECT_EQ(factory->Release(), 2u);  // the query's reference went; the caller's and the cache's stay
    factory->Release();
}

TEST_P(ModuleTest, LockServerMovesTheCountBothWays) {
    IClassFactory* factory = server.factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    EXPECT_EQ(server.canUnloadNow(), S_FALSE);  // the locks keep the module, not the factory

    factory = server.factory();
    EXPECT_EQ(server.lockCount(*factory), 3);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    EXPECT_EQ(server.canUnloadNow(), S_OK);
}

TEST_P(ModuleTest, LockServerDownWithoutALockGoesBelowZero) {
    IClassFactory* factory = server.factory();
    ASSERT_NE(factory, nullptr);
    factory->Release();
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);  // the cache's reference keeps it callable
    EXPECT_EQ(server.canUnloadNow(), S_FALSE);    // -1 is not zero

    factory = server.factory();
    EXPECT_EQ(server.lockCount(*factory), 0);  // the client's hold (+1) on top of -1
    factory->Release();
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(server.canUnloadNow(), S_OK);
}

TEST_P(ModuleTest, FactoryAllocationFailureCachesNothing) {
    SKIP_WITHOUT_STANDIN("allocation failure is injected by the stand-in only");
    test_hooks::failAllocation(1);
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(server.getClassObject(server.clsid(), IID_IClassFactory, &out), E_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(server.canUnloadNow(), S_OK);
    // A later request tries again.
    IClassFactory* factory = server.factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->Release(), 1u);
}

TEST_P(ModuleTest, DetachDestroysTheCachedFactory) {
#ifndef _WIN32
    GTEST_SKIP() << "seen through HeapValidate, which the stand-in lacks";
#else
    IClassFactory* factory = server.factory();
    ASSERT_NE(factory, nullptr);
    factory->Release();
    ASSERT_EQ(server.canUnloadNow(), S_OK);
    // The factory is one heap block that starts with its interface. Only the cache holds it now.
    const void* block = factory;
    ASSERT_TRUE(heapBlockAllocated(block));
    server.unload();
    EXPECT_FALSE(heapBlockAllocated(block));
#endif
}

// Process detach at process end (reserved not null) leaves the teardown out: the libraries it
// calls into may be gone by then. The cached factory stays, as do the objects; the unload that
// follows tears down as ever. (Native only: a living process on Windows cannot be sent the
// process-end detach; natively the test sends it to the DllMain export.)
TEST_P(ModuleTest, DetachAtProcessEndLeavesTheFactoryAlone) {
#ifdef _WIN32
    GTEST_SKIP() << "the loader sends the process-end detach only to a process that is ending";
#else
    using EntryPoint = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
    auto dllMain = server.exportNamed<EntryPoint>("DllMain");
    ASSERT_NE(dllMain, nullptr);
    IClassFactory* factory = server.factory();
    ASSERT_NE(factory, nullptr);
    ComPtr<IInfoStorage> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IInfoStorage, object.putVoid()), S_OK);
    int processEnding = 0;
    EXPECT_EQ(dllMain(server.module(), DLL_PROCESS_DETACH, &processEnding), TRUE);
    // Still cached and alive: the same factory answers (a freed one would be a use after free).
    IClassFactory* again = server.factory();
    EXPECT_EQ(again, factory);
    EXPECT_EQ(again->Release(), 2u);
    object.reset();
    factory->Release();
    EXPECT_EQ(server.canUnloadNow(), S_OK);
#endif
}

// A thread that starts and ends while the library serves changes nothing: the same factory, the
// same module lock count, an object made before it still answers. On win32 the loader sends the
// thread's attach and detach to the entry point (DisableThreadLibraryCalls cannot turn them off for
// a library with a TLS directory, which the mingw-w64 runtime gives every DLL); the stand-in's
// loader sends none, so natively the thread hands them to the DllMain export itself.
TEST_P(ModuleTest, ThreadThatComesAndGoesChangesNothing) {
    IClassFactory* factory = server.factory();
    ASSERT_NE(factory, nullptr);
    ComPtr<IInfoStorage> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IInfoStorage, object.putVoid()), S_OK);
    EXPECT_EQ(server.lockCount(*factory), 2);  // the client's hold on the factory, and the object
#ifdef _WIN32
    EXPECT_FALSE(DisableThreadLibraryCalls(server.module()));  // the notifications do arrive
    auto notify = [](DWORD) {};
#else
    using EntryPoint = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
    auto dllMain = server.exportNamed<EntryPoint>("DllMain");
    ASSERT_NE(dllMain, nullptr);
    auto notify = [&](DWORD reason) { EXPECT_EQ(dllMain(server.module(), reason, nullptr), TRUE); };
#endif
    std::thread worker([&] {
        notify(DLL_THREAD_ATTACH);
        // The thread uses the server too: an object of its own, made and released.
        ComPtr<IInfoStorage> own;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IInfoStorage, own.putVoid()), S_OK);
        own.reset();
        notify(DLL_THREAD_DETACH);
    });
    worker.join();

    IClassFactory* again = server.factory();
    EXPECT_EQ(again, factory);
    EXPECT_EQ(again->Release(), 2u);  // the cache's and this client's, as before
    EXPECT_EQ(server.lockCount(*factory), 2);
    ComPtr<IMetaInfoLoad> load;
    EXPECT_EQ(object->QueryInterface(IID_IMetaInfoLoad, load.putVoid()), S_OK);
    load.reset();
    object.reset();
    factory->Release();
    EXPECT_EQ(server.canUnloadNow(), S_OK);
}

TEST_P(ModuleTest, TwoFirstRequestsAtOnceShareOneFactory) {
    server.unload();
    // Each round loads a fresh module whose first two requests race.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        LoadedServer fresh(*GetParam());
        ASSERT_TRUE(fresh.ready());
        std::atomic<int> waiting{2};
        IClassFactory* got[2] = {nullptr, nullptr};
        auto request = [&](int which) {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {}
            got[which] = fresh.factory();
        };
        std::thread first(request, 0);
        std::thread second(request, 1);
        first.join();
        second.join();
        ASSERT_NE(got[0], nullptr);
        EXPECT_EQ(got[0], got[1]);
        // The cache's reference and the two clients': one factory, counted once each.
        EXPECT_EQ(got[0]->Release(), 2u);
        EXPECT_EQ(got[1]->Release(), 1u);
        EXPECT_EQ(fresh.canUnloadNow(), S_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, ModuleTest, ::testing::ValuesIn(kDeliverables), deliverableName);

}  // namespace
}  // namespace frame_test
