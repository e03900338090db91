// The stand-in's registry file (STANDIN_REGISTRY) on any bytes: reading it never fails a registry
// call, every key it yields can be opened, and what the registry then saves reads back as the same
// keys and values. A file that is not a registry file is reported and never written over; a write
// keeps the file's own bytes before what it adds (a new key goes at the end), or is refused and
// leaves the file as it was, the failure naming the line.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "check.h"
#include "platform/native/standin.h"
#include "platform/test_hooks.h"
#include "registry_snapshot.h"
#include "support/files.h"

namespace {

TempFolder& folder() {
    static TempFolder instance;
    return instance;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("STANDIN_REGISTRY", folder().pathOf("registry.reg").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file = folder().pathOf("registry.reg");
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    writeFile(file, bytes);
    test_hooks::reloadRegistry();
    fuzz::snapshot();  // every key read from the file can be enumerated and opened
    const bool unreadable = *StandinRegistryFileError() != '\0';

    // A write makes the registry save itself; a new process would read what it saved.
    HKEY probe = nullptr;
    const LSTATUS created = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\FuzzProbe", 0, nullptr, 0, KEY_ALL_ACCESS,
                                            nullptr, &probe, nullptr);
    if (created == ERROR_SUCCESS) RegCloseKey(probe);
    if (unreadable) {
        // the registry is held in memory only; the file stays as it was
        FUZZ_CHECK(created == ERROR_SUCCESS, "creating a key in memory gave %ld", static_cast<long>(created));
        FUZZ_CHECK(readFile(file) == bytes, "a file that is not a registry file was written over");
        return 0;
    }
    if (created != ERROR_SUCCESS) {
        const std::string error = StandinRegistryFileError();
        FUZZ_CHECK(created == ERROR_ACCESS_DENIED && error.find(": line ") != std::string::npos,
                   "creating a key gave %ld (%s)", static_cast<long>(created), error.c_str());
        FUZZ_CHECK(readFile(file) == bytes, "a refused write changed the file");
        return 0;
    }
    // A file in UTF-8 with a header keeps its bytes; one without is an empty registry written anew.
    const bool headed = bytes.find("Windows Registry Editor Version 5.00") != std::string::npos ||
                        bytes.find("REGEDIT4") != std::string::npos;
    if (headed && bytes.rfind("\xFF\xFE", 0) != 0)
        FUZZ_CHECK(readFile(file).compare(0, bytes.size(), bytes) == 0, "a write did not keep the file's own bytes");
    const std::string saved = fuzz::snapshot();
    test_hooks::reloadRegistry();
    const std::string readBack = fuzz::snapshot();
    FUZZ_CHECK(readBack == saved, "the saved registry reads back otherwise:\nsaved:\n%s\nread back:\n%s", saved.c_str(),
               readBack.c_str());
    return 0;
}
