// The COM runtime: apartments, task memory, ProgIDs, class objects registered per apartment,
// and in-process servers found through HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32.
#include <algorithm>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "internal.h"

namespace {

// What this thread has initialised: a count of CoInitialize calls not yet undone, and the model.
struct Apartment {
    int count = 0;
    bool multithreaded = false;
};
thread_local Apartment apartment;

// An apartment is named by its thread when single-threaded; the multithreaded one by no thread.
using ApartmentId = std::thread::id;
const ApartmentId multithreadedApartment{};

// The apartment this thread is in: its own, or the multithreaded one (explicitly or implicitly).
ApartmentId currentApartment() {
    return apartment.count > 0 && !apartment.multithreaded ? std::this_thread::get_id() : multithreadedApartment;
}

struct Registration {
    DWORD cookie;
    CLSID clsid;
    IUnknown* object;  // holds one reference
    DWORD context;
    ApartmentId owner;  // only threads of this apartment are handed the object
};

struct InprocServer {
    std::string path;
    HMODULE module;  // one reference, kept until the server says it may go
};

struct State {
    std::mutex mutex;
    int multithreadedCount = 0;  // threads in the multithreaded apartment
    int apartments = 0;          // threads initialised, in either model
    std::vector<Registration> registrations;
    DWORD nextCookie = 1;
    std::vector<InprocServer> servers;
};
State& state() {
    static State* s = new State;  // never destroyed: servers may still call in while the process exits
    return *s;
}

// A thread is initialised by its own CoInitialize, or implicitly while a multithreaded apartment exists.
bool initialised(State& s) { return apartment.count > 0 || s.multithreadedCount > 0; }

constexpr DWORD knownContexts =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Takes one registration of an apartment that has ended out of the table and gives its object
// (with the reference the registration held), or null when none is left. One at a time, so that
// ending an apartment needs no memory of its own.
IUnknown* takeEndedRegistration(State& s, ApartmentId owner) {
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = std::find_if(s.registrations.begin(), s.registrations.end(),
                           [&](const Registration& r) { return r.owner == owner; });
    if (it == s.registrations.end()) return nullptr;
    IUnknown* object = it->object;
    s.registrations.erase(it);
    return object;
}

// Releases, unlocked, every registration of an apartment that has ended.
void revokeApartment(State& s, ApartmentId owner) {
    while (IUnknown* object = takeEndedRegistration(s, owner)) object->Release();
}

// A class object registered by this thread's apartment for one of the asked contexts, with a
// reference. Another apartment's registration is not this one's to use: its object may count and
// record without locks, for its own thread alone.
IUnknown* registeredObject(State& s, REFCLSID clsid, DWORD context) {
    const ApartmentId here = currentApartment();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const Registration& r : s.registrations) {
        if (r.owner == here && r.clsid == clsid && (r.context & context)) {
            r.object->AddRef();  // for the caller of this lookup
            return r.object;
        }
    }
    return nullptr;
}

// ---- ProgIDs ----

struct ProgIdAnswer {
    bool found = false;
    CLSID clsid = GUID_NULL;
};

// The ProgIDs this thread resolved last, as they were spelled, each with its answer. They hold
// while the registry's generation is the one they were read in; any write clears them.
struct ProgIdMemory {
    static constexpr std::size_t capacity = 8;
    struct Remembered {
        std::u16string progId;
        ProgIdAnswer answer;
    };
    std::uint64_t generation = 0;  // 0: nothing remembered
    std::vector<Remembered> entries;
    std::size_t next = 0;  // the slot the next answer takes once all are used
};
thread_local ProgIdMemory progIdMemory;

bool sameText(const std::u16string& known, const OLECHAR* text) noexcept {
    for (std::size_t i = 0; i < known.size(); ++i)
        if (text[i] != known[i]) return false;  // also stops at the text's NUL
    return text[known.size()] == 0;
}

ProgIdAnswer lookUpProgId(const OLECHAR* progId) {
    ProgIdAnswer answer;
    std::u16string text;
    answer.found = standin::readClassesDefault(std::u16string(progId) + u"\\CLSID", text) &&
                   standin::parseGuid(text.c_str(), answer.clsid);
    if (!answer.found) answer.clsid = GUID_NULL;
    return answer;
}

ProgIdAnswer resolveProgId(const OLECHAR* progId) {
    ProgIdMemory& memory = progIdMemory;
    // Read before the lookup: a write that lands during it changes the generation remembered.
    const std::uint64_t generation = standin::registryGeneration();
    if (memory.generation != generation) {
        memory.entries.clear();
        memory.next = 0;
        memory.generation = generation;
    }
    for (const ProgIdMemory::Remembered& r : memory.entries)
        if (sameText(r.progId, progId)) return r.answer;
    const ProgIdAnswer answer = lookUpProgId(progId);
    ProgIdMemory::Remembered remembered{std::u16string(progId), answer};
    if (memory.entries.size() < ProgIdMemory::capacity) {
        memory.entries.push_back(std::move(remembered));
    } else {
        memory.entries[memory.next] = std::move(remembered);
        memory.next = (memory.next + 1) % ProgIdMemory::capacity;
    }
    return answer;
}

// ---- in-process servers ----

std::u16string inprocServerKey(REFCLSID clsid) {
    OLECHAR text[39];
    standin::formatGuid(clsid, text);
    return u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
}

// The server's module, loaded on first use and kept.
HRESULT serverModule(State& s, const std::string& path, HMODULE& module) {
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (const InprocServer& server : s.servers)
            if (server.path == path) return module = server.module, S_OK;
    }
    // Loaded unlocked: the server's process attach may call the runtime.
    HMODULE loaded = standin::loadLibrary(path);
    if (!loaded) return E_ACCESSDENIED;  // what the platform answers for a server it cannot load
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const InprocServer& server : s.servers) {
        if (server.path == path) {
            standin::freeLibrary(loaded);  // another thread got there first
            return module = server.module, S_OK;
        }
    }
    try {
        s.servers.push_back(InprocServer{path, loaded});
    } catch (const std::bad_alloc&) {
        standin::freeLibrary(loaded);
        return E_OUTOFMEMORY;
    }
    module = loaded;
    return S_OK;
}

using GetClassObjectEntry = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);
using CanUnloadNowEntry = HRESULT(STDAPICALLTYPE*)();

HRESULT inprocServerClassObject(State& s, REFCLSID clsid, REFIID riid, LPVOID* object) {
    std::u16string path;
    if (!standin::readClassesDefault(inprocServerKey(clsid), path) || path.empty()) return REGDB_E_CLASSNOTREG;
    HMODULE module;
    if (HRESULT hr = serverModule(s, standin::narrow(path, CP_UTF8), module); FAILED(hr)) return hr;
    auto entry = reinterpret_cast<GetClassObjectEntry>(standin::procAddress(module, "DllGetClassObject"));
    if (!entry) return CO_E_DLLNOTFOUND;  // as the platform says of a library without the export
    return entry(clsid, riid, object);
}

// The class object of the in-process server registered for the class; E_OUTOFMEMORY when the
// lookup runs out of memory.
HRESULT inprocClassObject(State& s, REFCLSID clsid, REFIID riid, LPVOID* object) noexcept {
    try {
        return inprocServerClassObject(s, clsid, riid, object);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

extern "C" {

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD flags) {
    const bool multithreaded = !(flags & COINIT_APARTMENTTHREADED);
    if (apartment.count > 0) {
        if (apartment.multithreaded != multithreaded) return RPC_E_CHANGED_MODE;
        ++apartment.count;
        return S_FALSE;
    }
    apartment = Apartment{1, multithreaded};
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.apartments;
    if (multithreaded) ++s.multithreadedCount;
    return S_OK;
}

HRESULT WINAPI CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

// The last CoUninitialize of an apartment revokes the class objects registered in it; the last
// one in the process also frees the in-process servers that say they may go.
void WINAPI CoUninitialize() {
    if (apartment.count == 0 || --apartment.count > 0) return;
    State& s = state();
    bool ended;
    bool lastApartment;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ended = !apartment.multithreaded || --s.multithreadedCount == 0;
        lastApartment = --s.apartments == 0;
    }
    if (ended) revokeApartment(s, apartment.multithreaded ? multithreadedApartment : std::this_thread::get_id());
    if (lastApartment) CoFreeUnusedLibraries();
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T bytes) { return standin::allocate(bytes, false); }
void WINAPI CoTaskMemFree(LPVOID block) { standin::release(block); }

namespace {
// Called once per playlist entry: answered from what this thread last looked up while the
// registry has not changed since, else from the registry.
HRESULT clsidFromProgId(LPCOLESTR progId, LPCLSID clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    *clsid = GUID_NULL;
    if (!*progId) return CO_E_CLASSSTRING;
    try {
        const ProgIdAnswer answer = resolveProgId(progId);
        if (!answer.found) return CO_E_CLASSSTRING;
        *clsid = answer.clsid;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
}  // namespace

HRESULT WINAPI CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
    test_hooks::RuntimeCall call;
    call.progId = progId;
    call.result = clsidFromProgId(progId, clsid);
    if (clsid) call.clsid = *clsid;
    standin::noteRuntimeCall(call);
    return call.result;
}

HRESULT WINAPI CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD, LPDWORD cookie) {
    if (!classObject || !cookie) return E_INVALIDARG;
    *cookie = 0;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!initialised(s)) return CO_E_NOTINITIALIZED;
    try {
        s.registrations.push_back(Registration{s.nextCookie, clsid, classObject, context, currentApartment()});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    classObject->AddRef();  // held by the registration until it is revoked
    *cookie = s.nextCookie++;
    return S_OK;
}

HRESULT WINAPI CoRevokeClassObject(DWORD cookie) {
    State& s = state();
    IUnknown* object = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!initialised(s)) return CO_E_NOTINITIALIZED;
        auto it = std::find_if(s.registrations.begin(), s.registrations.end(),
                               [&](const Registration& r) { return r.cookie == cookie; });
        if (it == s.registrations.end()) return E_INVALIDARG;
        object = it->object;
        s.registrations.erase(it);
    }
    object->Release();  // the registration's reference
    return S_OK;
}

HRESULT WINAPI CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID riid, LPVOID* object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!initialised(s)) return CO_E_NOTINITIALIZED;
    }
    if (!(context & knownContexts)) return E_UNEXPECTED;
    if (IUnknown* registered = registeredObject(s, clsid, context)) {
        const HRESULT hr = registered->QueryInterface(riid, object);
        registered->Release();  // the lookup's reference
        return hr;
    }
    if (context & CLSCTX_INPROC_SERVER) return inprocClassObject(s, clsid, riid, object);
    return REGDB_E_CLASSNOTREG;
}

namespace {
HRESULT createInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<LPVOID*>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, riid, object);
    factory->Release();  // the reference CoGetClassObject gave
    // As the platform documents it: on failure the caller finds null, whatever the factory left there.
    if (FAILED(hr)) *object = nullptr;
    return hr;
}
}  // namespace

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, LPVOID* object) {
    test_hooks::RuntimeCall call;
    call.kind = test_hooks::RuntimeCall::Kind::CreateInstance;
    call.clsid = clsid;
    call.outer = outer != nullptr;
    call.context = context;
    call.iid = riid;
    call.result = createInstance(clsid, outer, context, riid, object);
    standin::noteRuntimeCall(call);
    return call.result;
}

// Frees each in-process server whose DllCanUnloadNow answers S_OK.
void WINAPI CoFreeUnusedLibraries() {
    State& s = state();
    // By position, so that no copy of the table is needed: a server freed leaves its place to the next.
    for (std::size_t i = 0;;) {
        HMODULE module;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (i >= s.servers.size()) return;
            module = s.servers[i].module;
        }
        auto canUnload = reinterpret_cast<CanUnloadNowEntry>(standin::procAddress(module, "DllCanUnloadNow"));
        if (!canUnload || canUnload() != S_OK) {
            ++i;
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            auto it = std::find_if(s.servers.begin(), s.servers.end(),
                                   [&](const InprocServer& kept) { return kept.module == module; });
            if (it == s.servers.end()) continue;  // another thread freed it
            s.servers.erase(it);
        }
        standin::freeLibrary(module);
    }
}

}  // extern "C"
