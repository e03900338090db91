#include "tools/load.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "platform/com_error.h"
#include "platform/text.h"
#include "platform/unique.h"
#include "storage/interfaces.h"
#include "tools/reader_lookup.h"

namespace tool {
namespace {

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

// Creates the reader, hands it the path and loads the playlist through the host.
void loadWith(const Reader& reader, const std::string& path, StreamingHost& host, Printer& printer, Progress& progress,
              PlaylistEnd& end) {
    if (FAILED(host.status())) return fail(end, "the host cannot be set up", host.status());
    ComPtr<IInfoStorage> storage;
    HRESULT hr = CoCreateInstance(reader.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IInfoStorage, storage.putVoid());
    if (FAILED(hr)) return fail(end, "the reader " + reader.name + " cannot be created", hr);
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
    end.file = utf8FromAnsi(path);
    end.error = fileProblem(path);
    const std::string extension = extensionOf(path);
    if (end.loaded() && extension.empty()) end.error = "no extension, so no reader can be chosen";
    const std::optional<Reader> reader = end.loaded() ? findReader(extension) : std::nullopt;
    if (end.loaded() && !reader) {
        end.error = "no reader is registered for \"" + utf8FromAnsi(extension) + "\"";
        end.noReader = true;
    }
    if (reader) {
        end.clsid = reader->name;
        loadWith(*reader, path, host, printer, progress, end);
    }
    printer.ended(end);
    return end;
}

}  // namespace tool
