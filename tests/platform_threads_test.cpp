// What the platform keeps per thread and what it shares: the last error, critical sections,
// interlocked counts, and apartments.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win.h"

namespace {

// Runs work on threads of their own and waits for them all.
template <class Work>
void onThreads(int count, Work work) {
    // Each thread gets its own copy of the callable, but a lambda that captures by reference still
    // shares the caller's locals. The joins keep those locals alive until the last thread is done,
    // and let the caller read what the threads wrote without further locking.
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) threads.emplace_back(work);
    for (std::thread& thread : threads) thread.join();
}

TEST(LastError, BelongsToEachThread) {
    // Only spinning on atomics between the two threads: any platform call may set the error.
    std::atomic<int> step{0};
    // Both start at 1, so the 0 expected in seenThere can only come from GetLastError on the new
    // thread.
    DWORD seenThere = 1, seenHere = 1;
    std::thread other([&] {
        // step goes 0, 1, 2: this thread waits until the test thread has set its error, then sets
        // a different one before the test thread reads its own back. One error shared by both
        // would show as ERROR_FILE_NOT_FOUND here and ERROR_ACCESS_DENIED there.
        while (step.load() != 1) {}
        seenThere = GetLastError();
        SetLastError(ERROR_ACCESS_DENIED);
        step.store(2);
    });
    SetLastError(ERROR_FILE_NOT_FOUND);
    step.store(1);
    while (step.load() != 2) {}
    // Read before the join, since joining may itself call the platform and change this thread's
    // error.
    seenHere = GetLastError();
    other.join();
    EXPECT_EQ(seenThere, 0u) << "a new thread starts with no error";
    EXPECT_EQ(seenHere, static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "another thread's error is its own";
}

TEST(CriticalSection, MayBeEnteredAgainByItsOwnerAndExcludesOthers) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);  // recursion does not deadlock
    // Each enter needs a leave of its own: after the first of these two the thread still owns the
    // section, and the threads started below would block forever without the second.
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);

    long unguarded = 0;  // changed only inside the section
    onThreads(4, [&] {
        for (int i = 0; i < 20000; ++i) {
            EnterCriticalSection(&cs);
            // A plain read and write, not an atomic one: two threads inside at once could read the
            // same value and lose an addition. Four threads of 20,000 rounds must give exactly
            // 80,000.
            unguarded = unguarded + 1;
            LeaveCriticalSection(&cs);
        }
    });
    EXPECT_EQ(unguarded, 80000);
    DeleteCriticalSection(&cs);
}

TEST(Interlocked, ReturnsTheNewValueAndLosesNoCount) {
    LONG volatile count = 0;
    // The result is the count after the change, so the steps give 1, 0 and -1. The reference
    // counts of Unknown below return these results directly.
    EXPECT_EQ(InterlockedIncrement(&count), 1);
    EXPECT_EQ(InterlockedDecrement(&count), 0);
    EXPECT_EQ(InterlockedDecrement(&count), -1);
    count = 0;
    onThreads(4, [&] {
        for (int i = 0; i < 20000; ++i) InterlockedIncrement(&count);
    });
    EXPECT_EQ(count, 80000);
}

// {6B1E3C2B-9F4D-4E8B-A1C7-0D2E5F6A7B8C}
const CLSID threadClass = {0x6B1E3C2B, 0x9F4D, 0x4E8B, {0xA1, 0xC7, 0x0D, 0x2E, 0x5F, 0x6A, 0x7B, 0x8C}};

class Unknown : public IUnknown {
public:
    // Answers every interface id with itself, so a lookup in these tests does not fail for the
    // interface asked. The reference added here belongs to the caller, who must release it.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references); }
    // Nothing is deleted at zero, because the tests keep these objects as locals and read the
    // count afterwards.
    ULONG STDMETHODCALLTYPE Release() override { return InterlockedDecrement(&references); }
    // Starts at 1 for the test that declares the object; a return to 1 shows that the registration
    // and the lookups gave back what they took. The count is interlocked because lookups touch it
    // from other threads.
    LONG volatile references = 1;
};

TEST(Apartment, AThreadOutsideAnyApartmentIsServedOnlyWhileAMultithreadedOneExists) {
    Unknown object;
    // Asks from a new thread that never initialises COM itself. E_FAIL stays only if the call's
    // answer is never stored.
    auto lookUp = [] {
        HRESULT result = E_FAIL;
        onThreads(1, [&] {
            void* found = nullptr;
            result = CoGetClassObject(threadClass, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, &found);
            if (found) static_cast<IUnknown*>(found)->Release();
        });
        return result;
    };
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(threadClass, &object, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    EXPECT_EQ(lookUp(), CO_E_NOTINITIALIZED) << "a single-threaded apartment is its thread's alone";
    // Revoked while the apartment still exists, which gives up the registration's reference before
    // the same object is registered again below.
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    CoUninitialize();

    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(CoRegisterClassObject(threadClass, &object, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    EXPECT_EQ(lookUp(), S_OK) << "other threads belong to the multithreaded apartment implicitly";
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    CoUninitialize();
    EXPECT_EQ(object.references, 1);
}

// How a thread enters COM: a single-threaded apartment of its own, the multithreaded apartment, or
// neither (it then belongs to the multithreaded apartment implicitly, while that exists).
enum class Entry { SingleThreaded, Multithreaded, None };

// None succeeds without doing anything, so callers can treat all three ways alike, provided they
// pass the same value to leave(), which balances only an initialisation that was made.
HRESULT enter(Entry entry) {
    switch (entry) {
    case Entry::SingleThreaded: return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    case Entry::Multithreaded: return CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    case Entry::None: break;
    }
    return S_OK;
}
void leave(Entry entry) {
    if (entry != Entry::None) CoUninitialize();
}

// What CoGetClassObject answers on a thread that entered COM as `entry`.
HRESULT lookUpOnThread(Entry entry, DWORD context) {
    // If the thread cannot enter COM, E_FAIL is returned; no case expects it, so a failed entry
    // cannot pass for a lookup's answer.
    HRESULT result = E_FAIL;
    onThreads(1, [&] {
        if (FAILED(enter(entry))) return;
        void* found = nullptr;
        result = CoGetClassObject(threadClass, context, nullptr, IID_IUnknown, &found);
        // The pointer is given up before the thread leaves the apartment it was obtained in.
        if (found) static_cast<IUnknown*>(found)->Release();
        leave(entry);
    });
    return result;
}

TEST(Apartment, ARegisteredClassObjectIsFoundOnlyInTheApartmentThatRegisteredIt) {
    // Two single-threaded entries mean two different apartments, so the first row finds nothing,
    // while two multithreaded entries share one apartment.
    static const struct {
        Entry registrant;  // this thread
        Entry lookup;      // another thread
        HRESULT expected;
    } cases[] = {
        {Entry::SingleThreaded, Entry::SingleThreaded, REGDB_E_CLASSNOTREG},
        {Entry::SingleThreaded, Entry::Multithreaded, REGDB_E_CLASSNOTREG},
        {Entry::Multithreaded, Entry::SingleThreaded, REGDB_E_CLASSNOTREG},
        {Entry::Multithreaded, Entry::Multithreaded, S_OK},
        {Entry::Multithreaded, Entry::None, S_OK},
    };
    // The registration is in-process in both rounds; only the context asked for widens, and the
    // answers must not change with it.
    for (DWORD context : {DWORD(CLSCTX_INPROC_SERVER), DWORD(CLSCTX_ALL)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "case " << (&c - cases) << ", context " << context);
            Unknown object;
            ASSERT_EQ(enter(c.registrant), S_OK);
            DWORD cookie = 0;
            ASSERT_EQ(CoRegisterClassObject(threadClass, &object, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
                      S_OK);
            EXPECT_EQ(lookUpOnThread(c.lookup, context), c.expected);
            // Asked while the registration still stands, so a REGDB_E_CLASSNOTREG on the other
            // thread comes from its apartment and not from a registration that was missing.
            void* here = nullptr;
            EXPECT_EQ(CoGetClassObject(threadClass, context, nullptr, IID_IUnknown, &here), S_OK)
                << "the registering apartment finds its own";
            if (here) static_cast<IUnknown*>(here)->Release();
            EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
            leave(c.registrant);
            EXPECT_EQ(object.references, 1);
        }
    }
}

TEST(Apartment, EachApartmentFindsItsOwnRegistrationOfOneClass) {
    constexpr int kThreads = 4;
    std::atomic<int> ready{0};
    std::atomic<int> foundOwn{0};
    onThreads(kThreads, [&] {
        // Failures are kept in flags instead of ending the thread: each one must reach the
        // increment of ready, or the others would spin forever.
        const bool entered = SUCCEEDED(CoInitialize(nullptr));
        Unknown object;
        DWORD cookie = 0;
        const bool registered = entered && SUCCEEDED(CoRegisterClassObject(threadClass, &object, CLSCTX_INPROC_SERVER,
                                                                           REGCLS_MULTIPLEUSE, &cookie));
        ++ready;
        while (ready.load() != kThreads) {}  // every apartment has registered its own object now
        void* found = nullptr;
        // All four objects are registered under one class id, so only the address tells whose was
        // found. A thread that failed to register is not counted, and the total then falls short
        // of 4.
        if (registered &&
            SUCCEEDED(CoGetClassObject(threadClass, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, &found)) &&
            found == static_cast<IUnknown*>(&object))
            ++foundOwn;
        if (found) static_cast<IUnknown*>(found)->Release();
        if (registered) CoRevokeClassObject(cookie);
        if (entered) CoUninitialize();
    });
    EXPECT_EQ(foundOwn.load(), kThreads);
}

}  // namespace
