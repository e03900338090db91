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
    // Lives only in this process's memory and is never written to the file, nor are its subkeys
    // (which are volatile too); re-reading the file leaves it as it is.
    bool isVolatile = false;
    FILETIME lastWrite{};
    // Children by folded name: the lookup a ProgID takes on every call is a hash probe.
    std::unordered_map<std::u16string, std::shared_ptr<RegKey>> children;
    std::vector<RegValue> values;  // ordered by folded name, as the platform enumerates them

    RegKey* child(const std::u16string& folded) const;
    RegValue* value(const std::u16string& folded);
    // Children ordered by folded name, as the platform enumerates them.
    std::vector<const RegKey*> sortedChildren() const;
    RegKey* addChild(const std::u16string& name, bool isVolatile = false);
    void setValue(const std::u16string& name, DWORD type, std::vector<BYTE> data);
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

// The .reg text of the tree without its volatile keys, and the tree read from such text (keys and
// values merged into tree).
std::string formatRegFile(const RegTree& tree);
void parseRegFile(const std::string& bytes, RegTree& tree);

// The file behind the registry. Each returns false on a failure, which StandinRegistryFileError
// then reports (the first since clearRegFileError).
void clearRegFileError();

// What identifies one version of the file: a rename gives a new one.
struct FileStamp {
    bool known = false;   // false: compares unequal to every stamp
    bool exists = false;  // whether the file existed
    unsigned long long device = 0, inode = 0, size = 0;
    long long modified = 0, changed = 0;  // ns since the epoch
    bool operator==(const FileStamp& other) const noexcept;
};
FileStamp stampOf(const std::string& path);

// Reads the file into tree (a fresh one) and, when asked, the bytes read and their version. A file
// that does not exist reads as an empty registry. A load that fails leaves the tree as it was.
bool loadRegFile(const std::string& path, RegTree& tree, FileStamp* stamp = nullptr, std::string* bytes = nullptr);

// Every change of the file happens while this holds the exclusive lock on the lock file beside it
// (the file's name with ".lock"; beside the target when the file is a symbolic link).
class RegFileLock {
public:
    RegFileLock() = default;
    bool acquire(const std::string& path);  // waits for other writers; false: reported

private:
    UniqueFile lock_;  // closing it releases the lock
};

// Writes text as the file's new version (under the lock): to a temporary file beside the target,
// flushed, renamed over it, and the folder flushed, so that the file is always the old version
// or the new. A file without write permission is left alone (a failure); an existing file keeps
// its mode; a symbolic link stays and its target is replaced. Temporary files that writers killed
// on the way left behind are removed first.
bool saveRegFile(const std::string& path, const std::string& text);

}  // namespace standin
