// Text conversions for tests: narrow bytes in the ANSI code page to what the host records.
#pragma once

#include <string>

#include "host/records.h"
#include "platform/unique.h"
#include "platform/win.h"

// The narrow text converted as the readers convert it (the ANSI code page), as the host sees it.
inline host::Text ansiText(const std::string& bytes) {
    const int units = MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), -1, nullptr, 0);
    std::basic_string<OLECHAR> wide(units > 0 ? units : 1, 0);
    MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), -1, &wide[0], units);
    return host::Text::fromUnits(std::u16string(wide.begin(), wide.begin() + (units > 0 ? units - 1 : 0)));
}

inline UniqueBstr ansiBstr(const std::string& bytes) {
    host::Text text = ansiText(bytes);
    std::basic_string<OLECHAR> wide(text.units().begin(), text.units().end());
    return UniqueBstr(SysAllocStringLen(wide.c_str(), static_cast<UINT>(wide.size())));
}
