// The host's extension entry, where it finds its readers: below HKEY_LOCAL_MACHINE, one subkey of
// this key per reader class, named by its class identifier in braces, holding the REG_SZ value
// "Extensions" that lists the file-name extensions the class reads, for instance ".m3u;.xpl".
#pragma once

namespace frame {

inline constexpr char kTagInfoObjectsKey[] = "SOFTWARE\\Brunholt\\NORDALE\\TagInfoObjects";
inline constexpr char kExtensionsValue[] = "Extensions";

}  // namespace frame
