// How long a whole load takes through each deliverable, host calls included: an M3U playlist of
// a million lines through TALVIK and PLS playlists of 10,000 and 100,000 entries through talmora,
// each library loaded by path as a COM runtime loads it and each entry handed to the recording
// host. Prints one line per playlist.
//
//   load_bench
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host/session.h"
#include "m3u/talvik_ids.h"
#include "pls/talmora_ids.h"
#include "storage/interfaces.h"
#include "storage/unique.h"

namespace {

namespace fs = std::filesystem;

fs::path benchFile(const std::string& name) { return fs::temp_directory_path() / ("load-bench-" + name); }

std::string entryText(unsigned i) { return "C:\\Music\\Some Artist\\Some Album\\" + std::to_string(i) + " - Some Title.mp3"; }

std::string writeM3U(unsigned lines) {
    const fs::path file = benchFile(std::to_string(lines) + ".m3u");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "#EXTM3U\r\n";
    for (unsigned i = 1; i < lines; ++i) {
        if (i % 2) out << "#EXTINF:215,Some Artist - Some Title\r\n";
        else out << entryText(i) << "\r\n";
    }
    return file.string();
}

std::string writePLS(unsigned entries) {
    const fs::path file = benchFile(std::to_string(entries) + ".pls");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "[playlist]\r\nNumberOfEntries=" << entries << "\r\n";
    for (unsigned i = 1; i <= entries; ++i) out << "File" << i << "=" << entryText(i) << "\r\n";
    return file.string();
}

constexpr CLSID kM3UMetaStorage = CLSID_M3UMetaStorage;
constexpr CLSID kPLSMetaStorage = CLSID_PLSMetaStorage;

using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// A storage object of the library's class, made through its class factory.
ComPtr<IInfoStorage> createStorage(HMODULE library, REFCLSID clsid) {
    ComPtr<IInfoStorage> storage;
    auto getClassObject = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "DllGetClassObject")));
    ComPtr<IClassFactory> factory;
    if (getClassObject && SUCCEEDED(getClassObject(clsid, IID_IClassFactory, factory.putVoid())))
        factory->CreateInstance(nullptr, IID_IInfoStorage, storage.putVoid());
    return storage;
}

void measure(const char* what, const char* libraryPath, REFCLSID clsid, const std::string& file, unsigned units) {
    host::Session host;
    host.keepCallRecords(false);  // a million records would measure the recorder, not the reader
    HMODULE library = LoadLibraryA(libraryPath);
    ComPtr<IInfoStorage> storage = library ? createStorage(library, clsid) : ComPtr<IInfoStorage>();
    ComPtr<IMetaInfoLoad> load;
    if (storage) storage->QueryInterface(IID_IMetaInfoLoad, load.putVoid());
    if (!load) {
        std::printf("%-28s cannot create the reader from %s\n", what, libraryPath);
        if (library) FreeLibrary(library);
        return;
    }
    const int wide = MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, nullptr, 0);
    std::basic_string<OLECHAR> name(static_cast<std::size_t>(wide), 0);
    MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, &name[0], wide);
    UniqueBstr location(SysAllocString(name.c_str()));
    storage->SetLocation(location.get());

    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = load->Load(host.loadArgument());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-28s %9u  %10.1f ms  %7.2f us each  %zu entries  hr 0x%08lX\n", what, units, ms, 1000.0 * ms / units,
                host.list().keptCount(), static_cast<unsigned long>(hr));
    load.reset();
    storage.reset();
    FreeLibrary(library);
    std::error_code ignored;
    fs::remove(file, ignored);
}

}  // namespace

int main() {
    std::printf("%-28s %9s  %13s  %15s\n", "playlist", "size", "load", "per line/entry");
    measure("M3U through TALVIK, lines", BENCH_TALVIK_PATH, kM3UMetaStorage, writeM3U(1000000), 1000000);
    measure("PLS through talmora, entries", BENCH_TALMORA_PATH, kPLSMetaStorage, writePLS(10000), 10000);
    measure("PLS through talmora, entries", BENCH_TALMORA_PATH, kPLSMetaStorage, writePLS(100000), 100000);
    return 0;
}
