// The module record, the module lock count and the exports.
#include "frame/module.h"

#include <utility>

#include "platform/unique.h"

namespace {
// Zero when the library loads; the services fill it at process attach.
ModuleRecord record;

// ATL.DLL's class-object lookup under Wine 8 does not guard the first request: two threads
// asking at once each make a class factory. The frame lets one request at a time reach it.
CriticalSection lookupGuard;

// Releases the class factories the object map caches, which destroys them. The termination
// service is to release them too, but ATL.DLL under Wine 8 leaves them cached; once released
// here, the field is null there, so no service releases them a second time.
void releaseClassObjects() noexcept {
    for (ObjectMapEntry* entry = frame::objectMap; entry->clsid; ++entry)
        if (IUnknown* classObject = std::exchange(entry->classObject, nullptr)) classObject->Release();
}
}  // namespace

namespace frame {
ModuleRecord& moduleRecord() noexcept { return record; }
void lockModule() noexcept { InterlockedIncrement(&record.lockCount); }
void unlockModule() noexcept { InterlockedDecrement(&record.lockCount); }
}  // namespace frame

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        record.versionId = &kModuleServicesVersionId;
        record.size = sizeof(ModuleRecord);
        record.buildVersion = kModuleServicesVersion;
        // Attach never fails: the results are not examined.
        ModuleInitialise(&record, frame::objectMap, instance);
        // Fails on win32 (ERROR_MOD_NOT_FOUND): the mingw-w64 runtime gives every DLL a TLS
        // directory, and the loader keeps thread notifications on for such a library.
        DisableThreadLibraryCalls(instance);
        break;
    case DLL_PROCESS_DETACH:
        // Only when the library is unloaded from a living process (reserved null). At process end
        // the libraries this teardown calls into (ATL.DLL, the COM runtime, the host's) may be
        // detached already, and the process's memory goes whole anyway.
        if (!reserved) {
            releaseClassObjects();
            ModuleTerminate(&record);
        }
        break;
    case DLL_THREAD_ATTACH:
    case DLL_THREAD_DETACH: break;  // they arrive all the same (see above); a thread has nothing of the module's
    default: break;
    }
    return TRUE;
}

// Read without a lock: a count that another thread changes at the same moment may go either way.
STDAPI DllCanUnloadNow() { return __atomic_load_n(&record.lockCount, __ATOMIC_RELAXED) == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    if (!out) return E_POINTER;
    *out = nullptr;  // the lookup leaves it untouched for a class it does not know
    const CriticalSectionGuard guard = lookupGuard.enter();
    return ModuleClassObjectLookup(&record, clsid, iid, out);
}
