// readers-regsvr [/u] [/s] <library>: loads the library, calls its DllRegisterServer (with /u:
// DllUnregisterServer) and reports the result in one line, which /s leaves out. The registry is
// the stand-in's: with STANDIN_REGISTRY naming a file it persists there, where other processes
// (playlist-load among them) find the registration.
//
// Exit status, as the platform's tool gives it: 0 done, 1 wrong arguments, 3 the library cannot be
// loaded, 4 it lacks the entry point, 5 the entry point failed.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "platform/win.h"

namespace {

constexpr char kProgramName[] = "readers-regsvr";

enum Exit { kDone = 0, kUsage = 1, kCannotLoad = 3, kNoEntryPoint = 4, kEntryPointFailed = 5 };

using EntryPoint = HRESULT(STDAPICALLTYPE*)();

struct Options {
    bool unregister = false;
    bool silent = false;
    std::string library;
};

// "/u" or "-u", either case.
bool isOption(const char* argument, char letter) {
    return (argument[0] == '/' || argument[0] == '-') && (argument[1] == letter || argument[1] == letter - 'a' + 'A') &&
           argument[2] == '\0';
}

// Any other argument names the library (an absolute path begins with '/'), but one beginning with
// '-', which is an option this tool does not know; so is a second library.
bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        if (isOption(argv[i], 'u')) options.unregister = true;
        else if (isOption(argv[i], 's')) options.silent = true;
        else if (argv[i][0] == '-' || argv[i][0] == '\0' || !options.library.empty()) return false;
        else options.library = argv[i];
    }
    return !options.library.empty();
}

// A bare file name names the file in the current folder, as it does for the platform's tool (the
// dynamic loader alone would search its own folders instead).
std::string loadablePath(const std::string& library) {
    struct stat status;
    if (library.find('/') == std::string::npos && stat(library.c_str(), &status) == 0) return "./" + library;
    return library;
}

// The apartment the platform's tool initialises around the call.
class Apartment {
public:
    Apartment() noexcept : result_(CoInitialize(nullptr)) {}
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    ~Apartment() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }

private:
    HRESULT result_;
};

class Library {
public:
    explicit Library(const std::string& path) noexcept : module_(LoadLibraryA(path.c_str())) {}
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() {
        if (module_) FreeLibrary(module_);
    }
    HMODULE get() const noexcept { return module_; }

private:
    HMODULE module_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [/u] [/s] <library>\n", kProgramName);
        return kUsage;
    }
    const char* entryName = options.unregister ? "DllUnregisterServer" : "DllRegisterServer";
    const char* library = options.library.c_str();

    Apartment apartment;
    Library loaded(loadablePath(options.library));
    if (!loaded.get()) {
        if (!options.silent) std::printf("%s: %s cannot be loaded (error %lu)\n", kProgramName, library,
                                         static_cast<unsigned long>(GetLastError()));
        return kCannotLoad;
    }
    // By way of void(*)(): the one function type that converts to any other unannounced.
    auto entry = reinterpret_cast<EntryPoint>(reinterpret_cast<void (*)()>(GetProcAddress(loaded.get(), entryName)));
    if (!entry) {
        if (!options.silent) std::printf("%s: %s has no %s\n", kProgramName, library, entryName);
        return kNoEntryPoint;
    }
    const HRESULT hr = entry();
    if (!options.silent) {
        if (SUCCEEDED(hr))
            std::printf("%s: %s in %s succeeded (0x%08lX)\n", kProgramName, entryName, library,
                        static_cast<unsigned long>(static_cast<ULONG>(hr)));
        else
            std::printf("%s: %s in %s failed (0x%08lX)\n", kProgramName, entryName, library,
                        static_cast<unsigned long>(static_cast<ULONG>(hr)));
    }
    return SUCCEEDED(hr) ? kDone : kEntryPointFailed;
}
