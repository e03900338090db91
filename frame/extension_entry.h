// The host's extension entry, where it finds its readers: below HKEY_LOCAL_MACHINE, one subkey of
// this key per reader class, named by its class identifier in braces, holding the REG_SZ value
// "Extensions" that lists the file-name extensions the class reads, for instance ".m3u;.xpl".
#pragma once

#include <cstddef>

namespace frame {

inline constexpr char kTagInfoObjectsKey[] = "SOFTWARE\\Brunholt\\NORDALE\\TagInfoObjects";
inline constexpr char kExtensionsValue[] = "Extensions";

// Whether a list has the form the host matches: each extension begins with its dot and has at
// least one character after it, the extensions separated by ';', none blank (so no ';' at either
// end nor two together) and no white space. A deliverable's list is checked with it when the code
// compiles (static_assert beside the list).
constexpr bool isExtensionList(const char* list) {
    std::size_t length = 0;  // of the extension being read, its dot included
    for (std::size_t i = 0;; ++i) {
        const char c = list[i];
        if (c == ';' || c == '\0') {
            if (length < 2) return false;  // blank, or a dot alone
            if (c == '\0') return true;
            length = 0;
        } else if (length == 0 ? c != '.' : c == '.' || c == ' ' || c == '\t') {
            return false;
        } else {
            ++length;
        }
    }
}

}  // namespace frame
