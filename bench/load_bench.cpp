// How long one whole load takes through a deliverable, host calls included: an M3U playlist
// through TALVIK or a PLS playlist through talmora, the library loaded by path as a COM runtime
// loads it and every entry handed to the recording host. `units` is what the time is divided by
// (lines for M3U, entries for PLS); scripts/bench.sh runs this against floor_bench.
//
//   load_bench m3u|pls FILE UNITS [LOADS]
//
// LOADS (default 1) loads, each by a storage object of its own into a host of its own, print one
// line each: a small playlist is loaded several times, so that a median is not one process's
// first calls into the platform.
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_result.h"
#include "m3u/talvik_ids.h"
#include "platform/unique.h"
#include "pls/talmora_ids.h"
#include "storage/interfaces.h"
#include "support/load.h"
#include "witness/session.h"

namespace {

constexpr CLSID kM3UMetaStorage = CLSID_M3UMetaStorage;
constexpr CLSID kPLSMetaStorage = CLSID_PLSMetaStorage;

using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// A storage object of the library's class, made through its class factory.
ComPtr<IInfoStorage> createStorage(HMODULE library, REFCLSID clsid) {
    ComPtr<IInfoStorage> storage;
    auto getClassObject =
        reinterpret_cast<GetClassObject>(reinterpret_cast<void (*)()>(GetProcAddress(library, "DllGetClassObject")));
    ComPtr<IClassFactory> factory;
    if (getClassObject && SUCCEEDED(getClassObject(clsid, IID_IClassFactory, factory.putVoid())))
        factory->CreateInstance(nullptr, IID_IInfoStorage, storage.putVoid());
    return storage;
}

UniqueBstr wideName(const char* file) {
    const int wide = MultiByteToWideChar(CP_ACP, 0, file, -1, nullptr, 0);
    std::basic_string<OLECHAR> name(static_cast<std::size_t>(wide), 0);
    MultiByteToWideChar(CP_ACP, 0, file, -1, &name[0], wide);
    return UniqueBstr(SysAllocString(name.c_str()));
}

// One load into a host of its own; prints its line.
bool loadOnce(HMODULE library, REFCLSID clsid, const char* file, unsigned units) {
    witness::Session host;
    host.keepCallRecords(false);  // a million records would measure the recorder, not the reader
    ComPtr<IInfoStorage> storage = createStorage(library, clsid);
    if (!storage || FAILED(host.status())) return false;
    UniqueBstr location = wideName(file);
    double ms = 0;
    const ComLoad loaded =
        loadThroughCom(*storage.get(), location.get(), host, [&ms](IMetaInfoLoad& load, witness::Session& host) {
            const bench::Stopwatch watch;  // the load alone
            const HRESULT hr = load.Load(host.loadArgument());
            ms = watch.elapsedMs();
            return hr;
        });
    if (FAILED(loaded.query)) return false;
    bench::printResult(units, ms, host.list().keptCount(), loaded.load);
    return true;
}

int measure(const char* libraryPath, REFCLSID clsid, const char* file, unsigned units, unsigned loads) {
    const UniqueLibrary library(LoadLibraryA(libraryPath));  // for as long as the benchmark runs
    for (unsigned i = 0; i < loads; ++i) {
        if (!library.get() || !loadOnce(library.get(), clsid, file, units)) {
            std::fprintf(stderr, "load_bench: cannot create the reader from %s\n", libraryPath);
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool m3u = (argc == 4 || argc == 5) && std::strcmp(argv[1], "m3u") == 0;
    const bool pls = (argc == 4 || argc == 5) && std::strcmp(argv[1], "pls") == 0;
    if (!m3u && !pls) {
        std::fprintf(stderr, "usage: load_bench m3u|pls FILE UNITS [LOADS]\n");
        return 2;
    }
    const unsigned units = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    const unsigned loads = argc == 5 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 1;
    return m3u ? measure(BENCH_TALVIK_PATH, kM3UMetaStorage, argv[2], units, loads)
               : measure(BENCH_TALMORA_PATH, kPLSMetaStorage, argv[2], units, loads);
}
