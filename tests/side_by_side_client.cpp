// A client of one bitness for the side-by-side tests: it makes a class by its ProgID, as a host
// does, loads a playlist through the object and says which server file answered.
//   side_by_side_client PROGID PLAYLIST
// Prints "server <the full path of the module holding the object>" and "entries <count>" and exits
// 0; prints "failed <step> 0x<HRESULT>" and exits 1 when a step fails.
#include <cstdio>
#include <string>

#include "platform/unique.h"
#include "platform/win.h"
#include "storage/interfaces.h"
#include "support/load.h"
#include "support/text.h"
#include "witness/session.h"

namespace {

int failed(const char* step, HRESULT hr) {
    std::printf("failed %s 0x%08lX\n", step, static_cast<unsigned long>(hr));
    return 1;
}

// The module whose code the object's first interface runs: the server the runtime loaded for it.
std::string serverOf(IUnknown* object) {
    HMODULE module = nullptr;
    const void* code = *reinterpret_cast<void* const*>(object);
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(code), &module))
        return "";
    char name[MAX_PATH + 1] = "";
    const DWORD length = GetModuleFileNameA(module, name, MAX_PATH + 1);
    return std::string(name, length <= MAX_PATH ? length : 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: side_by_side_client PROGID PLAYLIST\n");
        return 2;
    }
    witness::Session host;
    if (FAILED(host.status())) return failed("session", host.status());
    UniqueBstr progId = ansiBstr(argv[1]);
    CLSID clsid = GUID_NULL;
    if (HRESULT hr = CLSIDFromProgID(progId.get(), &clsid); FAILED(hr)) return failed("CLSIDFromProgID", hr);
    ComPtr<IInfoStorage> info;
    if (HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IInfoStorage, info.putVoid());
        FAILED(hr))
        return failed("CoCreateInstance", hr);
    std::printf("server %s\n", serverOf(info.get()).c_str());
    UniqueBstr location = ansiBstr(argv[2]);
    if (const ComLoad loaded = loadThroughCom(*info.get(), location.get(), host); loaded.failedStep())
        return failed(loaded.failedStep(), loaded.failure());
    std::printf("entries %u\n", static_cast<unsigned>(host.entries().size()));
    return 0;
}
