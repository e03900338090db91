// readers-regsvr [/u] [/s] <library>: loads the library, calls its DllRegisterServer (with /u:
// DllUnregisterServer) and reports the result in one line, which /s leaves out. The registry is
// the stand-in's, kept in a file (tools/settings.h) where other processes, playlist-load among
// them, find the registration; the success line names the file. The whole call is one change of
// the file, one write under its lock: a load running beside it finds the library registered as
// before or as after, never half.
//
// Exit status, as the platform's tool gives it: 0 done (and for /?), 1 wrong arguments, 2 a
// setting that does not work (the registry file cannot be read, STANDIN_ACP), 3 the library cannot
// be loaded, 4 it lacks the entry point, 5 the entry point failed or what it wrote cannot be kept.
#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/native/standin.h"
#include "platform/unique.h"
#include "platform/win.h"
#include "tools/settings.h"

namespace {

constexpr char kProgramName[] = "readers-regsvr";

enum Exit { kDone = 0, kUsage = 1, kBadSetting = 2, kCannotLoad = 3, kNoEntryPoint = 4, kEntryPointFailed = 5 };

using EntryPoint = HRESULT(STDAPICALLTYPE*)();

struct Options {
    bool unregister = false;
    bool silent = false;
    bool help = false;
    std::string library;
};

void printUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: %s [/u] [/s] LIBRARY\n"
                 "Registers an in-process server (calls its DllRegisterServer) in the registry file\n"
                 "that playlist-load reads: STANDIN_REGISTRY, else $XDG_STATE_HOME/playlist-readers/registry.reg\n"
                 "(~/.local/state when XDG_STATE_HOME is unset).\n"
                 "  /u  unregister instead (DllUnregisterServer)\n"
                 "  /s  silent: no line for the library's result\n"
                 "Options may also begin with '-', in either case; /? -h --help print this.\n",
                 kProgramName);
}

// "/u" or "-u", either case.
bool isOption(const char* argument, char letter) {
    return (argument[0] == '/' || argument[0] == '-') && (argument[1] == letter || argument[1] == letter - 'a' + 'A') &&
           argument[2] == '\0';
}

bool isHelp(const std::string& argument) {
    return argument == "/?" || argument == "-?" || argument == "-h" || argument == "/h" || argument == "/H" ||
           argument == "--help";
}

// Any other argument names the library (an absolute path begins with '/'), but one beginning with
// '-', which is an option this tool does not know. Empty when the arguments are good, else why not.
std::string parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (isHelp(argument)) options.help = true;
        else if (isOption(argv[i], 'u')) options.unregister = true;
        else if (isOption(argv[i], 's')) options.silent = true;
        else if (argument[0] == '-' || (argument[0] == '/' && argument.size() == 2))
            return "unknown option " + argument;
        else if (argument.empty()) return "an empty argument names no library";
        else if (!options.library.empty())
            return "two libraries given (" + options.library + " and " + argument + "); it registers one at a time";
        else options.library = argument;
    }
    if (!options.help && options.library.empty()) return "no library given";
    return {};
}

// A bare file name names the file in the current folder, as it does for the platform's tool (the
// dynamic loader alone would search its own folders instead).
std::string loadablePath(const std::string& library) {
    struct stat status;
    if (library.find('/') == std::string::npos && stat(library.c_str(), &status) == 0) return "./" + library;
    return library;
}

using StdioFile = std::unique_ptr<FILE, int (*)(FILE*)>;

std::string machineName(unsigned elfClass, unsigned machine) {
    const char* bits = elfClass == ELFCLASS64 ? "64-bit" : elfClass == ELFCLASS32 ? "32-bit" : "unknown-width";
    switch (machine) {
    case EM_386: return std::string(bits) + " x86";
    case EM_X86_64: return std::string(bits) + " x86-64";
    case EM_AARCH64: return std::string(bits) + " ARM";
    case EM_ARM: return std::string(bits) + " ARM";
    default: return std::string(bits) + " machine " + std::to_string(machine);
    }
}

// What the file's ELF header says against this program's own; empty when it is a library this
// program can load.
std::string headerProblem(const std::string& path) {
    const StdioFile file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::strerror(errno);
    unsigned char header[EI_NIDENT + 4] = {};
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header || std::memcmp(header, ELFMAG, SELFMAG) != 0)
        return "not a library (not an ELF file)";
    const Elf64_Half type = static_cast<Elf64_Half>(header[EI_NIDENT] | header[EI_NIDENT + 1] << 8);
    const Elf64_Half machine = static_cast<Elf64_Half>(header[EI_NIDENT + 2] | header[EI_NIDENT + 3] << 8);
    const unsigned ownClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if defined(__x86_64__)
    const unsigned ownMachine = EM_X86_64;
#elif defined(__i386__)
    const unsigned ownMachine = EM_386;
#elif defined(__aarch64__)
    const unsigned ownMachine = EM_AARCH64;
#else
    const unsigned ownMachine = machine;
#endif
    if (header[EI_CLASS] != ownClass || machine != ownMachine)
        return "wrong architecture (" + machineName(header[EI_CLASS], machine) + "; this tool is " +
               machineName(ownClass, ownMachine) + ")";
    if (type != ET_DYN) return "not a library (an ELF file of another kind: a program or an object file)";
    return {};
}

// A Windows executable or DLL begins with "MZ", the signature of its DOS header.
bool isWindowsFile(const std::string& path) {
    const StdioFile file(std::fopen(path.c_str(), "rb"), &std::fclose);
    char signature[2] = {};
    return file && std::fread(signature, 1, sizeof signature, file.get()) == sizeof signature && signature[0] == 'M' &&
           signature[1] == 'Z';
}

// Why the library could not be loaded: the file itself, then the dynamic loader's own words.
std::string loadFailure(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return errno == ENOENT ? "no such file" : std::strerror(errno);
    if (S_ISDIR(status.st_mode)) return "it is a folder";
    if (GetLastError() == ERROR_DLL_INIT_FAILED) return "its DllMain refused the process attach";
    if (isWindowsFile(path))
        return "it is a Windows DLL, which only Windows or Wine loads: register it with regsvr32 under Wine "
               "(wine regsvr32 " +
               path + ")";
    std::string reason = headerProblem(path);
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        dlclose(handle);
    } else if (const char* loader = dlerror()) {
        reason += (reason.empty() ? "" : "; ") + std::string("the loader says: ") + loader;
    }
    return reason.empty() ? "error " + std::to_string(GetLastError()) : reason;
}

// The entry point's changes of the registry file made together, in one write at the end. When the
// file cannot be locked the entry point is not called; the failure is the file's, reported so.
HRESULT changesTogether(EntryPoint entry) {
    RegistryChangesTogether changes;
    if (changes.begun() != ERROR_SUCCESS) return E_ACCESSDENIED;
    const HRESULT hr = entry();
    changes.end();  // a failure to write is the file's, which the caller reports
    return hr;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const std::string wrong = parse(argc, argv, options); !wrong.empty()) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, wrong.c_str());
        printUsage(stderr);
        return kUsage;
    }
    if (options.help) {
        printUsage(stdout);
        return kDone;
    }
    const tool::Settings settings = tool::prepareSettings(tool::RegistryUse::Register);
    if (!settings.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, settings.error.c_str());
        return kBadSetting;
    }
    const char* entryName = options.unregister ? "DllUnregisterServer" : "DllRegisterServer";
    const char* library = options.library.c_str();

    const ComApartment apartment;  // as the platform's tool initialises around the call
    const std::string path = loadablePath(options.library);
    const UniqueLibrary loaded(LoadLibraryA(path.c_str()));
    if (!loaded.get()) {
        if (!options.silent)
            std::fprintf(stderr, "%s: %s cannot be loaded: %s\n", kProgramName, library, loadFailure(path).c_str());
        return kCannotLoad;
    }
    // By way of void(*)(): the one function type that converts to any other unannounced.
    auto entry = reinterpret_cast<EntryPoint>(reinterpret_cast<void (*)()>(GetProcAddress(loaded.get(), entryName)));
    if (!entry) {
        if (!options.silent) std::fprintf(stderr, "%s: %s has no %s\n", kProgramName, library, entryName);
        return kNoEntryPoint;
    }
    const HRESULT hr = changesTogether(entry);
    const unsigned long code = static_cast<unsigned long>(static_cast<ULONG>(hr));
    // What the entry point wrote lives in memory only unless the file takes it: that is a failure.
    const std::string kept = tool::registryFileError();
    if (!kept.empty()) {
        std::fprintf(stderr, "%s: %s in %s: %s\n", kProgramName, entryName, library, kept.c_str());
        return kEntryPointFailed;
    }
    if (FAILED(hr)) {
        if (!options.silent)
            std::fprintf(stderr, "%s: %s in %s failed (0x%08lX)\n", kProgramName, entryName, library, code);
        return kEntryPointFailed;
    }
    if (!options.silent)
        std::printf("%s: %s in %s succeeded (0x%08lX); registry file %s\n", kProgramName, entryName, library, code,
                    settings.registryFile.c_str());
    return kDone;
}
