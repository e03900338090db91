// The registry routines: handles onto the tree in memory, HKEY_CLASSES_ROOT as a view of the
// per-user and machine classes, and the .reg file behind it when STANDIN_REGISTRY names one.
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

#include "registry_tree.h"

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

struct State {
    std::mutex mutex;
    std::unique_ptr<RegTree> tree;
    std::string file;  // empty: memory only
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
    s.tree = std::make_unique<RegTree>();
    const char* file = std::getenv("STANDIN_REGISTRY");
    s.file = file ? file : "";
    // A file that cannot be read is never written over: the registry stays in memory.
    if (!s.file.empty() && !standin::loadRegFile(s.file, *s.tree)) s.file.clear();
}

void save(State& s) {
    if (!s.file.empty()) standin::saveRegFile(s.file, *s.tree);
}

KeyPtr walk(KeyPtr from, const Path& parts) {
    for (const std::u16string& part : parts) {
        if (!from) return nullptr;
        auto it = from->children.find(standin::foldCase(part));
        from = it == from->children.end() ? nullptr : it->second;
    }
    return from;
}

KeyPtr walkCreating(KeyPtr from, const Path& parts, bool& created) {
    created = false;
    for (const std::u16string& part : parts) {
        auto it = from->children.find(standin::foldCase(part));
        if (it != from->children.end()) {
            from = it->second;
            continue;
        }
        RegKey* added = from->addChild(part);
        from = from->children.find(standin::foldCase(added->name))->second;
        created = true;
    }
    return from;
}

const Path userClassesPath{u"Software", u"Classes"};
const Path machineClassesPath{u"SOFTWARE", u"Classes"};

KeyPtr userClasses(State& s) { return walk(s.tree->user, userClassesPath); }
KeyPtr machineClasses(State& s) {
    bool created;
    return walkCreating(s.tree->machine, machineClassesPath, created);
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

// The one way in for every routine on a key: a write is refused first (while the test refuses
// writes), then the registry is locked, the handle resolved and its access checked for `needed`;
// body(state, handle) runs under the lock.
template <class Body>
LSTATUS onKey(HKEY key, Use use, REGSAM needed, Body&& body) {
    if (use == Use::Write && standin::registryWritesRefused()) return ERROR_ACCESS_DENIED;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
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

// ---- the operations, in wide text ----

LSTATUS openKey(HKEY key, const std::u16string& subKey, REGSAM access, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const REGSAM effective = effectiveAccess(access);
    return onKey(key, writes(effective) ? Use::Write : Use::Read, 0, [&](State& s, const Handle& parent) {
        Path parts;
        if (!standin::splitPath(subKey, parts)) return ERROR_BAD_PATHNAME;
        Path classesPath;
        KeyPtr found = find(s, parent, parts, classesPath);
        if (!found) return ERROR_FILE_NOT_FOUND;
        *result = newHandle(s, Handle{found, effective, parent.classes, classesPath});
        return ERROR_SUCCESS;
    });
}

LSTATUS createKey(HKEY key, const std::u16string& subKey, REGSAM access, PHKEY result, LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    return onKey(key, Use::Write, 0, [&](State& s, const Handle& parent) {
        Path parts;
        if (!standin::splitPath(subKey, parts)) return ERROR_BAD_PATHNAME;
        bool created = false;
        KeyPtr target;
        Path classesPath;
        if (parent.classes) {
            // Through HKEY_CLASSES_ROOT a key the user has is opened; a new one goes to the machine's.
            classesPath = joined(parent.classesPath, parts);
            target = walk(userClasses(s), classesPath);
            if (!target) target = walkCreating(machineClasses(s), classesPath, created);
        } else {
            target = walkCreating(parent.key, parts, created);
        }
        if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        if (created) save(s);
        *result = newHandle(s, Handle{target, effectiveAccess(access), parent.classes, classesPath});
        return ERROR_SUCCESS;
    });
}

LSTATUS setValue(HKEY key, const std::u16string& name, DWORD type, std::vector<BYTE> data) {
    return onKey(key, Use::Write, KEY_SET_VALUE, [&](State& s, const Handle& handle) {
        handle.key->setValue(name, type, std::move(data));
        save(s);
        return ERROR_SUCCESS;
    });
}

// Copies a value out of the tree, so that conversion and buffers are dealt with unlocked.
LSTATUS getValue(HKEY key, const std::u16string& name, DWORD& type, std::vector<BYTE>& data) {
    return onKey(key, Use::Read, KEY_QUERY_VALUE, [&](State&, const Handle& handle) {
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
    return onKey(key, Use::Write, KEY_SET_VALUE, [&](State& s, const Handle& handle) {
        if (!handle.key->removeValue(standin::foldCase(name))) return ERROR_FILE_NOT_FOUND;
        save(s);
        return ERROR_SUCCESS;
    });
}

bool isRoot(State& s, const RegKey* key) { return key == s.tree->machine.get() || key == s.tree->user.get(); }

LSTATUS deleteKey(HKEY key, const std::u16string* subKey) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    return onKey(key, Use::Write, 0, [&](State& s, const Handle& parent) {
        Path parts;
        if (!standin::splitPath(*subKey, parts)) return ERROR_BAD_PATHNAME;
        Path classesPath;
        KeyPtr target = parts.empty() ? parent.key : find(s, parent, parts, classesPath);
        if (!target) return ERROR_FILE_NOT_FOUND;
        // A key with subkeys stays, as on the platform; so do the roots.
        if (!target->children.empty() || isRoot(s, target.get()) || !target->parent) return ERROR_ACCESS_DENIED;
        if (parent.classes && parts.empty() && parent.classesPath.empty()) return ERROR_ACCESS_DENIED;
        target->deleted = true;
        RegKey* owner = target->parent;
        owner->children.erase(standin::foldCase(target->name));
        owner->touch();
        target->parent = nullptr;
        save(s);
        return ERROR_SUCCESS;
    });
}

// The subkey names a handle enumerates; through the classes view, the user's and the machine's.
LSTATUS subkeyNames(HKEY key, std::vector<std::pair<std::u16string, FILETIME>>& names) {
    return onKey(key, Use::Read, KEY_ENUMERATE_SUB_KEYS, [&](State& s, const Handle& handle) {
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

}  // namespace

namespace standin {

bool readClassesDefault(const std::u16string& path, std::u16string& value) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureLoaded(s);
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
}

}  // namespace standin

extern "C" {

LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES,
                               PHKEY result, LPDWORD disposition) {
    return createKey(key, wideName(subKey), access, result, disposition);
}
LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES,
                               PHKEY result, LPDWORD disposition) {
    return createKey(key, wideName(subKey), access, result, disposition);
}

LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
    return openKey(key, wideName(subKey), access, result);
}
LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
    return openKey(key, wideName(subKey), access, result);
}

LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD bytes) {
    if (!data && bytes) return ERROR_NOACCESS;
    std::vector<BYTE> stored = isString(type) ? wideData(data, bytes) : std::vector<BYTE>(data, data + bytes);
    return setValue(key, wideName(valueName), type, std::move(stored));
}
LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD bytes) {
    if (!data && bytes) return ERROR_NOACCESS;
    return setValue(key, wideName(valueName), type, std::vector<BYTE>(data, data + bytes));
}

LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD bytes) {
    return queryValue(key, wideName(valueName), type, data, bytes, true);
}
LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD bytes) {
    return queryValue(key, wideName(valueName), type, data, bytes, false);
}

LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName) { return deleteValue(key, wideName(valueName)); }
LSTATUS WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName) { return deleteValue(key, wideName(valueName)); }

LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    const std::u16string name = wideName(subKey);
    return deleteKey(key, subKey ? &name : nullptr);
}
LSTATUS WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    const std::u16string name = wideName(subKey);
    return deleteKey(key, subKey ? &name : nullptr);
}

LSTATUS WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD, LPSTR className,
                             LPDWORD classLength, PFILETIME lastWrite) {
    return enumKey(key, index, name, nameLength, className, classLength, lastWrite);
}
LSTATUS WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR className,
                             LPDWORD classLength, PFILETIME lastWrite) {
    return enumKey(key, index, name, nameLength, className, classLength, lastWrite);
}

LSTATUS WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD, LPDWORD type, LPBYTE data,
                             LPDWORD bytes) {
    if (!name || !nameLength || (data && !bytes)) return ERROR_INVALID_PARAMETER;
    std::u16string valueName;
    DWORD storedType = REG_NONE;
    std::vector<BYTE> stored;
    const LSTATUS found = onKey(key, Use::Read, KEY_QUERY_VALUE, [&](State&, const Handle& handle) {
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

LSTATUS WINAPI RegCloseKey(HKEY key) {
    if (key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.handles.erase(reinterpret_cast<ULONG_PTR>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // extern "C"
