// How loads are shown, each entry the moment it arrives: as text for reading, as one JSON array,
// or as counts alone. All of it is UTF-8.
//
// Text, for each file whose reader's Load ran (a failure before that is one line on stderr):
//     examples/blank-lines.m3u
//       reader TALVIK.M3UMetaStorage.1 {858D305F-91DE-4E5F-BFF8-7901C19A7735}, ANSI code page 65001 (UTF-8)
//       key    location
//       0      "first.mp3"
//       1      ""
//       2 entries, result S_OK (0x00000000)
// and a summary of the run at the end. A PLS reader's key is the entry's own text: where key and
// location are the same text, the entry is shown once and the label says so.
//
// --count: "examples/blank-lines.m3u: 2 entries, result S_OK (0x00000000)" per file.
//
// JSON, one object per file in one array:
//     {"file": "...", "class": "{...}", "entries": [{"key": 0, "location": "first.mp3"}], "result": "0x00000000 S_OK"}
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "host/values.h"
#include "platform/win.h"

namespace tool {

// What the header of a file says: the reader and the code page the load runs under.
struct PlaylistStart {
    std::string file;    // the path as given, UTF-8
    std::string clsid;   // the class identifier in braces
    std::string progId;  // the class's ProgID, UTF-8; empty when the registry names none
    UINT codePage = 0;   // the ANSI code page
};

// How one file ended.
struct PlaylistEnd {
    std::string file;               // the path as given, UTF-8
    std::string clsid;              // empty when no reader was found
    std::optional<HRESULT> result;  // Load's, or that of the creation step that failed
    std::string error;              // what went wrong, in a few words; empty when the load succeeded
    bool loadCalled = false;        // whether the reader's Load ran (and began() was called)
    bool noReader = false;          // no registered reader takes the file's extension
    std::size_t entries = 0;

    bool loaded() const noexcept { return error.empty(); }
};

class Printer {
public:
    virtual ~Printer() = default;
    virtual void began(const PlaylistStart& start) = 0;  // just before the reader's Load
    virtual void entry(const host::Key& key, const host::Text& location) = 0;
    virtual bool wantsTexts() const noexcept { return true; }  // false: entry() is only counted
    virtual void ended(const PlaylistEnd& end) = 0;            // every file, loaded or not
    virtual void finished() = 0;                               // after the last file
};

enum class Format { Text, Json, Count };
std::unique_ptr<Printer> makePrinter(Format format, std::ostream& out);

// "0x80004005 E_FAIL": the code in eight hexadecimal digits and, when it is a well-known one, its name.
std::string describeResult(HRESULT hr);
// "E_FAIL (0x80004005)", or the code alone when it has no known name.
std::string namedResult(HRESULT hr);

// Narrow text in the ANSI code page as UTF-8; the bytes unchanged where they cannot be converted.
std::string utf8FromAnsi(const std::string& narrow);

// Text for reading on one line: quotes, control characters (C0, DEL, C1) and invisible ones (the
// byte-order mark U+FEFF, zero-width and direction marks, line and paragraph separators, lone
// surrogates) escaped as \" \t \r \n or \uXXXX; everything else, backslashes included, as it is.
std::string readable(const host::Text& text);

// The text as a JSON string, in its quotes: what readable() escapes escaped alike, and the
// backslash as \\.
std::string jsonString(const host::Text& text);

}  // namespace tool
