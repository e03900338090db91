// Fault hooks that tests arm to drive the system down its failure paths. Only the stand-in offers
// them; on Windows they are absent (available is false) and a test that needs them skips.
#pragma once

#include "platform/win.h"

namespace test_hooks {

// One call to the COM runtime's creation by name, as it was made and answered.
struct RuntimeCall {
    enum class Kind { ClsidFromProgId, CreateInstance };
    Kind kind = Kind::ClsidFromProgId;
    const OLECHAR* progId = nullptr;  // CLSIDFromProgID: the name asked for, valid during the report only
    CLSID clsid{};                    // the class found (CLSIDFromProgID) or asked for (CoCreateInstance)
    bool outer = false;               // CoCreateInstance: whether an outer object was given
    DWORD context = 0;                // CoCreateInstance: the class context
    IID iid{};                        // CoCreateInstance: the interface asked for
    HRESULT result = S_OK;
};
using RuntimeCallObserver = void (*)(const RuntimeCall& call, void* context);

#ifdef _WIN32
inline constexpr bool available = false;
inline void failAllocation(unsigned) {}
inline void failConversion(unsigned, DWORD) {}
inline void failVariantClear(unsigned, HRESULT) {}
inline void failRegistryWrite(unsigned) {}
inline void refuseRegistryWrites(bool) {}
inline bool faultReached() { return false; }
inline void reset() {}
inline void reloadRegistry() {}
inline void exitBeforeRegistryRename(bool) {}
inline long allocatedBlocks() { return 0; }
#else
inline constexpr bool available = true;
// The nth allocation from now (1: the next) fails: SysAllocString*, HeapAlloc, CoTaskMemAlloc.
// 0 disarms.
STANDIN_API void failAllocation(unsigned nth);
// The nth code-page conversion from now (MultiByteToWideChar or WideCharToMultiByte) returns 0
// and sets the last error to lastError. 0 disarms.
STANDIN_API void failConversion(unsigned nth, DWORD lastError);
// The nth VariantClear from now returns result and leaves the variant as it was; later calls
// behave normally. 0 disarms.
STANDIN_API void failVariantClear(unsigned nth, HRESULT result);
// The nth registry write from now (creating, opening for writing, setting or deleting) fails
// with ERROR_ACCESS_DENIED, once. 0 disarms.
STANDIN_API void failRegistryWrite(unsigned nth);
// While set, creating, opening for writing, setting and deleting in the registry fail with
// ERROR_ACCESS_DENIED.
STANDIN_API void refuseRegistryWrites(bool refuse);
// Whether a fault armed since the last arming with a count (any failX(nth) with nth > 0) has
// fired. reset() keeps the answer, so that a run may clean up before it is asked: a run that
// ends with its fault not reached has passed every site of that kind.
STANDIN_API bool faultReached();
// Disarms every hook.
STANDIN_API void reset();
// The blocks that SysAllocString*, HeapAlloc and CoTaskMemAlloc have handed out and that are not
// freed yet, process-wide: a test compares it before and after the work it watches.
STANDIN_API long allocatedBlocks();
// Forgets the registry held in memory and closes every key handle; the next registry call reads
// the file named by STANDIN_REGISTRY anew (or starts empty), as a new process would.
STANDIN_API void reloadRegistry();
// While set, every write of the registry file ends the process with _exit(exitedBeforeRenameStatus)
// once the new version is written to its temporary file and flushed, before the rename: a writer
// killed at the worst moment.
inline constexpr int exitedBeforeRenameStatus = 86;
STANDIN_API void exitBeforeRegistryRename(bool exit);
// While an observer is set, every CLSIDFromProgID and CoCreateInstance is reported to it as it
// returns, on the calling thread. Null stops the reports.
STANDIN_API void observeRuntimeCalls(RuntimeCallObserver observer, void* context);
#endif
}  // namespace test_hooks
