// Fault hooks that tests arm to drive the system down its failure paths. Only the stand-in offers
// them; on Windows they are absent (available is false) and a test that needs them skips.
#pragma once

#include "platform/win.h"

namespace test_hooks {
#ifdef _WIN32
inline constexpr bool available = false;
inline void failAllocation(unsigned) {}
inline void failConversion(unsigned, DWORD) {}
inline void failVariantClear(unsigned, HRESULT) {}
inline void refuseRegistryWrites(bool) {}
inline void reset() {}
inline void reloadRegistry() {}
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
// While set, creating, opening for writing, setting and deleting in the registry fail with
// ERROR_ACCESS_DENIED.
STANDIN_API void refuseRegistryWrites(bool refuse);
// Disarms every hook.
STANDIN_API void reset();
// Forgets the registry held in memory and closes every key handle; the next registry call reads
// the file named by STANDIN_REGISTRY anew (or starts empty), as a new process would.
STANDIN_API void reloadRegistry();
#endif
}  // namespace test_hooks
