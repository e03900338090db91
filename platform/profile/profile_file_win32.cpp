// Where a profile lies, on Windows: a bare name is taken from the Windows directory. A reading's
// memory is a private heap of its own, destroyed with it.
#include "platform/com_error.h"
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

LoadHeap::LoadHeap() : heap_(HeapCreate(HEAP_NO_SERIALIZE, 0, 0)) {
    if (heap_ == nullptr) raiseError(E_OUTOFMEMORY);
}

LoadHeap::~LoadHeap() { HeapDestroy(heap_); }

// The private heap joins the free blocks and gives their pages back as they are freed; compacting
// it joins what is left.
void LoadHeap::giveBackFreed() noexcept { HeapCompact(heap_, 0); }

}  // namespace profile::detail
