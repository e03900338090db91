// One playlist loaded the way the host loads it: the reader chosen by the file's extension,
// created by its class identifier through the COM runtime, given the path and a host of its own.
#pragma once

#include <optional>
#include <string>

#include "host/records.h"
#include "platform/win.h"

namespace tool {

struct LoadReport {
    std::string file;                // the path as given, narrow text in the ANSI code page
    std::string reader;              // the class identifier in braces; empty when none was found
    std::optional<HRESULT> result;   // Load's result, or that of the creation step that failed
    host::Entries entries;           // what the host's list kept, in the order it was added
    std::string error;               // what went wrong, in a few words; empty when the load succeeded
    bool loadCalled = false;         // whether the reader's Load ran: entries and result then tell

    bool loaded() const noexcept { return error.empty(); }
};

// Every failure of the playlist's own (the file, the lookup, the reader) ends up in the report.
LoadReport loadPlaylist(const std::string& path);

}  // namespace tool
