// Where the time per entry grows with the playlist: each mode repeats one step of the per-entry
// cycle N times in one process and prints the time per step for every block of steps, so that a
// cost that grows with what the process already holds shows as a rising column.
//
//   growth_bench MODE N [BLOCK]     BLOCK defaults to N / 10
//
// Modes, from the platform alone to the whole cycle through the recording host:
//   progid        CLSIDFromProgID of the host's track class
//   create        CoCreateInstance of a minimal class of our own, released at once
//   create-kept   the same, every object held until the end
//   alloc-kept    a 48-byte block and a 60-character COM string per step, all held, no COM call
//   host          the floor's cycle through the recording host, the class looked up once:
//                 CoCreateInstance, SetTrackLocation, AddTrack, releases (the host keeps all)
//   host-direct   the same with the host's class factory called directly, no CoCreateInstance
//   host-recorded the host cycle with the host writing down every call, as the tests run it
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_result.h"
#include "storage/host_interfaces.h"
#include "witness/session.h"

#ifdef _WIN32
#include <psapi.h>
#endif

namespace {

constexpr CLSID kPlainClass = {0x3E0B9F51, 0x6A0C, 0x4C39, {0x9D, 0x47, 0x1B, 0x55, 0x2E, 0x0A, 0x71, 0x6C}};

// An object that does nothing and frees itself on its last release.
class Plain final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        *object = IsEqualIID(riid, IID_IUnknown) ? this : nullptr;
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG left = --count_;
        if (left == 0) delete this;
        return left;
    }

private:
    ULONG count_ = 0;
};

class PlainFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        const bool known = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory);
        *object = known ? static_cast<IClassFactory*>(this) : nullptr;
        return known ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID riid, void** object) noexcept override {
        return (new Plain)->QueryInterface(riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) noexcept override { return S_OK; }
};

const OLECHAR kText[] = OLESTR("C:\\Music\\Some Artist\\Some Album\\12345 - Some Title.mp3 ....");

// The process's committed memory in MB, where the platform tells it.
double committedMb() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return static_cast<double>(counters.PagefileUsage) / (1024.0 * 1024.0);
#endif
    return 0.0;
}

// Runs `step(i)` n times and prints the time per step of every block.
template <class Step>
void blocks(unsigned n, unsigned block, Step&& step) {
    for (unsigned done = 0; done < n;) {
        const unsigned count = std::min(block, n - done);
        const bench::Stopwatch watch;
        for (unsigned i = 0; i < count; ++i) step(done + i);
        const double ms = watch.elapsedMs();
        done += count;
        std::printf("%9u steps  %8.2f us per step  %7.1f MB\n", done, 1000.0 * ms / count, committedMb());
        std::fflush(stdout);
    }
}

void progId(unsigned n, unsigned block) {
    blocks(n, block, [](unsigned) {
        CLSID found;
        CLSIDFromProgID(kTrackProgId, &found);
    });
}

void create(unsigned n, unsigned block, bool keep) {
    PlainFactory factory;
    DWORD cookie = 0;
    CoRegisterClassObject(kPlainClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    std::vector<IUnknown*> held;
    if (keep) held.reserve(n);
    blocks(n, block, [&](unsigned) {
        IUnknown* object = nullptr;
        CoCreateInstance(kPlainClass, nullptr, kTrackClassContext, IID_IUnknown, reinterpret_cast<void**>(&object));
        if (keep) held.push_back(object);
        else if (object) object->Release();
    });
    for (IUnknown* object : held)
        if (object) object->Release();
    CoRevokeClassObject(cookie);
}

void allocKept(unsigned n, unsigned block) {
    std::vector<void*> blocksHeld;
    std::vector<BSTR> strings;
    blocksHeld.reserve(n);
    strings.reserve(n);
    blocks(n, block, [&](unsigned) {
        blocksHeld.push_back(::operator new(48));
        strings.push_back(SysAllocString(kText));
    });
    for (void* p : blocksHeld) ::operator delete(p);
    for (BSTR s : strings) SysFreeString(s);
}

// One entry of the floor's cycle; `create` makes the track.
template <class Create>
void hostCycle(witness::Session& host, unsigned n, unsigned block, Create&& createTrack) {
    ITrackList* list = nullptr;
    host.metaInfo()->GetTrackList(&list);
    blocks(n, block, [&](unsigned i) {
        ITrackInfo* track = createTrack();
        if (!track) return;
        BSTR location = SysAllocString(kText);
        track->SetTrackLocation(location);
        SysFreeString(location);
        VARIANT key;
        key.vt = VT_I4;
        key.lVal = static_cast<LONG>(i);
        VARIANT item;
        item.vt = VT_UNKNOWN;
        item.punkVal = track;
        list->AddTrack(key, item);
        VariantClear(&item);
    });
    list->Release();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(
            stderr,
            "usage: growth_bench progid|create|create-kept|alloc-kept|host|host-direct|host-recorded N [BLOCK]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const unsigned n = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    const unsigned block = argc == 4 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : std::max(1u, n / 10);
    witness::Session host;  // COM and the track class's ProgID, for every mode
    host.keepCallRecords(mode == "host-recorded");
    if (FAILED(host.status())) {
        std::fprintf(stderr, "growth_bench: the host could not be set up\n");
        return 1;
    }
    if (mode == "progid") {
        progId(n, block);
    } else if (mode == "create" || mode == "create-kept") {
        create(n, block, mode == "create-kept");
    } else if (mode == "alloc-kept") {
        allocKept(n, block);
    } else if (mode == "host" || mode == "host-recorded") {
        CLSID trackClass;
        CLSIDFromProgID(kTrackProgId, &trackClass);
        hostCycle(host, n, block, [&] {
            ITrackInfo* track = nullptr;
            CoCreateInstance(trackClass, nullptr, kTrackClassContext, IID_ITrackInfo, reinterpret_cast<void**>(&track));
            return track;
        });
    } else if (mode == "host-direct") {
        host::TrackFactory factory(host);
        hostCycle(host, n, block, [&] {
            ITrackInfo* track = nullptr;
            factory.CreateInstance(nullptr, IID_ITrackInfo, reinterpret_cast<void**>(&track));
            return track;
        });
    } else {
        std::fprintf(stderr, "growth_bench: no mode %s\n", mode.c_str());
        return 2;
    }
    // Records the host could not keep (out of memory) and references out of balance, if any.
    const std::string faults = host.imbalance();
    if (!faults.empty()) std::printf("host: %s\n", faults.c_str());
    return 0;
}
