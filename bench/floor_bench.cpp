// The floor a load is measured against: the same playlist read with a bare fgets loop in
// 1,024-byte pieces, and for every entry the host calls a reader makes, through the same host.
// Each piece of an M3U playlist creates a track (looked up by ProgID), a comment releases it, any
// other line sets its location and hands it to the list under its index; each "FileN=" line of a
// PLS playlist does the same under a key of its own text. Nothing is checked or kept beyond what
// the host keeps.
//
//   floor_bench m3u|pls FILE UNITS [LOADS] [--lookup-once]
//
// LOADS (default 1) reads, each into a host of its own, print one line each, as load_bench's do;
// --lookup-once looks the track class up by ProgID once per read, not per entry.
#include <cstdlib>
#include <cstring>

#include "bench/bench_result.h"
#include "storage/host_interfaces.h"
#include "witness/session.h"

namespace {

constexpr int kPieceBytes = 1024;

// The file's bytes up to the first NUL as a COM string, in the ANSI code page.
BSTR bstrOf(const char* text, int bytes) {
    OLECHAR wide[kPieceBytes];
    const int units = MultiByteToWideChar(CP_ACP, 0, text, bytes, wide, kPieceBytes);
    return SysAllocStringLen(wide, static_cast<UINT>(units));
}

int cutLineEnd(char* piece) {
    int n = static_cast<int>(std::strlen(piece));
    if (n > 0 && piece[n - 1] == '\n') piece[--n] = '\0';
    if (n > 0 && piece[n - 1] == '\r') piece[--n] = '\0';
    return n;
}

class Floor {
public:
    Floor(ITrackList& list, bool lookupOnce) : list_(list), lookupOnce_(lookupOnce) {
        if (lookupOnce_) CLSIDFromProgID(kTrackProgId, &trackClass_);
    }

    ITrackInfo* createTrack() {
        if (!lookupOnce_) CLSIDFromProgID(kTrackProgId, &trackClass_);
        ITrackInfo* track = nullptr;
        CoCreateInstance(trackClass_, nullptr, kTrackClassContext, IID_ITrackInfo, reinterpret_cast<void**>(&track));
        return track;
    }

    // Sets the location, hands the track to the list under `key` and gives up both.
    void publish(ITrackInfo* track, const char* text, int bytes, VARIANT key) {
        BSTR location = bstrOf(text, bytes);
        track->SetTrackLocation(location);
        SysFreeString(location);
        VARIANT item;
        item.vt = VT_UNKNOWN;
        item.punkVal = track;
        list_.AddTrack(key, item);
        VariantClear(&key);
        VariantClear(&item);
        ++kept_;
    }

    unsigned published() const noexcept { return kept_; }

private:
    ITrackList& list_;
    bool lookupOnce_;
    CLSID trackClass_{};
    unsigned kept_ = 0;
};

void readM3U(std::FILE* file, Floor& floor) {
    char piece[kPieceBytes];
    LONG index = 0;
    while (std::fgets(piece, sizeof piece, file)) {
        ITrackInfo* track = floor.createTrack();
        const int bytes = cutLineEnd(piece);
        if (!track) continue;
        if (piece[0] == '#') {
            track->Release();
            continue;
        }
        VARIANT key;
        key.vt = VT_I4;
        key.lVal = index++;
        floor.publish(track, piece, bytes, key);
    }
}

void readPLS(std::FILE* file, Floor& floor) {
    char piece[kPieceBytes];
    while (std::fgets(piece, sizeof piece, file)) {
        if (std::strncmp(piece, "File", 4) != 0) continue;
        char* value = std::strchr(piece, '=');
        if (!value) continue;
        ++value;
        const int bytes = cutLineEnd(value);
        ITrackInfo* track = floor.createTrack();
        if (!track) continue;
        VARIANT key;
        key.vt = VT_BSTR;
        key.bstrVal = bstrOf(value, bytes);
        floor.publish(track, value, bytes, key);
    }
}

// One read into a host of its own; prints its line.
bool readOnce(bool m3u, const char* fileName, unsigned units, bool lookupOnce) {
    witness::Session host;
    host.keepCallRecords(false);  // as load_bench runs it
    if (FAILED(host.status())) {
        std::fprintf(stderr, "floor_bench: the host could not be set up\n");
        return false;
    }
    const bench::Stopwatch watch;
    std::FILE* file = std::fopen(fileName, "rb");
    if (!file) {
        std::perror(fileName);
        return false;
    }
    ITrackList* list = nullptr;
    host.metaInfo()->GetTrackList(&list);
    {
        Floor floor(*list, lookupOnce);
        if (m3u) readM3U(file, floor);
        else readPLS(file, floor);
    }
    list->Release();
    std::fclose(file);
    const double ms = watch.elapsedMs();
    bench::printResult(units, ms, host.list().keptCount(), S_OK);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool lookupOnce = argc >= 5 && std::strcmp(argv[argc - 1], "--lookup-once") == 0;
    const int plain = lookupOnce ? argc - 1 : argc;
    const bool m3u = (plain == 4 || plain == 5) && std::strcmp(argv[1], "m3u") == 0;
    const bool pls = (plain == 4 || plain == 5) && std::strcmp(argv[1], "pls") == 0;
    if (!m3u && !pls) {
        std::fprintf(stderr, "usage: floor_bench m3u|pls FILE UNITS [LOADS] [--lookup-once]\n");
        return 2;
    }
    const unsigned units = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    const unsigned loads = plain == 5 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 1;
    for (unsigned i = 0; i < loads; ++i)
        if (!readOnce(m3u, argv[2], units, lookupOnce)) return 1;
    return 0;
}
