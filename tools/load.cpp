#include "tools/load.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include <sys/stat.h>

#ifdef _WIN32
#include <shellapi.h>
#endif

#include "host/track_class_supply.h"
#include "host/values.h"
#include "platform/com_error.h"
#include "platform/text.h"
#include "platform/unique.h"
#include "storage/host_interfaces.h"
#include "storage/interfaces.h"
#include "tools/reader_lookup.h"

namespace tool {
namespace {

constexpr const char* kBitness = sizeof(void*) == 8 ? "64-bit" : "32-bit";

using StdioFile = std::unique_ptr<FILE, int (*)(FILE*)>;

// The readers take a playlist they cannot open for an empty one (S_OK, no entries), so the tool
// looks at the file first and tells the user. Empty when the file can be read.
std::string fileProblem(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return errno == ENOENT ? "no such file" : std::strerror(errno);
    if (!S_ISREG(status.st_mode)) return "not a file";
    const StdioFile file(std::fopen(path.c_str(), "rb"), &std::fclose);
    return file ? std::string() : std::string("cannot be opened: ") + std::strerror(errno);
}

// Narrow text in the ANSI code page; usedDefault tells whether a character had no place in it.
std::string ansiOf(LPCWSTR wide, DWORD flags, BOOL* usedDefault) {
    const int bytes = WideCharToMultiByte(CP_ACP, flags, wide, -1, nullptr, 0, nullptr, usedDefault);
    std::string narrow(bytes > 0 ? bytes : 1, '\0');
    WideCharToMultiByte(CP_ACP, flags, wide, -1, &narrow[0], bytes, nullptr, nullptr);
    narrow.resize(bytes > 0 ? bytes - 1 : 0);
    return narrow;
}

#ifdef _WIN32
// The program's narrow arguments are its command line in the ANSI code page, a character the code
// page cannot hold replaced by '?' or a look-alike; such a path names no file, or another one.
// The name as typed, in UTF-8, when path is the narrow form of one; empty otherwise.
std::string nameBeyondCodePage(const std::string& path) {
    if (GetACP() == CP_UTF8) return {};  // holds every character
    int count = 0;
    const std::unique_ptr<LPWSTR, HLOCAL(WINAPI*)(HLOCAL)> arguments(CommandLineToArgvW(GetCommandLineW(), &count),
                                                                     &LocalFree);
    for (int i = 1; arguments && i < count; ++i) {
        BOOL beyond = FALSE;
        ansiOf(arguments.get()[i], WC_NO_BEST_FIT_CHARS, &beyond);
        if (!beyond || ansiOf(arguments.get()[i], 0, nullptr) != path) continue;
        const std::wstring wide(arguments.get()[i]);
        return host::Text::fromUnits(std::u16string(wide.begin(), wide.end())).utf8();
    }
    return {};
}

// The name as given, in UTF-8: the narrow arguments are in the ANSI code page.
std::string shownName(const std::string& path) { return utf8FromAnsi(path); }
#else
std::string shownName(const std::string& path);

// The narrow arguments are the bytes given. The readers are given the path converted from the
// ANSI code page and convert it back to open the file: a name whose bytes do not come back the
// same (not valid in the code page, as bytes that are no UTF-8 under 65001) would open another
// file. The name given, as shown, when that is so; empty otherwise.
std::string nameBeyondCodePage(const std::string& path) {
    try {
        if (ansiOf(bstrFromNarrow(path.c_str()).get(), 0, nullptr) == path) return {};
    } catch (const ComError&) {
        // a name that cannot be converted cannot be given to the readers either
    }
    return shownName(path);
}

// The length of the UTF-8 character at the start of text; 0 when no character starts there.
std::size_t utf8Length(const unsigned char* text, std::size_t left) {
    const unsigned char lead = text[0];
    if (lead < 0x80) return 1;
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || length > left) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((text[i] & 0xC0) != 0x80) return 0;
    // No overlong form, no surrogate, nothing beyond U+10FFFF.
    if ((lead == 0xE0 && text[1] < 0xA0) || (lead == 0xED && text[1] >= 0xA0) || (lead == 0xF0 && text[1] < 0x90) ||
        (lead == 0xF4 && text[1] >= 0x90))
        return 0;
    return length;
}

// The name as given: natively the bytes of the command line, which a terminal shows as UTF-8
// whatever the ANSI code page; a byte that is no part of a UTF-8 character as \xHH.
std::string shownName(const std::string& path) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(path.data());
    std::string shown;
    for (std::size_t i = 0; i < path.size();) {
        if (const std::size_t length = utf8Length(bytes + i, path.size() - i)) {
            shown.append(path, i, length);
            i += length;
            continue;
        }
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02X", bytes[i++]);
        shown += escape;
    }
    return shown;
}
#endif

void fail(PlaylistEnd& end, const std::string& what, HRESULT hr) {
    end.result = hr;
    end.error = what + ": " + describeResult(hr);
}

// The path as given, but a bare file name as one in the current folder: the platform's profile
// reading, behind the PLS reader, takes a name without a folder from the Windows folder.
std::string locationFor(const std::string& path) {
    return path.find_first_of("/\\:") == std::string::npos ? "./" + path : path;
}

// The location converted to a COM string with the ANSI code page.
HRESULT setLocation(IInfoStorage& storage, const std::string& path) {
    try {
        const UniqueBstr location = bstrFromNarrow(locationFor(path).c_str());
        return storage.SetLocation(location.get());
    } catch (const ComError& e) {
        return e.hr();
    }
}

// Hands each entry to the printer and the progress line as it arrives, and counts them.
class Forward final : public EntrySink {
public:
    Forward(Printer& printer, Progress& progress) noexcept : printer_(printer), progress_(progress) {}
    void entry(const host::Key& key, const host::Text& location) override {
        ++count;
        printer_.entry(key, location);
        progress_.entry();
    }
    bool wantsTexts() const noexcept override { return printer_.wantsTexts(); }
    std::size_t count = 0;

private:
    Printer& printer_;
    Progress& progress_;
};

// The command that registers a library in the registry this program reads.
std::string registrationCommand() {
#ifdef _WIN32
    if (sizeof(void*) == 8) return "%SystemRoot%\\System32\\regsvr32.exe";
    return otherView() ? "%SystemRoot%\\SysWOW64\\regsvr32.exe" : "regsvr32";
#else
    return "readers-regsvr";
#endif
}

bool fileMissing(const std::string& path) {
#ifdef _WIN32
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
#else
    struct stat status;
    return stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
#endif
}

// Why the reader could not be created, with what the user can do about it: a class that is not
// registered though its extension entry lists it, a registered library that is not there.
std::string creationProblem(const Reader& reader, HRESULT hr) {
    const std::string cannot = "the reader " + reader.name + " cannot be created";
    if (!classRegistered(reader.name) && hr == REGDB_E_CLASSNOTREG)
        return cannot + ": its class is not registered, though its extension entry HKEY_LOCAL_MACHINE\\" +
               kTagInfoObjectsKey + "\\" + reader.name + " is there; register its library again (" +
               registrationCommand() + " LIBRARY), or remove that entry";
    const std::string server = serverOf(reader.name);
    if (!server.empty() && fileMissing(server))
        return cannot + ": its registered library " + utf8FromAnsi(server) +
               " is not there (moved or deleted); register the library again where it is now (" +
               registrationCommand() + " LIBRARY)";
    return cannot;
}

// Why the host could not be set up, and what to do where the user can do something.
std::string hostProblem(HRESULT hr) {
    if (hr != host::kProgIdNamesNoClass) return "the host cannot be set up";
    const std::string progId =
        host::Text::fromUnits(std::u16string(kTrackProgId, kTrackProgId + std::size(kTrackProgId) - 1)).utf8();
    return "the host cannot be set up: HKEY_CLASSES_ROOT\\" + progId +
           ", the host's track class, is there but names no class, so the host's registration is broken; install "
           "the host again, or remove that key where no host is installed";
}

// Creates the reader, hands it the path and loads the playlist through the host.
void loadWith(const Reader& reader, const std::string& path, StreamingHost& host, Printer& printer, Progress& progress,
              PlaylistEnd& end) {
    if (FAILED(host.status())) return fail(end, hostProblem(host.status()), host.status());
    ComPtr<IInfoStorage> storage;
    HRESULT hr = CoCreateInstance(reader.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IInfoStorage, storage.putVoid());
    if (FAILED(hr)) return fail(end, creationProblem(reader, hr), hr);
    ComPtr<IMetaInfoLoad> load;
    hr = storage->QueryInterface(IID_IMetaInfoLoad, load.putVoid());
    if (FAILED(hr)) return fail(end, "the reader " + reader.name + " does not load playlists", hr);
    hr = setLocation(*storage.get(), path);
    if (FAILED(hr)) return fail(end, "SetLocation failed", hr);

    printer.began(PlaylistStart{end.file, reader.name, utf8FromAnsi(progIdOf(reader.name)), GetACP()});
    end.loadCalled = true;
    Forward forward(printer, progress);
    {
        const StreamingHost::Target target(forward);
        progress.start();
        hr = load->Load(target.loadArgument());
        progress.stop();
    }
    end.entries = forward.count;
    if (FAILED(hr)) return fail(end, "Load failed", hr);
    end.result = hr;
}

}  // namespace

PlaylistEnd loadPlaylist(const std::string& path, StreamingHost& host, Printer& printer, Progress& progress) {
    PlaylistEnd end;
    end.file = shownName(path);
    // Asked first: the narrow form of such a name may be another file's.
    if (const std::string typed = nameBeyondCodePage(path); !typed.empty()) {
        end.file = typed;
        end.error = "its name cannot be written in the ANSI code page " + std::to_string(GetACP()) +
                    ", in which the readers are given it";
    } else {
        end.error = fileProblem(path);
    }
    const std::string extension = extensionOf(path);
    if (end.loaded() && extension.empty()) end.error = "no extension, so no reader can be chosen";
    const std::optional<Reader> reader = end.loaded() ? findReader(extension) : std::nullopt;
    if (end.loaded() && !reader) {
        end.error = "no reader is registered for \"" + utf8FromAnsi(extension) + "\"";
        end.noReader = true;
        end.otherBitness = otherView() && findReader(extension, otherView());
        if (end.otherBitness)
            end.error += " for " + std::string(kBitness) + " programs (one is for the other bitness's)";
    }
    if (reader) {
        end.clsid = reader->name;
        loadWith(*reader, path, host, printer, progress, end);
    }
    printer.ended(end);
    return end;
}

}  // namespace tool
