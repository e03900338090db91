// How a load is shown: as text for reading, or as JSON. Both are UTF-8.
//
// Text, for a file whose reader's Load ran:
//     examples/blank-lines.m3u {858D305F-91DE-4E5F-BFF8-7901C19A7735}
//       0 "first.mp3"
//       1 ""
//       0x00000000 S_OK
// JSON, one object per file in one array:
//     {"file": "...", "class": "{...}", "result": "0x00000000 S_OK", "entries": [{"key": 0, "location": "first.mp3"}]}
#pragma once

#include <ostream>
#include <string>

#include "platform/win.h"
#include "tools/load.h"

namespace tool {

// "0x80004005 E_FAIL": the code in eight hexadecimal digits and, when it is a well-known one, its name.
std::string describeResult(HRESULT hr);

// Narrow text in the ANSI code page as UTF-8; the bytes unchanged where they cannot be converted.
std::string utf8FromAnsi(const std::string& narrow);

// The file's block of text; nothing for a file whose reader's Load never ran.
void printText(std::ostream& out, const LoadReport& report);

// The file's JSON object, without a line end. "class" and "result" are null where there is none;
// "error" is present only for a file that failed.
void printJson(std::ostream& out, const LoadReport& report);

}  // namespace tool
