// The whole registry as text, read through the public registry calls only: every key's path,
// then each of its values with type and bytes, in enumeration order. Two snapshots compare equal
// exactly when the registry holds the same keys and values.
#pragma once

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"
#include "platform/win.h"

namespace fuzz {

inline std::string utf8Of(const std::u16string& units) {
    std::string out;
    for (char16_t c : units) {
        char hex[8];
        std::snprintf(hex, sizeof hex, c < 0x80 && c >= 0x20 ? "%c" : "\\u%04X", static_cast<unsigned>(c));
        out += hex;
    }
    return out;
}

inline void snapshotKey(HKEY key, const std::string& path, std::string& out) {
    out += "[" + path + "]\n";
    static std::vector<char> name(32768), data(1 << 20);
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = static_cast<DWORD>(name.size()), type = 0, bytes = static_cast<DWORD>(data.size());
        const LSTATUS status = RegEnumValueA(key, i, name.data(), &nameLength, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data.data()), &bytes);
        if (status == ERROR_NO_MORE_ITEMS) break;
        FUZZ_CHECK(status == ERROR_SUCCESS, "RegEnumValueA under %s gave %ld", path.c_str(), static_cast<long>(status));
        out += "  " + std::string(name.data(), nameLength) + " type " + std::to_string(type) + ":";
        for (DWORD b = 0; b < bytes; ++b) out += std::to_string(static_cast<unsigned char>(data[b])) + ",";
        out += "\n";
    }
    std::vector<std::u16string> children;
    for (DWORD i = 0;; ++i) {
        std::u16string child(32768, u'\0');
        DWORD length = static_cast<DWORD>(child.size());
        const LSTATUS status = RegEnumKeyExW(key, i, &child[0], &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        FUZZ_CHECK(status == ERROR_SUCCESS, "RegEnumKeyExW under %s gave %ld", path.c_str(), static_cast<long>(status));
        child.resize(length);
        children.push_back(child);
    }
    for (const std::u16string& child : children) {
        HKEY opened = nullptr;
        const LSTATUS status = RegOpenKeyExW(key, child.c_str(), 0, KEY_READ, &opened);
        FUZZ_CHECK(status == ERROR_SUCCESS, "an enumerated key %s\\%s cannot be opened (%ld)", path.c_str(),
                   utf8Of(child).c_str(), static_cast<long>(status));
        snapshotKey(opened, path + "\\" + utf8Of(child), out);
        RegCloseKey(opened);
    }
}

inline std::string snapshot() {
    std::string out;
    snapshotKey(HKEY_LOCAL_MACHINE, "HKLM", out);
    snapshotKey(HKEY_CURRENT_USER, "HKCU", out);
    return out;
}

// A snapshot's keys, each with the text of its values.
inline std::map<std::string, std::string> keysOf(const std::string& snapshot) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(snapshot);
    std::string line, current;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '[') keys[current = line];
        else keys[current] += line + "\n";
    }
    return keys;
}

// True when `later` holds nothing but keys of `earlier`, each with the same values.
inline bool keepsOnlyWholeKeysOf(const std::string& later, const std::string& earlier) {
    const auto before = keysOf(earlier);
    for (const auto& [key, values] : keysOf(later)) {
        const auto it = before.find(key);
        if (it == before.end() || it->second != values) return false;
    }
    return true;
}

}  // namespace fuzz
