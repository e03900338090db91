// The registry's file: the text format of a .reg export ("Windows Registry Editor Version 5.00"),
// written in UTF-8. Sections name keys from their root, values follow as "name"="text", @= for the
// default value, dword: for a 32-bit number and hex(type): for anything else.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/native/standin.h"
#include "registry_tree.h"

namespace standin {
namespace {

// Turns a registry tree into export text and back, and moves that text between memory and disk.
// Loading opens the path, takes a stamp, checks the header line and only then parses into the
// tree; formatting walks the machine and user roots. Saving writes a temporary beside the target
// and renames it into place, so a reader finds either the old text or the new. The temporary's
// name holds only the process id, so threads of one process would share it: RegFileLock has to be
// held around a save. Failures end up in one shared text that keeps the first message until it is
// cleared.
constexpr char header[] = "Windows Registry Editor Version 5.00";
constexpr char oldHeader[] = "REGEDIT4";  // the older export format, read alike

// Works on UTF-8 bytes one at a time, which is sound because a backslash or quote byte cannot
// occur inside a multi-byte sequence. The text a\b becomes a\\b, and readQuoted undoes it.
std::string escaped(const std::u16string& text) {
    std::string out;
    for (char c : toUtf8(text)) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// Text that reads back as it was: one NUL at the end, none inside, no line breaks, no lone halves.
bool plainString(const RegValue& v) {
    // Two bytes is the smallest string, the terminator alone, which is written as "". Whatever is
    // refused here is written as hex, which keeps its type and exact bytes.
    if (v.type != REG_SZ || v.data.size() < 2 || v.data.size() % 2) return false;
    std::u16string units(v.data.size() / 2, u'\0');
    std::memcpy(units.data(), v.data.data(), v.data.size());
    if (units.back() != 0) return false;
    units.pop_back();
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        if (c < 0x20) return false;
        // A high surrogate must be followed by a low one, and the test after it asks the reverse,
        // since a lone half has no UTF-8 form that would read back the same.
        if (c >= 0xD800 && c < 0xDC00 && (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] >= 0xE000))
            return false;
        if (c >= 0xDC00 && c < 0xE000 && (i == 0 || units[i - 1] < 0xD800 || units[i - 1] >= 0xDC00)) return false;
    }
    return true;
}

std::string formatValue(const RegValue& v) {
    std::string line = v.name.empty() ? "@=" : "\"" + escaped(v.name) + "\"=";
    // Sixteen bytes fit the longest piece: "dword:" with eight digits takes 14 characters and
    // "hex(" with eight digits and "):" also takes 14, plus the NUL.
    char buffer[16];
    if (plainString(v)) {
        std::u16string units(v.data.size() / 2 - 1, u'\0');
        std::memcpy(units.data(), v.data.data(), units.size() * 2);
        return line + "\"" + escaped(units) + "\"";
    }
    // A REG_DWORD whose data is not four bytes long falls through to the hex form as hex(4):, so
    // its odd length survives. A proper one holding 255 gives dword:000000ff.
    if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD value;
        std::memcpy(&value, v.data.data(), 4);
        std::snprintf(buffer, sizeof buffer, "dword:%08x", static_cast<unsigned>(value));
        return line + buffer;
    }
    if (v.type == REG_BINARY) line += "hex:";
    else {
        std::snprintf(buffer, sizeof buffer, "hex(%x):", static_cast<unsigned>(v.type));
        line += buffer;
    }
    for (std::size_t i = 0; i < v.data.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, i ? ",%02x" : "%02x", v.data[i]);
        line += buffer;
    }
    return line;
}

// A key without values still gets its section line, or it would vanish on the next load; only a
// root is left out when it has no values. A volatile key is skipped together with everything below
// it.
void formatKey(const RegKey& key, const std::string& path, bool root, std::string& out) {
    if (!root || !key.values.empty()) {
        out += "[" + path + "]\r\n";
        for (const RegValue& v : key.values) out += formatValue(v) + "\r\n";
        out += "\r\n";
    }
    for (const RegKey* child : key.sortedChildren())
        if (!child->isVolatile) formatKey(*child, path + "\\" + toUtf8(child->name), false, out);
}

// ---- reading ----

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Lines as the format has them: a hex list may go on over lines ending in a backslash.
std::vector<std::string> logicalLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    bool continuing = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        current = continuing ? current + line : line;
        // Only a comma followed by a backslash continues a line, so a section or string that
        // merely ends in a backslash does not swallow the next one. The backslash goes and the
        // comma stays: "hex:01,\" followed by "  02" joins to "hex:01,02", the indent having been
        // trimmed.
        continuing = current.size() >= 2 && current.compare(current.size() - 2, 2, ",\\") == 0;
        if (continuing) current.pop_back();
        else lines.push_back(std::move(current)), current.clear();
    }
    // Text that ends in the middle of a continuation still yields what was gathered so far.
    if (!current.empty()) lines.push_back(current);
    return lines;
}

// Reads a quoted string at line[pos] (just past the opening quote), undoing \\ and \".
bool readQuoted(const std::string& line, std::size_t& pos, std::string& out) {
    // On success pos is left just past the closing quote, where readValueLine goes on to look for
    // the equals sign. A backslash takes whatever character follows it literally; false means the
    // closing quote never came.
    for (; pos < line.size(); ++pos) {
        if (line[pos] == '\\' && pos + 1 < line.size()) out += line[++pos];
        else if (line[pos] == '"') return ++pos, true;
        else out += line[pos];
    }
    return false;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// high holds a first digit waiting for its partner, or -1. A separator or the end of the text
// completes a lone digit as a byte of its own, so "1,02" gives 01 02. An empty list is valid and
// gives no bytes. On false, bytes may already hold part of the list, so the caller has to discard
// it.
bool readHexBytes(const std::string& text, std::vector<BYTE>& bytes) {
    int high = -1;
    for (char c : text) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (high >= 0) bytes.push_back(static_cast<BYTE>(high)), high = -1;
            continue;
        }
        const int d = hexDigit(c);
        if (d < 0) return false;
        if (high < 0) high = d;
        else bytes.push_back(static_cast<BYTE>(high << 4 | d)), high = -1;
    }
    if (high >= 0) bytes.push_back(static_cast<BYTE>(high));
    return true;
}

// The value's data after "=": a string, dword:, hex: or hex(type):; false when malformed.
bool readData(const std::string& text, DWORD& type, std::vector<BYTE>& data) {
    if (!text.empty() && text[0] == '"') {
        std::size_t pos = 1;
        std::string value;
        if (!readQuoted(text, pos, value)) return false;
        std::u16string units = fromUtf8(value);
        // The stored data includes the terminator that plainString demands when writing: "ab"
        // becomes three units, six bytes.
        units += u'\0';
        type = REG_SZ;
        data.resize(units.size() * 2);
        std::memcpy(data.data(), units.data(), data.size());
        return true;
    }
    if (text.rfind("dword:", 0) == 0) {
        DWORD value = 0;
        const std::string digits = text.substr(6);
        // Eight digits fill the 32 bits exactly; a ninth would shift the first one out. Fewer are
        // accepted: 1f gives 1, then 1 * 16 + 15 = 31.
        if (digits.empty() || digits.size() > 8) return false;
        for (char c : digits) {
            if (hexDigit(c) < 0) return false;
            value = value << 4 | static_cast<DWORD>(hexDigit(c));
        }
        type = REG_DWORD;
        data.resize(4);
        std::memcpy(data.data(), &value, 4);
        return true;
    }
    std::size_t colon = text.find(':');
    if (text.rfind("hex", 0) != 0 || colon == std::string::npos) return false;
    type = REG_BINARY;
    if (colon > 3) {
        // hex(N): with the type in hexadecimal
        if (text[3] != '(' || text[colon - 1] != ')') return false;
        // For "hex(2):" the colon is at 6, so one character is taken from position 4. The bracket
        // tests above need two different characters before the colon, which puts it at 5 or later
        // and keeps colon - 5 from wrapping below zero.
        type = static_cast<DWORD>(std::strtoul(text.substr(4, colon - 5).c_str(), nullptr, 16));
    }
    return readHexBytes(text.substr(colon + 1), data);
}

// The key a section names, created as needed; null for a root the registry does not hold.
RegKey* sectionKey(RegTree& tree, const std::string& path, bool create, RegKey** parentOut = nullptr) {
    std::vector<std::u16string> parts;
    if (!splitPath(fromUtf8(path), parts) || parts.empty()) return nullptr;
    // Root names compare without regard to case, in the long or the short form.
    const std::u16string root = foldCase(parts.front());
    parts.erase(parts.begin());
    RegKey* key;
    if (root == u"hkey_local_machine" || root == u"hklm") key = tree.machine.get();
    else if (root == u"hkey_current_user" || root == u"hkcu") key = tree.user.get();
    else if (root == u"hkey_classes_root" || root == u"hkcr") {
        // The classes root is no tree of its own but a view of SOFTWARE\Classes under the machine
        // root, so keys read through it are written back under HKEY_LOCAL_MACHINE.
        key = tree.machine.get();
        parts.insert(parts.begin(), {u"SOFTWARE", u"Classes"});
    } else return nullptr;
    for (const std::u16string& part : parts) {
        if (parentOut) *parentOut = key;
        // Children are looked up by folded name, but a new key keeps the spelling of the section
        // that first created it.
        RegKey* next = key->child(foldCase(part));
        if (!next && !create) return nullptr;
        key = next ? next : key->addChild(part);
    }
    return key;
}

void removeSection(RegTree& tree, const std::string& path) {
    RegKey* parent = nullptr;
    RegKey* key = sectionKey(tree, path, false, &parent);
    // A path that names only the machine or user root never enters the loop in sectionKey, so
    // parent stays null and the root itself cannot be removed.
    if (key && parent) parent->children.erase(foldCase(key->name));
}

// The line must not be empty and must start with a quote or @; parseRegFile checks both. With @
// the name stays empty, which is how the default value is stored.
void readValueLine(RegKey& key, const std::string& line) {
    std::string name;
    std::size_t pos;
    if (line[0] == '@') pos = 1;
    else {
        pos = 1;
        if (!readQuoted(line, pos, name)) return;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') return;
    const std::string data = trimmed(line.substr(pos + 1));
    const std::u16string wideName = fromUtf8(name);
    // A bare dash deletes the value, the counterpart of a section that starts with [-.
    if (data == "-") {
        key.removeValue(foldCase(wideName));
        return;
    }
    DWORD type;
    std::vector<BYTE> bytes;
    // Malformed data leaves a value already held under this name as it was.
    if (readData(data, type, bytes)) key.setValue(wideName, type, std::move(bytes));
}

// Brings both export encodings to UTF-8: a file that starts with FF FE is taken as UTF-16 in
// little-endian order, and a UTF-8 byte order mark is dropped. The units are copied straight into
// memory, so this relies on a little-endian host. An odd last byte is ignored: FF FE 41 00 42
// gives just "A".
std::string asUtf8(const std::string& bytes) {
    if (bytes.size() >= 2 && static_cast<BYTE>(bytes[0]) == 0xFF && static_cast<BYTE>(bytes[1]) == 0xFE) {
        std::u16string units((bytes.size() - 2) / 2, u'\0');
        std::memcpy(units.data(), bytes.data() + 2, units.size() * 2);
        return toUtf8(units);
    }
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return bytes.substr(3);
    return bytes;
}

}  // namespace

std::string formatRegFile(const RegTree& tree) {
    std::string out = std::string(header) + "\r\n\r\n";
    formatKey(*tree.machine, "HKEY_LOCAL_MACHINE", true, out);
    formatKey(*tree.user, "HKEY_CURRENT_USER", true, out);
    return out;
}

// Lines it cannot read are passed over: a damaged file loses those entries, never the rest.
void parseRegFile(const std::string& bytes, RegTree& tree) {
    // Null means no usable section is open, and value lines are then dropped. That also disposes
    // of the header line. Each unreadable section resets it, or its values would land in the key
    // before it.
    RegKey* current = nullptr;
    for (const std::string& line : logicalLines(asUtf8(bytes))) {
        if (line.empty() || line[0] == ';') continue;
        // no name can hold a NUL: a section line with one names no key the registry calls can reach
        const bool damaged = line.find('\0') != std::string::npos;
        if (line[0] == '[' && damaged) {
            current = nullptr;
            continue;
        }
        if (damaged) continue;
        if (line[0] == '[') {
            // The last bracket closes the section, because a key name may itself contain one.
            const std::size_t close = line.rfind(']');
            if (close == std::string::npos) {
                current = nullptr;
                continue;
            }
            if (line.size() > 1 && line[1] == '-') {
                // For [-HKLM\A] the closing bracket is at 8, so six characters are taken from
                // position 2: HKLM\A.
                removeSection(tree, line.substr(2, close - 2));
                current = nullptr;
            } else {
                current = sectionKey(tree, line.substr(1, close - 1), true);
            }
            continue;
        }
        if (current && (line[0] == '"' || line[0] == '@')) readValueLine(*current, line);
    }
}

// ---- the file ----

namespace {

// The first failure since the error was last cleared; "" while there is none.
struct FileError {
    std::mutex mutex;
    std::string text;
};
FileError& fileError() {
    static FileError* e = new FileError;  // never destroyed: a key may be closed while the process exits
    return *e;
}

void setFileError(std::string text) {
    FileError& e = fileError();
    std::lock_guard<std::mutex> lock(e.mutex);
    // Later failures are often consequences of the first, so they do not replace it.
    if (e.text.empty()) e.text = std::move(text);
}

// Returns false every time, so a caller can record the reason and give up in one statement.
bool failed(const std::string& doing, const std::string& path, const std::string& reason) {
    setFileError("cannot " + doing + " the registry file " + path + ": " + reason);
    return false;
}

// Set through test_hooks to end the process between writing the temporary and renaming it, which
// leaves the disk as a writer killed at that moment would.
std::atomic<bool> exitBeforeRename{false};

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a path names: the end of its chain of symbolic links, or the path itself.
bool targetOf(const std::string& path, std::string& target) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status;
        if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
        std::string link(PATH_MAX, '\0');
        const ssize_t got = readlink(target.c_str(), link.data(), link.size());
        if (got <= 0) return failed("write", path, std::strerror(got < 0 ? errno : ENOENT));
        link.resize(static_cast<std::size_t>(got));
        // A relative link is read from the folder that holds it: /a/reg pointing to b/c leads to
        // /a/b/c.
        target = link[0] == '/' ? link : folderOf(target) + link;
    }
    return failed("write", path, std::strerror(ELOOP));
}

FileStamp stampOf(const struct stat& status) {
    FileStamp stamp;
    stamp.known = stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = static_cast<unsigned long long>(status.st_size);
    stamp.modified = status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
    stamp.changed = status.st_ctim.tv_sec * 1000000000LL + status.st_ctim.tv_nsec;
    return stamp;
}

// A file known to be absent, which differs from a stamp that is not known because stat failed for
// another reason.
FileStamp noFile() {
    FileStamp stamp;
    stamp.known = true;
    return stamp;
}

// Empty text, or text whose first line that is not blank is an export's header.
bool isRegistryText(const std::string& text) {
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return true;
    const std::size_t end = text.find('\n', start);
    const std::string first = trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    return first == header || first == oldHeader;
}

bool writeAll(int descriptor, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(descriptor, text.data() + done, text.size() - done);
        // write may take only part of the text or be interrupted by a signal, so the loop goes on
        // from done. A result of zero counts as failure, or the loop might never end.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Only writers make temporary files, and only under the lock: one whose process has ended is left
// over from a writer that was killed before its rename.
void removeStaleTemporaries(const std::string& target) {
    const std::string folder = folderOf(target);
    const std::string prefix = target.substr(folder.size()) + ".tmp.";
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.empty() ? "." : folder.c_str()), &closedir);
    if (!listing) return;
    while (const dirent* entry = readdir(listing.get())) {
        const std::string name = entry->d_name;
        // At most nine digits are accepted, so the number is at most 999999999 and fits both the
        // conversion and a 32-bit pid_t.
        if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 || name.compare(0, prefix.size(), prefix))
            continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t writer = static_cast<pid_t>(std::stol(digits));
        // Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH proves it
        // gone; EPERM means it runs under another user, so its file is kept.
        if (writer == getpid() || kill(writer, 0) == 0 || errno != ESRCH) continue;
        unlink((folder + name).c_str());
    }
}

// As the platform treats a hive it cannot write: the mode bits decide, for root too.
bool writable(const std::string& target, const struct stat& status) {
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && access(target.c_str(), W_OK) == 0;
}

void flushFolder(const std::string& target) {
    const std::string folder = folderOf(target);
    const UniqueFile descriptor(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The rename is an entry in the folder, so the folder needs its own flush to survive a power
    // loss. A failure is ignored, as the new file is already in place.
    if (descriptor) fsync(descriptor.get());
}

}  // namespace

void clearRegFileError() {
    FileError& e = fileError();
    std::lock_guard<std::mutex> lock(e.mutex);
    e.text.clear();
}

bool FileStamp::operator==(const FileStamp& other) const noexcept {
    // A stamp that is not known equals nothing, not even itself, so a comparison cannot take an
    // unreadable file for an unchanged one.
    return known && other.known && exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && modified == other.modified && changed == other.changed;
}

FileStamp stampOf(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0) return stampOf(status);
    return errno == ENOENT ? noFile() : FileStamp{};
}

bool loadRegFile(const std::string& path, RegTree& tree, FileStamp* stamp, std::string* bytesRead) {
    // Without waiting: a FIFO or a device is refused below, never read.
    const UniqueFile file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        if (errno != ENOENT) return failed("read", path, std::strerror(errno));
        // A missing file is an empty registry, not an error: the tree stays as it was passed in
        // and the stamp records the absence.
        if (stamp) *stamp = noFile();
        return true;
    }
    struct stat status;
    // The stamp comes from the open descriptor and from before the reading, so it describes the
    // file actually read even if the path is replaced meanwhile. A later write changes size or
    // times and so shows up as a different stamp.
    if (fstat(file.get(), &status) != 0) return failed("read", path, std::strerror(errno));
    if (S_ISDIR(status.st_mode)) return failed("read", path, "it is a folder");
    if (!S_ISREG(status.st_mode)) return failed("read", path, "it is not a regular file");
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failed("read", path, std::strerror(errno));
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    // Converted before the header check so that a UTF-16 export is recognised; bytesRead receives
    // the bytes as they were on disk. The tree is untouched until this check has passed.
    const std::string text = asUtf8(bytes);
    if (!isRegistryText(text))
        return failed("read", path,
                      std::string("it is not a registry file (its first line is not \"") + header + "\")");
    parseRegFile(text, tree);
    if (stamp) *stamp = stampOf(status);
    if (bytesRead) *bytesRead = std::move(bytes);
    return true;
}

bool RegFileLock::acquire(const std::string& path) {
    std::string target;
    if (!targetOf(path, target)) return false;
    // The lock lives in a file of its own because a save puts a new inode under the target's name:
    // a lock on the old inode would not hold off a writer that opens the new one. Resolving links
    // first makes all paths to one target share one lock.
    const std::string lockFile = target + ".lock";
    lock_.reset(open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    // flock needs no write access, so a read-only descriptor serves as well.
    if (!lock_ && errno == EACCES) lock_.reset(open(lockFile.c_str(), O_RDONLY | O_CLOEXEC));  // another's lock file
    if (!lock_) return failed("write", path, std::strerror(errno));
    // Waits until the current holder lets go; a signal merely restarts the wait.
    while (flock(lock_.get(), LOCK_EX) != 0)
        if (errno != EINTR) return failed("write", path, std::strerror(errno));
    return true;
}

bool saveRegFile(const std::string& path, const std::string& text) {
    std::string target;
    if (!targetOf(path, target)) return false;
    removeStaleTemporaries(target);
    struct stat existing;
    const bool exists = stat(target.c_str(), &existing) == 0;
    if (exists && !writable(target, existing)) return failed("write", path, std::strerror(EACCES));
    // Placed in the target's own folder because rename works only within one file system.
    const std::string temporary = target + ".tmp." + std::to_string(getpid());
    UniqueFile out(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out) return failed("write", path, std::strerror(errno));
    // The old file's mode is copied because the new inode would otherwise get its mode from the
    // umask. The fsync has to come before the rename, or a crash could leave the target's name on
    // data that never reached the disk.
    bool written = (!exists || fchmod(out.get(), existing.st_mode & 07777) == 0) && writeAll(out.get(), text) &&
                   fsync(out.get()) == 0;
    int error = errno;
    // detach gives up the descriptor so that it is not closed a second time. A failed close counts
    // as a failed write, but an earlier error keeps precedence.
    if (close(out.detach()) != 0 && written) written = false, error = errno;
    if (!written) {
        unlink(temporary.c_str());
        return failed("write", path, std::strerror(error));
    }
    if (exitBeforeRename.load()) _exit(test_hooks::exitedBeforeRenameStatus);
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
        unlink(temporary.c_str());
        return failed("write", path, std::strerror(error));
    }
    flushFolder(target);
    return true;
}

}  // namespace standin

namespace test_hooks {
void exitBeforeRegistryRename(bool exit) { standin::exitBeforeRename.store(exit); }
}  // namespace test_hooks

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
