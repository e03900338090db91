// The registry routines: handles onto the tree in memory, HKEY_CLASSES_ROOT as a view of the
// per-user and machine classes, and the .reg file behind it when STANDIN_REGISTRY names one: key
// opens read in the file's newer versions, changes of what it holds are made under its lock to its
// latest version, and volatile keys stay in memory. Changes made between
// StandinBeginRegistryChanges and StandinEndRegistryChanges reach the file together, in one write.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/native/standin.h"
#include "regfile.h"

using standin::FileStamp;
using standin::RegKey;
using standin::RegTree;
using standin::RegValue;
using KeyPtr = std::shared_ptr<RegKey>;
using Path = std::vector<std::u16string>;

namespace {

constexpr REGSAM allAccess = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;

// Generic and maximum rights map onto the key rights, as the platform maps them.
REGSAM effectiveAccess(REGSAM access) noexcept {
    REGSAM effective = access & allAccess;
    if (access & (MAXIMUM_ALLOWED | GENERIC_ALL)) effective |= allAccess;
    if (access & (GENERIC_READ | GENERIC_EXECUTE)) effective |= KEY_READ & allAccess;
    if (access & GENERIC_WRITE) effective |= KEY_WRITE & allAccess;
    return effective;
}
bool writes(REGSAM effective) noexcept { return (effective & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0; }

struct Handle {
    KeyPtr key;
    REGSAM access = allAccess;
    bool classes = false;  // reached through HKEY_CLASSES_ROOT: subkeys resolve through the view
    Path classesPath;      // the path below the classes roots
};

// Changes gathered for one write of the file: its lock is held from the first begin to the last
// end, so no other writer comes between, and the file is written once at the end.
struct Batch {
    unsigned depth = 0;
    std::unique_ptr<standin::RegFileLock> lock;  // null: no file, or no batch
    bool changed = false;                        // a change was made since the lock was taken
};

struct State {
    std::mutex mutex;
    std::unique_ptr<RegTree> tree;
    std::string file;  // empty: memory only
    FileStamp stamp;   // the version of the file the tree holds
    // The lines of that version, which a write keeps; null: read the file again before a write.
    std::unique_ptr<standin::RegDocument> document;
    Batch batch;
    std::unordered_map<ULONG_PTR, Handle> handles;
    ULONG_PTR nextHandle = 0x1000;
};

// Never destroyed: a key may still be closed while the process exits.
State& state() {
    static State* s = new State;
    return *s;
}

void ensureLoaded(State& s) {
    if (s.tree) return;
    auto tree = std::make_unique<RegTree>();
    auto document = std::make_unique<standin::RegDocument>();
    const char* variable = std::getenv("STANDIN_REGISTRY");
    std::string file = variable ? variable : "";
    standin::clearRegFileError();
    FileStamp stamp;
    // A file that cannot be read is never written over: the registry stays in memory.
    if (!file.empty() && !standin::loadRegFile(file, *tree, *document, stamp)) {
        file.clear();
        tree = std::make_unique<RegTree>();
    }
    s.file = std::move(file);
    s.stamp = stamp;
    s.document = std::move(document);
    s.tree = std::move(tree);
}

// Brings the tree to the file's latest version when the file has changed since it was read (or
// its lines are not held): false when the file cannot be read.
bool takeLatest(State& s) {
    if (s.document && standin::stampOf(s.file) == s.stamp) return true;
    s.stamp = FileStamp{};  // unknown until the tree holds the new version
    RegTree latest;
    auto document = std::make_unique<standin::RegDocument>();
    FileStamp stamp;
    if (!standin::loadRegFile(s.file, latest, *document, stamp)) return false;
    standin::reconcile(*s.tree, latest);
    s.stamp = stamp;
    s.document = std::move(document);
    return true;
}

// Takes in what other processes wrote to the file since it was last read, when it has changed:
// a key opened sees the registry as it is now, as on the platform. Not while this process holds
// the file's lock: nobody else writes it then, and the tree holds changes the file has yet to get.
void refresh(State& s) {
    ensureLoaded(s);
    if (s.file.empty() || s.batch.lock || standin::stampOf(s.file) == s.stamp) return;
    takeLatest(s);
}

// Writes the tree back to the file (under its lock), when that changes the file's text. When the
// file cannot take it, memory goes back to the file's version and the change is refused. The
// version held is unknown meanwhile: when an exception leaves on the way, the tree holds what the
// file does not, and the next key open reads the file again.
LSTATUS writeBack(State& s) {
    const FileStamp held = s.stamp;
    s.stamp = FileStamp{};
    const std::string after = standin::formatRegFile(*s.tree, *s.document);
    if (after == s.document->text) {  // a change that leaves the file as it was
        s.stamp = held;
        return ERROR_SUCCESS;
    }
    if (!standin::saveRegFile(s.file, after, *s.document)) {
        RegTree unchanged;
        standin::parseRegFile(s.document->text, unchanged);
        standin::reconcile(*s.tree, unchanged);
        s.stamp = held;
        return ERROR_ACCESS_DENIED;
    }
    s.stamp = standin::stampOf(s.file);
    s.document.reset();  // read again before the next write
    return ERROR_SUCCESS;
}

// A change of what the file holds: made under the file's lock to its latest version and written
// back whole, so that no other process's change is lost; within a batch, made in memory and
// written at its end. apply() makes the change in memory.
template <class Apply>
LSTATUS changeFile(State& s, Apply&& apply) {
    if (s.batch.lock) {
        const std::uint64_t generation = standin::registryGeneration();
        const LSTATUS status = apply();
        s.batch.changed |= standin::registryGeneration() != generation;
        return status;
    }
    standin::RegFileLock lock;
    if (!lock.acquire(s.file) || !takeLatest(s)) return ERROR_ACCESS_DENIED;
    const FileStamp held = s.stamp;
    s.stamp = FileStamp{};  // unknown while the tree may hold what the file does not (as in writeBack)
    const std::uint64_t before = standin::registryGeneration();
    const LSTATUS status = apply();
    s.stamp = held;
    if (status != ERROR_SUCCESS || standin::registryGeneration() == before) return status;
    return writeBack(s);
}

// Counts the batch only once it is begun: a begin that fails, or that an exception leaves, has
// no end.
LSTATUS beginChanges(State& s) {
    ensureLoaded(s);
    if (s.batch.depth == 0 && !s.file.empty()) {
        auto lock = std::make_unique<standin::RegFileLock>();
        if (!lock->acquire(s.file) || !takeLatest(s)) return ERROR_ACCESS_DENIED;
        s.batch.lock = std::move(lock);
        s.batch.changed = false;
    }
    ++s.batch.depth;
    return ERROR_SUCCESS;
}

// The last end writes the batch's changes and lets the lock go, however the write ends.
LSTATUS endChanges(State& s) {
    if (s.batch.depth == 0) return ERROR_INVALID_PARAMETER;  // no begin to end
    if (--s.batch.depth > 0 || !s.batch.lock) return ERROR_SUCCESS;
    const std::unique_ptr<standin::RegFileLock> lock = std::move(s.batch.lock);
    if (!s.batch.changed) return ERROR_SUCCESS;
    return writeBack(s);
}

// A change in memory alone when it touches only volatile keys (or there is no file).
template <class Apply>
LSTATUS change(State& s, bool memoryOnly, Apply&& apply) {
    if (memoryOnly || s.file.empty()) return apply();
    return changeFile(s, std::forward<Apply>(apply));
}

KeyPtr walk(KeyPtr from, const Path& parts) {
    for (const std::u16string& part : parts) {
        if (!from) return nullptr;
        auto it = from->children.find(standin::foldCase(part));
        from = it == from->children.end() ? nullptr : it->second;
    }
    return from;
}

KeyPtr childOf(const KeyPtr& key, const std::u16string& name) {
    auto it = key->children.find(standin::foldCase(name));
    return it == key->children.end() ? nullptr : it->second;
}

// The key at parts below from, made with the keys missing on the way (volatile ones when asked);
// a stable key cannot go below a volatile one, as on the platform.
LSTATUS walkCreating(KeyPtr from, const Path& parts, bool makeVolatile, KeyPtr& target, bool& created) {
    created = false;
    std::size_t existing = 0;
    for (; existing < parts.size(); ++existing) {
        KeyPtr next = childOf(from, parts[existing]);
        if (!next) break;
        from = std::move(next);
    }
    if (existing < parts.size() && from->isVolatile && !makeVolatile) return ERROR_CHILD_MUST_BE_VOLATILE;
    for (std::size_t i = existing; i < parts.size(); ++i) {
        from->addChild(parts[i], makeVolatile);
        from = childOf(from, parts[i]);
        created = true;
    }
    target = std::move(from);
    return ERROR_SUCCESS;
}

// Made at first use, where a failure to get memory is a registry call's to report: a library's
// static data that cannot be made ends the program before it starts.
const Path& userClassesPath() {
    static const Path path{u"Software", u"Classes"};
    return path;
}
const Path& machineClassesPath() {
    static const Path path{u"SOFTWARE", u"Classes"};
    return path;
}

KeyPtr userClasses(State& s) { return walk(s.tree->user, userClassesPath()); }
// Always there, as on the platform (a file can still remove it: it then comes back empty).
KeyPtr machineClasses(State& s) {
    KeyPtr classes;
    bool created;
    walkCreating(s.tree->machine, machineClassesPath(), false, classes, created);
    return classes;
}

Path joined(const Path& a, const Path& b) {
    Path all(a);
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// The key a handle names; the predefined roots are handles that always exist.
LSTATUS resolve(State& s, HKEY key, Handle& out) {
    ensureLoaded(s);
    if (key == HKEY_LOCAL_MACHINE) out = Handle{s.tree->machine, allAccess, false, {}};
    else if (key == HKEY_CURRENT_USER) out = Handle{s.tree->user, allAccess, false, {}};
    else if (key == HKEY_CLASSES_ROOT) out = Handle{machineClasses(s), allAccess, true, {}};
    else {
        auto it = s.handles.find(reinterpret_cast<ULONG_PTR>(key));
        if (it == s.handles.end()) return ERROR_INVALID_HANDLE;
        out = it->second;
    }
    return out.key->deleted ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

// Per-user classes come before the machine's, key by key.
KeyPtr findInClasses(State& s, const Path& path) {
    if (KeyPtr user = walk(userClasses(s), path)) return user;
    return walk(machineClasses(s), path);
}

KeyPtr find(State& s, const Handle& parent, const Path& parts, Path& classesPath) {
    if (!parent.classes) return walk(parent.key, parts);
    classesPath = joined(parent.classesPath, parts);
    return findInClasses(s, classesPath);
}

HKEY newHandle(State& s, Handle handle) {
    const ULONG_PTR id = s.nextHandle;
    s.nextHandle += 4;
    s.handles.emplace(id, std::move(handle));
    return reinterpret_cast<HKEY>(id);
}

// What a routine does with the key it is given: a write is refused while writes are.
enum class Use { Read, Write };
// Which registry it works on: as this process holds it, or (opening a key) the latest.
enum class View { AsHeld, Latest };

// The one way in for every routine on a key: a write is refused first (while the test refuses
// writes), then the registry is locked (and brought up to date for `View::Latest`), the handle
// resolved and its access checked for `needed`; body(state, handle) runs under the lock.
template <class Body>
LSTATUS onKey(HKEY key, Use use, View view, REGSAM needed, Body&& body) {
    if (use == Use::Write && standin::registryWritesRefused()) return ERROR_ACCESS_DENIED;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (view == View::Latest) refresh(s);
    Handle handle;
    if (LSTATUS status = resolve(s, key, handle)) return status;
    if ((handle.access & needed) != needed) return ERROR_ACCESS_DENIED;
    return body(s, handle);
}

bool isString(DWORD type) noexcept { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::u16string unitsOf(const std::vector<BYTE>& data) {
    std::u16string units(data.size() / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), data.data(), units.size() * 2);
    return units;
}

std::vector<BYTE> bytesOf(const std::u16string& units) {
    std::vector<BYTE> bytes(units.size() * 2);
    if (!bytes.empty()) std::memcpy(bytes.data(), units.data(), bytes.size());
    return bytes;
}

// Narrow text of string values in the ANSI code page, NULs included.
std::vector<BYTE> narrowData(const std::vector<BYTE>& wide) {
    const std::u16string units = unitsOf(wide);
    std::string narrow;
    std::size_t start = 0;
    while (start <= units.size()) {
        std::size_t end = units.find(u'\0', start);
        if (end == std::u16string::npos) end = units.size();
        narrow += standin::narrow(units.substr(start, end - start), CP_ACP);
        if (end < units.size()) narrow += '\0';
        start = end + 1;
    }
    return std::vector<BYTE>(narrow.begin(), narrow.end());
}

std::vector<BYTE> wideData(const BYTE* data, DWORD bytes) {
    std::string narrow(reinterpret_cast<const char*>(data), bytes);
    // The narrow routines store a string with its NUL even when the caller's count left it out.
    if (narrow.empty() || narrow.back() != '\0') narrow += '\0';
    std::u16string units;
    std::size_t start = 0;
    while (start < narrow.size()) {
        std::size_t end = narrow.find('\0', start);
        units += standin::widen(narrow.substr(start, end - start).c_str(), CP_ACP);
        units += u'\0';
        start = end + 1;
    }
    return bytesOf(units);
}

std::u16string wideName(LPCSTR name) { return name ? standin::widen(name, CP_ACP) : std::u16string(); }
std::u16string wideName(LPCWSTR name) { return name ? std::u16string(name) : std::u16string(); }

// Every routine's body: nothing it meets escapes as a C++ exception. The only ones its steps raise
// are failures to allocate (std::bad_alloc, and std::length_error for sizes no allocation can
// hold), which the platform answers with ERROR_OUTOFMEMORY.
template <class Body>
LSTATUS guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

// ---- the operations, in wide text ----

LSTATUS openKey(HKEY key, const std::u16string& subKey, REGSAM access, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const REGSAM effective = effectiveAccess(access);
    return onKey(key, writes(effective) ? Use::Write : Use::Read, View::Latest, 0, [&](State& s, const Handle& parent) {
        Path parts;
        if (!standin::splitPath(subKey, parts)) return ERROR_BAD_PATHNAME;
        Path classesPath;
        KeyPtr found = find(s, parent, parts, classesPath);
        if (!found) return ERROR_FILE_NOT_FOUND;
        *result = newHandle(s, Handle{found, effective, parent.classes, classesPath});
        return ERROR_SUCCESS;
    });
}

// A volatile key lives in this process's memory only: making one never touches the file.
LSTATUS createKey(HKEY key, const std::u16string& subKey, DWORD options, REGSAM access, PHKEY result,
                  LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    return onKey(key, Use::Write, View::Latest, 0, [&](State& s, const Handle& parent) -> LSTATUS {
        Path parts;
        if (!standin::splitPath(subKey, parts)) return ERROR_BAD_PATHNAME;
        const bool makeVolatile = (options & REG_OPTION_VOLATILE) != 0;
        bool created = false;
        KeyPtr target;
        Path classesPath;
        const LSTATUS status = change(s, makeVolatile, [&]() -> LSTATUS {
            if (parent.key->deleted) return ERROR_KEY_DELETED;
            if (!parent.classes) return walkCreating(parent.key, parts, makeVolatile, target, created);
            // Through HKEY_CLASSES_ROOT a key the user has is opened; a new one goes to the machine's.
            classesPath = joined(parent.classesPath, parts);
            target = walk(userClasses(s), classesPath);
            return target ? ERROR_SUCCESS : walkCreating(machineClasses(s), classesPath, makeVolatile, target, created);
        });
        if (status != ERROR_SUCCESS) return status;
        if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        *result = newHandle(s, Handle{target, effectiveAccess(access), parent.classes, classesPath});
        return ERROR_SUCCESS;
    });
}

LSTATUS setValue(HKEY key, const std::u16string& name, DWORD type, std::vector<BYTE> data) {
    return onKey(key, Use::Write, View::AsHeld, KEY_SET_VALUE, [&](State& s, const Handle& handle) {
        return change(s, handle.key->isVolatile, [&]() -> LSTATUS {
            if (handle.key->deleted) return ERROR_KEY_DELETED;  // by another process, seen just now
            handle.key->setValue(name, type, std::move(data));
            return ERROR_SUCCESS;
        });
    });
}

// Copies a value out of the tree, so that conversion and buffers are dealt with unlocked.
LSTATUS getValue(HKEY key, const std::u16string& name, DWORD& type, std::vector<BYTE>& data) {
    return onKey(key, Use::Read, View::AsHeld, KEY_QUERY_VALUE, [&](State&, const Handle& handle) {
        const RegValue* value = handle.key->value(standin::foldCase(name));
        if (!value) return ERROR_FILE_NOT_FOUND;
        type = value->type;
        data = value->data;
        return ERROR_SUCCESS;
    });
}

// Hands data to the caller's buffer as the platform does: a size query with no buffer, and
// ERROR_MORE_DATA with the size needed when the buffer is too small.
LSTATUS deliver(const std::vector<BYTE>& data, LPBYTE out, LPDWORD bytes) {
    if (!bytes) return ERROR_SUCCESS;
    const DWORD needed = static_cast<DWORD>(data.size());
    if (out && *bytes < needed) {
        *bytes = needed;
        return ERROR_MORE_DATA;
    }
    if (out && needed) std::memcpy(out, data.data(), needed);
    *bytes = needed;
    return ERROR_SUCCESS;
}

LSTATUS queryValue(HKEY key, const std::u16string& name, LPDWORD type, LPBYTE data, LPDWORD bytes, bool narrow) {
    if (data && !bytes) return ERROR_INVALID_PARAMETER;
    DWORD storedType = REG_NONE;
    std::vector<BYTE> stored;
    if (LSTATUS status = getValue(key, name, storedType, stored)) return status;
    if (type) *type = storedType;
    return deliver(narrow && isString(storedType) ? narrowData(stored) : stored, data, bytes);
}

LSTATUS deleteValue(HKEY key, const std::u16string& name) {
    return onKey(key, Use::Write, View::AsHeld, KEY_SET_VALUE, [&](State& s, const Handle& handle) {
        return change(s, handle.key->isVolatile, [&]() -> LSTATUS {
            if (handle.key->deleted) return ERROR_KEY_DELETED;
            return handle.key->removeValue(standin::foldCase(name)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        });
    });
}

bool isRoot(State& s, const RegKey* key) { return key == s.tree->machine.get() || key == s.tree->user.get(); }

LSTATUS deleteKey(HKEY key, const std::u16string* subKey) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    return onKey(key, Use::Write, View::AsHeld, 0, [&](State& s, const Handle& parent) -> LSTATUS {
        Path parts;
        if (!standin::splitPath(*subKey, parts)) return ERROR_BAD_PATHNAME;
        auto locate = [&] {
            Path classesPath;
            return parts.empty() ? parent.key : find(s, parent, parts, classesPath);
        };
        const KeyPtr target = locate();
        if (!target) return ERROR_FILE_NOT_FOUND;
        return change(s, target->isVolatile, [&]() -> LSTATUS {
            const KeyPtr current = locate();  // as the file now has it
            if (parent.key->deleted) return ERROR_KEY_DELETED;
            if (!current) return ERROR_FILE_NOT_FOUND;
            // A key with subkeys stays, as on the platform; so do the roots.
            if (!current->children.empty() || isRoot(s, current.get()) || !current->parent) return ERROR_ACCESS_DENIED;
            if (parent.classes && parts.empty() && parent.classesPath.empty()) return ERROR_ACCESS_DENIED;
            RegKey* owner = current->parent;
            owner->children.erase(standin::foldCase(current->name));
            owner->touch();
            standin::markDeleted(*current);
            return ERROR_SUCCESS;
        });
    });
}

// The subkey names a handle enumerates; through the classes view, the user's and the machine's.
LSTATUS subkeyNames(HKEY key, std::vector<std::pair<std::u16string, FILETIME>>& names) {
    return onKey(key, Use::Read, View::AsHeld, KEY_ENUMERATE_SUB_KEYS, [&](State& s, const Handle& handle) {
        std::map<std::u16string, std::pair<std::u16string, FILETIME>> merged;
        auto collect = [&](const KeyPtr& from) {
            if (!from) return;
            for (const RegKey* child : from->sortedChildren())
                merged.emplace(standin::foldCase(child->name), std::make_pair(child->name, child->lastWrite));
        };
        if (handle.classes) {
            collect(walk(userClasses(s), handle.classesPath));
            collect(walk(machineClasses(s), handle.classesPath));
        } else {
            collect(handle.key);
        }
        for (auto& entry : merged) names.push_back(std::move(entry.second));
        return ERROR_SUCCESS;
    });
}

template <class Char>
LSTATUS enumKey(HKEY key, DWORD index, Char* name, LPDWORD nameLength, Char* className, LPDWORD classLength,
                PFILETIME lastWrite) {
    if (!name || !nameLength) return ERROR_INVALID_PARAMETER;
    std::vector<std::pair<std::u16string, FILETIME>> names;
    if (LSTATUS status = subkeyNames(key, names)) return status;
    if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
    std::basic_string<Char> text;
    if constexpr (sizeof(Char) == 1) text = standin::narrow(names[index].first, CP_ACP);
    else text = names[index].first;
    if (*nameLength <= text.size()) return ERROR_MORE_DATA;
    std::copy(text.begin(), text.end(), name);
    name[text.size()] = 0;
    *nameLength = static_cast<DWORD>(text.size());
    if (className && classLength && *classLength > 0) className[0] = 0;
    if (classLength) *classLength = 0;
    if (lastWrite) *lastWrite = names[index].second;
    return ERROR_SUCCESS;
}

LSTATUS enumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD type, LPBYTE data, LPDWORD bytes) {
    std::u16string valueName;
    DWORD storedType = REG_NONE;
    std::vector<BYTE> stored;
    const LSTATUS found = onKey(key, Use::Read, View::AsHeld, KEY_QUERY_VALUE, [&](State&, const Handle& handle) {
        if (index >= handle.key->values.size()) return ERROR_NO_MORE_ITEMS;
        const RegValue& value = handle.key->values[index];
        valueName = value.name;
        storedType = value.type;
        stored = value.data;
        return ERROR_SUCCESS;
    });
    if (found != ERROR_SUCCESS) return found;
    const std::string text = standin::narrow(valueName, CP_ACP);
    const std::vector<BYTE> delivered = isString(storedType) ? narrowData(stored) : stored;
    if (*nameLength <= text.size()) return ERROR_MORE_DATA;
    if (data && *bytes < delivered.size()) {
        *bytes = static_cast<DWORD>(delivered.size());
        return ERROR_MORE_DATA;
    }
    std::memcpy(name, text.c_str(), text.size() + 1);
    *nameLength = static_cast<DWORD>(text.size());
    if (type) *type = storedType;
    return deliver(delivered, data, bytes);
}

}  // namespace

namespace standin {

bool readClassesDefault(const std::u16string& path, std::u16string& value) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    refresh(s);
    Path parts;
    if (!splitPath(path, parts) || parts.empty()) return false;
    KeyPtr key = findInClasses(s, parts);
    const RegValue* v = key ? key->value(std::u16string()) : nullptr;
    if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ)) return false;
    value = unitsOf(v->data);
    while (!value.empty() && value.back() == u'\0') value.pop_back();
    return true;
}

void reloadRegistry() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.handles.clear();
    s.tree.reset();
    s.document.reset();
    s.batch = Batch{};
    s.file.clear();
    s.stamp = FileStamp{};
}

}  // namespace standin

extern "C" {

LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD options, REGSAM access,
                               LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    return guarded([&] { return createKey(key, wideName(subKey), options, access, result, disposition); });
}
LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD options, REGSAM access,
                               LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    return guarded([&] { return createKey(key, wideName(subKey), options, access, result, disposition); });
}

LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
    return guarded([&] { return openKey(key, wideName(subKey), access, result); });
}
LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
    return guarded([&] { return openKey(key, wideName(subKey), access, result); });
}

LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD bytes) {
    if (!data && bytes) return ERROR_NOACCESS;
    return guarded([&] {
        std::vector<BYTE> stored = isString(type) ? wideData(data, bytes) : std::vector<BYTE>(data, data + bytes);
        return setValue(key, wideName(valueName), type, std::move(stored));
    });
}
LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD bytes) {
    if (!data && bytes) return ERROR_NOACCESS;
    return guarded([&] { return setValue(key, wideName(valueName), type, std::vector<BYTE>(data, data + bytes)); });
}

LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD bytes) {
    return guarded([&] { return queryValue(key, wideName(valueName), type, data, bytes, true); });
}
LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD bytes) {
    return guarded([&] { return queryValue(key, wideName(valueName), type, data, bytes, false); });
}

LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName) {
    return guarded([&] { return deleteValue(key, wideName(valueName)); });
}
LSTATUS WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    return guarded([&] { return deleteValue(key, wideName(valueName)); });
}

LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    return guarded([&] {
        const std::u16string name = wideName(subKey);
        return deleteKey(key, subKey ? &name : nullptr);
    });
}
LSTATUS WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    return guarded([&] {
        const std::u16string name = wideName(subKey);
        return deleteKey(key, subKey ? &name : nullptr);
    });
}

LSTATUS WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD, LPSTR className,
                             LPDWORD classLength, PFILETIME lastWrite) {
    return guarded([&] { return enumKey(key, index, name, nameLength, className, classLength, lastWrite); });
}
LSTATUS WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR className,
                             LPDWORD classLength, PFILETIME lastWrite) {
    return guarded([&] { return enumKey(key, index, name, nameLength, className, classLength, lastWrite); });
}

LSTATUS WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD, LPDWORD type, LPBYTE data,
                             LPDWORD bytes) {
    if (!name || !nameLength || (data && !bytes)) return ERROR_INVALID_PARAMETER;
    return guarded([&] { return enumValue(key, index, name, nameLength, type, data, bytes); });
}

LONG StandinBeginRegistryChanges() {
    return guarded([] {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        return beginChanges(s);
    });
}

LONG StandinEndRegistryChanges() {
    return guarded([] {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        return endChanges(s);
    });
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
    if (key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    return guarded([&] {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.handles.erase(reinterpret_cast<ULONG_PTR>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    });
}

}  // extern "C"
