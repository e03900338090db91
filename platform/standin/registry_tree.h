// The registry held in memory: keys with case-insensitive, case-preserving names and typed values.
// Shared by the registry routines and the .reg file reader and writer.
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
};

struct RegKey {
    std::u16string name;
    RegKey* parent = nullptr;
    bool deleted = false;
    FILETIME lastWrite{};
    // Children by folded name: the lookup a ProgID takes on every call is a hash probe.
    std::unordered_map<std::u16string, std::shared_ptr<RegKey>> children;
    std::vector<RegValue> values;  // ordered by folded name, as the platform enumerates them

    RegKey* child(const std::u16string& folded) const;
    RegValue* value(const std::u16string& folded);
    // Children ordered by folded name, as the platform enumerates them.
    std::vector<const RegKey*> sortedChildren() const;
    RegKey* addChild(const std::u16string& name);
    void setValue(const std::u16string& name, DWORD type, std::vector<BYTE> data);
    bool removeValue(const std::u16string& folded);
    void touch();
};

// The two stored roots; HKEY_CLASSES_ROOT is a view of both.
struct RegTree {
    std::shared_ptr<RegKey> machine;
    std::shared_ptr<RegKey> user;
    RegTree();
    RegTree(const RegTree&) = delete;
    RegTree& operator=(const RegTree&) = delete;
    ~RegTree();
};

// Splits a path at backslashes, dropping empty components; false for a leading backslash.
bool splitPath(const std::u16string& path, std::vector<std::u16string>& parts);

// The .reg text of the tree, and the tree read from such text (keys and values merged into tree).
std::string formatRegFile(const RegTree& tree);
void parseRegFile(const std::string& bytes, RegTree& tree);

// The file behind the registry. A file that does not exist reads as an empty registry. Each
// returns false on a failure, which StandinRegistryFileError then reports (the first since the
// last load); a load that fails leaves the tree as it was.
bool loadRegFile(const std::string& path, RegTree& tree);
bool saveRegFile(const std::string& path, const RegTree& tree);

}  // namespace standin
