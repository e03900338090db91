// The registry held in memory: keys with case-insensitive, case-preserving names and typed values.
// Shared by the registry routines and the .reg file reader and writer (regfile.h).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.h"

namespace standin {

struct RegValue {
    std::u16string name;    // as given; empty for the default value
    std::u16string folded;  // the name compared case-insensitively
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    std::size_t origin = 0;  // while a file is read: 1 + the index of the line that set it last
};

struct RegKey {
    std::u16string name;
    RegKey* parent = nullptr;
    bool deleted = false;
    // Lives only in this process's memory and is never written to the file, nor are its subkeys
    // (which are volatile too); re-reading the file leaves it as it is.
    bool isVolatile = false;
    FILETIME lastWrite{};
    // Children by folded name: the lookup a ProgID takes on every call is a hash probe.
    std::unordered_map<std::u16string, std::shared_ptr<RegKey>> children;
    std::vector<RegValue> values;  // ordered by folded name, as the platform enumerates them

    RegKey* child(const std::u16string& folded) const;
    RegValue* value(const std::u16string& folded);
    const RegValue* value(const std::u16string& folded) const;
    // Children ordered by folded name, as the platform enumerates them.
    std::vector<const RegKey*> sortedChildren() const;
    RegKey* addChild(const std::u16string& name, bool isVolatile = false);
    RegValue& setValue(const std::u16string& name, DWORD type, std::vector<BYTE> data);
    bool removeValue(const std::u16string& folded);
    void touch();
};

// Marks a key taken out of the tree, and every key below it, as deleted: their handles say so.
void markDeleted(RegKey& key);

// The two stored roots; HKEY_CLASSES_ROOT is a view of both. HKLM\SOFTWARE\Classes and
// HKCU\Software\Classes always exist.
struct RegTree {
    std::shared_ptr<RegKey> machine;
    std::shared_ptr<RegKey> user;
    RegTree();
    RegTree(const RegTree&) = delete;
    RegTree& operator=(const RegTree&) = delete;
    ~RegTree();
};

// Brings `mine` to what the file holds (`file`, read anew, whose keys it takes over): keys and
// values the file lacks go, those it adds come, and volatile keys stay as they are (one hides a
// key of the same name in the file). A key the file no longer holds but that holds volatile keys
// stays too, as a volatile key. Keys that stay keep their identity, so that open handles stay valid.
void reconcile(RegTree& mine, RegTree& file);

// Splits a path at backslashes, dropping empty components; false for a leading backslash.
bool splitPath(const std::u16string& path, std::vector<std::u16string>& parts);

}  // namespace standin
