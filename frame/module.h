// The module: its record, its object map and its lock count, the state one loaded library keeps
// for as long as it is loaded, and the exports through which the COM runtime reaches it.
#pragma once

#include "platform/module_services.h"
#include "platform/win.h"

namespace frame {

// The deliverable's object map: its one class, then the all-zero entry that ends the map.
// Defined by the deliverable's module file.
extern ObjectMapEntry objectMap[];

// The module record that every module service is given.
ModuleRecord& moduleRecord() noexcept;

// The module lock count counts the reasons for the library to stay loaded: every live storage
// object, any client holding the class factory, every LockServer lock. Changed only by these two,
// from any thread.
void lockModule() noexcept;
void unlockModule() noexcept;

// A module lock that an object takes once it is fully built and gives up when it is destroyed.
class ModuleLock {
public:
    ModuleLock() noexcept = default;
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
    ~ModuleLock() {
        if (held_) unlockModule();
    }
    void acquire() noexcept {
        lockModule();
        held_ = true;
    }

private:
    bool held_ = false;
};

}  // namespace frame

// The library's entry point and its exports (the deliverable's .def lists the exports).
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
STDAPI DllCanUnloadNow();
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out);
