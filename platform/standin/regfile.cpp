// The registry's file: read and written whole through locked_file, its text in regfile_text, and
// the first failure kept for StandinRegistryFileError. A file in UTF-16 (it begins with FF FE) is
// written back in UTF-16, one in UTF-8 with its byte order mark if it had one.
#include "regfile.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/native/standin.h"

namespace standin {
namespace {

constexpr char utf8Mark[] = "\xEF\xBB\xBF";

// The first failure since the error was last cleared; "" while there is none.
struct FileError {
    std::mutex mutex;
    std::string text;
};
FileError& fileError() {
    static FileError* e = new FileError;  // never destroyed: a key may be closed while the process exits
    return *e;
}

bool failed(const std::string& doing, const std::string& path, const std::string& reason) {
    FileError& e = fileError();
    std::lock_guard<std::mutex> lock(e.mutex);
    if (e.text.empty()) e.text = "cannot " + doing + " the registry file " + path + ": " + reason;
    return false;
}

// The number of the line that text before it ends in.
std::size_t lineAfter(const std::string& before) {
    return 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
}

// The file's text in UTF-8. UTF-16 that would not come back the same from UTF-8 (half a
// character, an odd last byte) is read as well as it can be, and the document refuses writes.
std::string decoded(const std::string& bytes, RegDocument& document) {
    if (bytes.rfind(utf8Mark, 0) == 0) {
        document.encoding = RegDocument::Encoding::Utf8WithMark;
        return bytes.substr(3);
    }
    if (bytes.size() < 2 || static_cast<BYTE>(bytes[0]) != 0xFF || static_cast<BYTE>(bytes[1]) != 0xFE) return bytes;
    document.encoding = RegDocument::Encoding::Utf16;
    std::u16string units((bytes.size() - 2) / 2, u'\0');
    std::memcpy(units.data(), bytes.data() + 2, units.size() * 2);
    std::string text = toUtf8(units);
    const std::u16string back = fromUtf8(text);
    if (back == units && bytes.size() % 2 == 0) return text;
    std::size_t same = 0;
    while (same < units.size() && same < back.size() && units[same] == back[same]) ++same;
    const std::size_t line = lineAfter(toUtf8(units.substr(0, same)));
    document.refusal = "line " + std::to_string(line) +
                       (same == units.size() ? " ends in half a UTF-16 character" : " is not valid UTF-16") +
                       ", which a rewrite would not keep";
    return text;
}

std::string encoded(const std::string& text, const RegDocument& document) {
    switch (document.encoding) {
    case RegDocument::Encoding::Utf8: return text;
    case RegDocument::Encoding::Utf8WithMark: return utf8Mark + text;
    case RegDocument::Encoding::Utf16: break;
    }
    const std::u16string units = fromUtf8(text);
    std::string bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(units.data()), units.size() * 2);
    return bytes;
}

}  // namespace

void clearRegFileError() {
    FileError& e = fileError();
    std::lock_guard<std::mutex> lock(e.mutex);
    e.text.clear();
}

bool loadRegFile(const std::string& path, RegTree& tree, RegDocument& document, FileStamp& stamp) {
    std::string bytes, reason;
    if (!readWholeFile(path, bytes, stamp, reason)) return failed("read", path, reason);
    RegDocument read;
    std::string text = decoded(bytes, read);
    if (!isRegistryText(text))
        return failed("read", path,
                      std::string("it is not a registry file (its first line is not \"") + kRegFileHeader + "\")");
    parseRegFile(std::move(text), tree, &read);
    document = std::move(read);
    return true;
}

bool RegFileLock::acquire(const std::string& path) {
    std::string target, reason;
    if (!linkTarget(path, target, reason)) return failed("write", path, reason);
    return lock_.acquire(target, reason) || failed("write", path, reason);
}

bool saveRegFile(const std::string& path, const std::string& text, const RegDocument& document) {
    if (!document.refusal.empty()) return failed("write", path, document.refusal);
    std::string target, reason;
    if (!linkTarget(path, target, reason) || !replaceFile(target, encoded(text, document), reason))
        return failed("write", path, reason);
    return true;
}

}  // namespace standin

extern "C" const char* StandinRegistryFileError() {
    // Any registry call loads the registry; opening the machine's root is one that changes nothing.
    UniqueRegKey machine;
    // The result is ignored, since only the loading matters. It must come before the lock: a
    // failing load records its message through setFileError, which takes the same non-recursive
    // mutex.
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_QUERY_VALUE, machine.put());
    standin::FileError& e = standin::fileError();
    std::lock_guard<std::mutex> lock(e.mutex);
    return e.text.c_str();
}
