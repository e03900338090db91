// The host's extension entry, where it finds its readers: below HKEY_LOCAL_MACHINE, one subkey of
// this key per reader class, named by its class identifier in braces, holding the REG_SZ value
// "Extensions" that lists the file-name extensions the class reads, for instance ".m3u;.xpl".
#pragma once

#include <string_view>

namespace frame {

inline constexpr char kTagInfoObjectsKey[] = "SOFTWARE\\Brunholt\\NORDALE\\TagInfoObjects";
inline constexpr char kExtensionsValue[] = "Extensions";

// Whether a list has the form the host matches: each extension begins with its dot and has at
// least one character after it, the extensions separated by ';', none blank (so no ';' at either
// end nor two together) and no white space. A deliverable's list is checked with it when the code
// compiles (static_assert beside the list).
constexpr bool isExtensionList(std::string_view list) {
    if (list.empty()) return false;
    for (std::size_t begin = 0;;) {
        std::size_t end = list.find(';', begin);
        if (end == std::string_view::npos) end = list.size();
        std::string_view extension = list.substr(begin, end - begin);
        if (extension.size() < 2 || extension[0] != '.') return false;
        for (char c : extension.substr(1))
            if (c == '.' || c == ' ' || c == '\t') return false;
        if (end == list.size()) return true;
        begin = end + 1;
    }
}

}  // namespace frame
