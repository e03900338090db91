// The registry's answers as the code above the platform takes them: a status as an HRESULT, and
// a REG_SZ value as text.
//
// Header-only, like platform/unique.h, so that each binary reads the registry of the platform it
// links: inside the stand-in these reach the stand-in's own routines.
#pragma once

#include <string>

#include "platform/win.h"

inline HRESULT hresultFromLStatus(LSTATUS status) noexcept {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

namespace registry_detail {

inline LSTATUS queryValue(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* bytes) noexcept {
    return RegQueryValueExA(key, name, nullptr, type, data, bytes);
}
inline LSTATUS queryValue(HKEY key, const OLECHAR* name, DWORD* type, BYTE* data, DWORD* bytes) noexcept {
    return RegQueryValueExW(key, name, nullptr, type, data, bytes);
}

}  // namespace registry_detail

// The key's REG_SZ value of that name (null: the default value), up to its first NUL; empty when
// the key has no such value, the value is of another type, or it cannot be read. By the ANSI
// routine for a narrow name, by the wide one for an OLECHAR name. std::bad_alloc when the text
// cannot be held.
template <class Char>
std::basic_string<Char> registryText(HKEY key, const Char* name) {
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    if (registry_detail::queryValue(key, name, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ) return {};
    std::basic_string<Char> text(bytes / sizeof(Char) + 1, Char());  // one more: a value stored without its NUL
    if (registry_detail::queryValue(key, name, &type, reinterpret_cast<BYTE*>(&text[0]), &bytes) != ERROR_SUCCESS)
        return {};
    return text.c_str();
}
