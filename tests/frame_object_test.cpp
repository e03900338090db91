// Storage objects made by the class factory, plain and aggregated: CreateInstance's refusals,
// the object's identity and counts, the aggregated object's delegation, the initial location of
// each class, and allocation failure.
#include <cstddef>

#include <gtest/gtest.h>

#include "frame_server.h"
#include "platform/test_hooks.h"
#include "platform/win.h"
#include "storage/host_interfaces.h"
#include "storage/interfaces.h"
#include "support/standin_only.h"

namespace frame_test {
namespace {

std::ptrdiff_t distance(const void* from, const void* to) {
    return reinterpret_cast<const char*>(to) - reinterpret_cast<const char*>(from);
}

// A host's meta-info object that records whether Load reached it, and refuses its track list.
class RefusingMetaInfo final : public IMetaInfo {
public:
    static constexpr HRESULT kRefusal = static_cast<HRESULT>(0x80040077);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) noexcept override {
        ++calls;
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override {
        ++calls;
        return 1;
    }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        ++calls;
        return 1;
    }
    HRESULT STDMETHODCALLTYPE Unused1() noexcept override {
        ++calls;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Unused2() noexcept override {
        ++calls;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetTrackList(ITrackList** list) noexcept override {
        ++calls;
        ++trackListRequests;
        if (list) *list = nullptr;
        return kRefusal;
    }
    LONG* asLoadArgument() noexcept { return reinterpret_cast<LONG*>(static_cast<IMetaInfo*>(this)); }

    unsigned calls = 0;
    unsigned trackListRequests = 0;
};

class ObjectTest : public ::testing::TestWithParam<const Deliverable*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ready()) << GetParam()->path;
        factory = server.factory();
        ASSERT_NE(factory, nullptr);
        ASSERT_EQ(locks(), 1);  // the factory's hold
    }
    void TearDown() override {
        test_hooks::reset();
        if (factory) factory->Release();
        // Every object made here was released: nothing keeps the module.
        EXPECT_EQ(server.canUnloadNow(), S_OK);
    }

    LONG locks() const { return server.lockCount(*factory); }

    template <class Interface>
    Interface* query(IUnknown* object, REFIID iid) {
        void* out = nullptr;
        EXPECT_EQ(object->QueryInterface(iid, &out), S_OK);
        return static_cast<Interface*>(out);
    }

    LoadedServer server{*GetParam()};
    IClassFactory* factory = nullptr;
};

TEST_P(ObjectTest, CreateInstanceArguments) {
    struct Case {
        const char* what;
        bool outer;
        const IID* iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"plain, IUnknown", false, &IID_IUnknown, S_OK},
        {"plain, IInfoStorage", false, &IID_IInfoStorage, S_OK},
        {"plain, IMetaInfoLoad", false, &IID_IMetaInfoLoad, S_OK},
        {"plain, an interface it lacks", false, &IID_IClassFactory, E_NOINTERFACE},
        {"aggregated, its own IUnknown", true, &IID_IUnknown, S_OK},
        {"aggregated, IInfoStorage", true, &IID_IInfoStorage, CLASS_E_NOAGGREGATION},
        {"aggregated, IMetaInfoLoad", true, &IID_IMetaInfoLoad, CLASS_E_NOAGGREGATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingOuter outer(RecordingOuter::Storage::PassOn);
        void* out = reinterpret_cast<void*>(0x1);  // not left as it was
        ASSERT_EQ(factory->CreateInstance(c.outer ? &outer : nullptr, *c.iid, &out), c.expected);
        if (c.expected == S_OK) {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(locks(), 2);  // the object's own lock
            EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0u);
        } else {
            EXPECT_EQ(out, nullptr);
        }
        // Destroyed, or never made (a refused first query destroys it at once): its lock went.
        EXPECT_EQ(locks(), 1);
        // Nothing is ever taken on the outer object while making the aggregated one.
        EXPECT_EQ(outer.addRefs + outer.releases + outer.queries, 0u);
    }
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(locks(), 1);
}

TEST_P(ObjectTest, PlainObjectIdentityIsItsIInfoStorage) {
    IUnknown* unknown = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    auto* info = query<IInfoStorage>(unknown, IID_IInfoStorage);
    auto* load = query<IMetaInfoLoad>(unknown, IID_IMetaInfoLoad);
    EXPECT_EQ(static_cast<IUnknown*>(info), unknown);
    // The two interfaces lie side by side, IInfoStorage first.
    EXPECT_EQ(distance(info, load), static_cast<std::ptrdiff_t>(sizeof(void*)));
    // Either interface answers the same table.
    auto* unknownFromLoad = query<IUnknown>(load, IID_IUnknown);
    EXPECT_EQ(unknownFromLoad, unknown);
    auto* infoFromLoad = query<IInfoStorage>(load, IID_IInfoStorage);
    EXPECT_EQ(infoFromLoad, info);

    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(load->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(info->QueryInterface(IID_IMetaInfoLoad, nullptr), E_POINTER);
    EXPECT_EQ(load->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    // One count behind both interfaces: five references so far.
    EXPECT_EQ(infoFromLoad->Release(), 4u);
    EXPECT_EQ(unknownFromLoad->Release(), 3u);
    EXPECT_EQ(load->Release(), 2u);
    EXPECT_EQ(info->Release(), 1u);
    EXPECT_EQ(unknown->Release(), 0u);
}

TEST_P(ObjectTest, PlainObjectCountsAndModuleLock) {
    IInfoStorage* info = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IInfoStorage, reinterpret_cast<void**>(&info)), S_OK);
    EXPECT_EQ(info->AddRef(), 2u);  // the creator's query gave the first reference
    EXPECT_EQ(locks(), 2);
    EXPECT_EQ(info->Release(), 1u);
    EXPECT_EQ(locks(), 2);
    // The last release destroys the object and its lock goes.
    EXPECT_EQ(info->Release(), 0u);
    EXPECT_EQ(locks(), 1);
}

TEST_P(ObjectTest, AggregatedObjectOwnUnknown) {
    RecordingOuter outer(RecordingOuter::Storage::PassOn);
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    IUnknown* own = outer.inner;
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.addRefs, 0u);  // no reference is held on the outer object
    EXPECT_EQ(locks(), 2);

    // Its own count, apart from the outer object's.
    EXPECT_EQ(own->AddRef(), 2u);
    auto* ownAgain = query<IUnknown>(own, IID_IUnknown);
    EXPECT_EQ(ownAgain, own);
    EXPECT_EQ(ownAgain->Release(), 2u);
    EXPECT_EQ(own->Release(), 1u);
    EXPECT_EQ(outer.addRefs, 0u);

    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(own->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(own->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(own->QueryInterface(IID_IMetaInfoLoad, nullptr), E_POINTER);

    // Releasing its own IUnknown destroys it and its lock goes; the outer object is not released.
    EXPECT_EQ(own->Release(), 0u);
    EXPECT_EQ(locks(), 1);
    EXPECT_EQ(outer.releases, 0u);
    EXPECT_EQ(outer.count, 1);
}

TEST_P(ObjectTest, AggregatedObjectInterfacesCountOnTheOuterObject) {
    RecordingOuter outer(RecordingOuter::Storage::PassOn);
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    IUnknown* own = outer.inner;

    // The own IUnknown hands out the inner interface; the reference goes to the outer object.
    auto* load = query<IMetaInfoLoad>(own, IID_IMetaInfoLoad);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(outer.addRefs, 1u);
    EXPECT_EQ(outer.count, 2);
    EXPECT_EQ(own->AddRef(), 2u);  // its own count did not move
    own->Release();

    // The inner object's AddRef and Release are the outer object's.
    EXPECT_EQ(load->AddRef(), 3u);
    EXPECT_EQ(load->Release(), 2u);

    // The inner object asks the outer object first: IUnknown is the outer object itself.
    auto* identity = query<IUnknown>(load, IID_IUnknown);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    auto* info = query<IInfoStorage>(load, IID_IInfoStorage);
    EXPECT_EQ(distance(info, load), static_cast<std::ptrdiff_t>(sizeof(void*)));
    info->Release();

    // The storage operations are there: a new object refuses Load before any SetLocation.
    RefusingMetaInfo host;
    EXPECT_EQ(load->Load(host.asLoadArgument()), E_POINTER);
    EXPECT_EQ(host.calls, 0u);

    EXPECT_EQ(load->Release(), 1u);
    EXPECT_EQ(outer.count, 1);
    EXPECT_EQ(own->Release(), 0u);
    EXPECT_EQ(outer.count, 1);
}

TEST_P(ObjectTest, InnerObjectFallsBackToItsOwnTable) {
    RecordingOuter outer(RecordingOuter::Storage::Refuse);
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    IUnknown* own = outer.inner;
    auto* load = query<IMetaInfoLoad>(own, IID_IMetaInfoLoad);  // the own IUnknown asks no one
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(outer.queries, 0u);

    // Refused by the outer object, IInfoStorage is still answered from the inner object's table,
    // and its reference is still the outer object's.
    const unsigned addRefsBefore = outer.addRefs;
    auto* info = query<IInfoStorage>(load, IID_IInfoStorage);
    EXPECT_EQ(outer.queries, 1u);
    EXPECT_EQ(distance(info, load), static_cast<std::ptrdiff_t>(sizeof(void*)));
    EXPECT_EQ(outer.addRefs, addRefsBefore + 1);

    // What neither answers is refused, the out-pointer nulled.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(load->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(load->QueryInterface(IID_IInfoStorage, nullptr), E_POINTER);

    info->Release();
    load->Release();
    EXPECT_EQ(outer.count, 1);
    EXPECT_EQ(own->Release(), 0u);
}

// A query with a null out-pointer goes to the outer object like any other, once, and its answer
// stands unless it is a refusal, which the inner object's own table answers: E_POINTER, since it
// has nowhere to put an interface.
TEST_P(ObjectTest, InnerObjectPassesANullOutPointerToTheOuterObject) {
    const struct {
        HRESULT outerAnswer, expected;
    } cases[] = {
        {E_POINTER, E_POINTER},
        {S_FALSE, S_FALSE},
        {E_NOINTERFACE, E_POINTER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outerAnswer);
        RecordingOuter outer(RecordingOuter::Storage::PassOn);
        ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
        auto* load = query<IMetaInfoLoad>(outer.inner, IID_IMetaInfoLoad);
        ASSERT_NE(load, nullptr);
        outer.nullOutAnswer = c.outerAnswer;
        const unsigned queries = outer.queries, addRefs = outer.addRefs;
        for (const IID* iid : {&IID_IUnknown, &IID_IInfoStorage, &IID_IMetaInfoLoad, &IID_IClassFactory})
            EXPECT_EQ(load->QueryInterface(*iid, nullptr), c.expected);
        EXPECT_EQ(outer.queries, queries + 4) << "the outer object asked once per query";
        EXPECT_EQ(outer.addRefs, addRefs) << "no reference taken";
        load->Release();
        EXPECT_EQ(outer.inner->Release(), 0u);
    }
}

// Each class starts with the location its reader gives: TALVIK a string of length zero, which
// Load refuses while a null one passes; talmora none, which Load refuses as it refuses a null one
// while a string of length zero passes. The host's refusal tells which Load went on.
TEST_P(ObjectTest, InitialLocationOfTheClass) {
    const bool m3u = IsEqualCLSID(server.clsid(), CLSID_M3UMetaStorage);
    struct Step {
        const char* what;
        bool set;
        const OLECHAR* location;
        HRESULT expected;
    };
    const Step steps[] = {
        {"before any location", false, nullptr, E_POINTER},
        {"a null location", true, nullptr, m3u ? E_FAIL : E_POINTER},
        {"a location of length zero", true, OLESTR(""), m3u ? E_POINTER : RefusingMetaInfo::kRefusal},
    };
    for (bool aggregated : {false, true}) {
        SCOPED_TRACE(aggregated ? "aggregated" : "plain");
        RecordingOuter outer(RecordingOuter::Storage::PassOn);
        IUnknown* object = nullptr;
        ASSERT_EQ(
            factory->CreateInstance(aggregated ? &outer : nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
            S_OK);
        outer.inner = object;
        auto* info = query<IInfoStorage>(object, IID_IInfoStorage);
        auto* load = query<IMetaInfoLoad>(object, IID_IMetaInfoLoad);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            if (step.set) {
                BSTR location = step.location ? SysAllocString(step.location) : nullptr;
                EXPECT_EQ(info->SetLocation(location), S_OK);
                SysFreeString(location);
            }
            RefusingMetaInfo host;
            EXPECT_EQ(load->Load(host.asLoadArgument()), step.expected);
            EXPECT_EQ(host.trackListRequests, step.expected == E_POINTER ? 0u : 1u);
        }
        load->Release();
        info->Release();
        EXPECT_EQ(object->Release(), 0u);
    }
}

TEST_P(ObjectTest, AllocationFailureWhileMaking) {
    SKIP_WITHOUT_STANDIN("allocation failure is injected by the stand-in only");
    for (bool aggregated : {false, true}) {
        SCOPED_TRACE(aggregated ? "aggregated" : "plain");
        RecordingOuter outer(RecordingOuter::Storage::PassOn);
        // Fail the first allocation, then the second, ... until making succeeds: the object's
        // block, then whatever its initial location needs.
        unsigned failures = 0;
        for (unsigned nth = 1;; ++nth) {
            ASSERT_LE(nth, 16u) << "making never succeeded";
            void* out = reinterpret_cast<void*>(0x1);
            test_hooks::failAllocation(nth);
            const HRESULT hr = factory->CreateInstance(aggregated ? &outer : nullptr, IID_IUnknown, &out);
            test_hooks::failAllocation(0);
            if (hr == S_OK) {
                EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0u);
                break;
            }
            SCOPED_TRACE(nth);
            ++failures;
            EXPECT_EQ(hr, E_OUTOFMEMORY);
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(locks(), 1);  // no lock left counted
        }
        const bool m3u = IsEqualCLSID(server.clsid(), CLSID_M3UMetaStorage);
        // TALVIK's empty string is allocated; talmora's absent location is not.
        EXPECT_GE(failures, m3u ? 2u : 1u);
        EXPECT_EQ(outer.addRefs + outer.releases + outer.queries, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, ObjectTest, ::testing::ValuesIn(kDeliverables), deliverableName);

}  // namespace
}  // namespace frame_test
