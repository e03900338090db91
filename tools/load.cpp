#include "tools/load.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "host/session.h"
#include "storage/com_error.h"
#include "storage/interfaces.h"
#include "storage/text.h"
#include "storage/unique.h"
#include "tools/reader_lookup.h"
#include "tools/report.h"

namespace tool {
namespace {

using UniqueFile = std::unique_ptr<FILE, int (*)(FILE*)>;

// The readers take a playlist they cannot open for an empty one (S_OK, no entries), so the tool
// looks at the file first and tells the user. Empty when the file can be read.
std::string fileProblem(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return errno == ENOENT ? "no such file" : std::strerror(errno);
    if (!S_ISREG(status.st_mode)) return "not a file";
    const UniqueFile file(std::fopen(path.c_str(), "rb"), &std::fclose);
    return file ? std::string() : std::string("cannot be opened: ") + std::strerror(errno);
}

void fail(LoadReport& report, const std::string& what, HRESULT hr) {
    report.result = hr;
    report.error = what + ": " + describeResult(hr);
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

// Creates the reader, hands it the path and loads the playlist into the host's list.
void loadWith(const Reader& reader, const std::string& path, LoadReport& report) {
    host::Session host;
    if (FAILED(host.status())) return fail(report, "the host cannot be set up", host.status());
    ComPtr<IInfoStorage> storage;
    HRESULT hr = CoCreateInstance(reader.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IInfoStorage, storage.putVoid());
    if (FAILED(hr)) return fail(report, "the reader " + reader.name + " cannot be created", hr);
    ComPtr<IMetaInfoLoad> load;
    hr = storage->QueryInterface(IID_IMetaInfoLoad, load.putVoid());
    if (FAILED(hr)) return fail(report, "the reader " + reader.name + " does not load playlists", hr);
    hr = setLocation(*storage.get(), path);
    if (FAILED(hr)) return fail(report, "SetLocation failed", hr);
    report.loadCalled = true;
    hr = load->Load(host.loadArgument());
    report.entries = host.entries();
    if (FAILED(hr)) return fail(report, "Load failed", hr);
    report.result = hr;
}

}  // namespace

LoadReport loadPlaylist(const std::string& path) {
    LoadReport report;
    report.file = path;
    report.error = fileProblem(path);
    if (!report.loaded()) return report;
    const std::string extension = extensionOf(path);
    if (extension.empty()) {
        report.error = "no extension, so no reader can be chosen";
        return report;
    }
    const std::optional<Reader> reader = findReader(extension);
    if (!reader) {
        report.error = "no reader is registered for \"" + utf8FromAnsi(extension) + "\"";
        return report;
    }
    report.reader = reader->name;
    loadWith(*reader, path, report);
    return report;
}

}  // namespace tool
