// What the stand-in tells a tool about its own settings, which have no counterpart on Windows:
// the registry's file (STANDIN_REGISTRY) and the ANSI code page (STANDIN_ACP). The readers never
// call these; the command-line tools do, to report a setting that does not work.
#pragma once

#include "platform/native/types.h"

extern "C" {
// The first failure to read or write the registry's file since the registry was loaded, as one
// line naming the file and the reason; "" when there was none. Loads the registry now when no
// registry call has yet. A file that cannot be read is left alone: the registry is then held in
// memory only. The text stays valid until the next registry call.
STANDIN_API const char* StandinRegistryFileError();

// Changes of the registry's file made from the first begin to the matching end (they nest) reach
// the file together: the file's lock is taken at the first begin (waiting for other writers) and
// held throughout, so that the changes are made to its latest version and no other writer comes
// between, and the file is written once, at the last end, with one rename; a process reading it
// meanwhile sees the registry before them or after them. A begin answers ERROR_ACCESS_DENIED when
// the file cannot be locked or read, and then needs no end; an end, when the file cannot take
// the changes (they are then undone in memory too). StandinRegistryFileError tells why. Without a
// registry file both only count.
STANDIN_API LONG StandinBeginRegistryChanges();
STANDIN_API LONG StandinEndRegistryChanges();

// "" when STANDIN_ACP is unset or names a code page the stand-in takes; otherwise one line naming
// the variable, the value it has and the values it takes (the code page is then 65001).
STANDIN_API const char* StandinCodePageSettingError();
}

// The registry's changes made together for as long as this lives: begun when it is made, ended
// by end() (which answers how the write went) or, when an exception leaves first, when it goes.
class RegistryChangesTogether {
public:
    RegistryChangesTogether() noexcept : begun_(StandinBeginRegistryChanges()) {}
    RegistryChangesTogether(const RegistryChangesTogether&) = delete;
    RegistryChangesTogether& operator=(const RegistryChangesTogether&) = delete;
    ~RegistryChangesTogether() {
        if (open()) StandinEndRegistryChanges();
    }
    LONG begun() const noexcept { return begun_; }
    LONG end() noexcept {
        if (!open()) return begun_;
        ended_ = true;
        return StandinEndRegistryChanges();
    }

private:
    bool open() const noexcept { return begun_ == 0 && !ended_; }
    LONG begun_;
    bool ended_ = false;
};
