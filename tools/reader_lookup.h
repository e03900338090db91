// Which registered reader reads a playlist: the class whose extension entry, below the host's
// TagInfoObjects key, lists the playlist's file-name extension.
#pragma once

#include <optional>
#include <string>

#include "frame/extension_entry.h"
#include "platform/win.h"

namespace tool {

// Where the readers are registered: frame/extension_entry.h.
using frame::kExtensionsValue;
using frame::kTagInfoObjectsKey;

struct Reader {
    CLSID clsid;
    std::string name;  // the subkey's name as the registry holds it: the class identifier in braces
};

// The extension of the path's last component, with its dot: "list.M3U" gives ".M3U". Empty when
// that component has no dot followed by at least one character. Both '/' and '\' separate folders.
std::string extensionOf(const std::string& path);

// Whether one item of the ';'-separated list is the extension, letters compared without case
// (ASCII letters only: extensions are ASCII).
bool listsExtension(const std::string& list, const std::string& extension);

// The first registered class whose extension entry lists the extension, in the order the registry
// enumerates the entries; nothing when none does. A subkey whose name is not a class identifier,
// or that holds no REG_SZ "Extensions" value, is passed over. view: 0 for the program's own
// registry view, or otherView().
std::optional<Reader> findReader(const std::string& extension, REGSAM view = 0);

// The registry view of the other bitness's programs (KEY_WOW64_32KEY or KEY_WOW64_64KEY) where
// the system has one; 0 where it has none (32-bit Windows, natively).
REGSAM otherView();

// The class's in-process server as registered (HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32),
// in the ANSI code page; empty when it names none.
std::string serverOf(const std::string& classKeyName);

// Whether the class has a key below HKEY_CLASSES_ROOT\CLSID.
bool classRegistered(const std::string& classKeyName);

// The ProgID the class's registration names (HKEY_CLASSES_ROOT\CLSID\{...}\ProgID), in the ANSI
// code page; empty when it names none.
std::string progIdOf(const std::string& classKeyName);

}  // namespace tool
