// Where a profile lies and how its bytes are read, on Windows: a bare name is taken from the
// Windows directory; the file is read only if it is a disk file.
#include <memory>

#include "platform/unique.h"
#include "platform/win.h"
#include "profile_file.h"

namespace profile::detail {

namespace {

bool hasFolder(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

std::string windowsDirectory() {
    char folder[MAX_PATH + 1];
    const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) return {};
    return std::string(folder, length);
}

std::string fullPath(const std::string& name) {
    std::string path(MAX_PATH, '\0');
    DWORD length = GetFullPathNameA(name.c_str(), static_cast<DWORD>(path.size()), &path[0], nullptr);
    if (length >= path.size()) {
        // the first answer was the size needed, NUL included
        path.resize(length);
        length = GetFullPathNameA(name.c_str(), static_cast<DWORD>(path.size()), &path[0], nullptr);
    }
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    return path;
}

}  // namespace

std::string locateProfile(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0') return {};
    const std::string name(fileName);
    if (hasFolder(name)) return fullPath(name);
    const std::string folder = windowsDirectory();
    return folder.empty() ? std::string() : folder + '\\' + name;
}

bool readRegularFile(const std::string& path, ByteSink& sink) {
    if (path.empty()) return false;
    // Shared for deletion too: another program may replace the file while this reading goes on.
    const UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE || GetFileType(file.get()) != FILE_TYPE_DISK) return false;
    const std::unique_ptr<char[]> piece(new char[kReadPiece]);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), piece.get(), static_cast<DWORD>(kReadPiece), &got, nullptr)) return false;
        if (got == 0 || !sink.take({piece.get(), got})) return true;
    }
}

}  // namespace profile::detail
