// One playlist loaded the way the host loads it: the reader chosen by the file's extension,
// created by its class identifier through the COM runtime, given the path and a meta-info of the
// tool's streaming host. Each entry goes to the printer the moment the reader adds it.
#pragma once

#include <string>

#include "tools/progress.h"
#include "tools/report.h"
#include "tools/streaming_host.h"

namespace tool {

// Every failure of the playlist's own (the file, the lookup, the reader) ends up in what it
// returns, which has also gone to printer.ended().
PlaylistEnd loadPlaylist(const std::string& path, StreamingHost& host, Printer& printer, Progress& progress);

}  // namespace tool
