// Complete fault sweeps: a run with the 1st, the 2nd, ... operation of one kind failing, until a
// run ends without reaching its fault. That last run shows that every site of the kind was met by
// an earlier one, so the sweep covered them all, however many there are.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "platform/test_hooks.h"
#include "platform/win.h"
#include "support/import_faults.h"

// One kind of injected failure, the HRESULT that the error it raises carries, and how a test arms
// it, learns whether it fired since it was armed, and disarms it.
struct FaultKind {
    const char* name;
    HRESULT raised;
    void (*arm)(unsigned nth);
    bool (*reached)();
    void (*reset)();
};

#ifdef _WIN32
// Under Windows the faults are the wrappers put in place of a module's imports (ModuleFaults):
// only that module's own calls fail.
using ModuleFaults = import_faults::Patched;
inline HMODULE thisProgram() { return GetModuleHandleA(nullptr); }
inline void resetImports() { import_faults::reset(); }
inline const FaultKind kAllocationFault{"allocation", E_OUTOFMEMORY,
                                        [](unsigned n) { import_faults::allocations.arm(n); },
                                        [] { return import_faults::allocations.reached(); }, resetImports};
inline const FaultKind kConversionFault{"conversion", HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION),
                                        [](unsigned n) { import_faults::conversions.arm(n); },
                                        [] { return import_faults::conversions.reached(); }, resetImports};
inline const FaultKind kVariantClearFault{"VariantClear", DISP_E_BADVARTYPE,
                                          [](unsigned n) { import_faults::variantClears.arm(n); },
                                          [] { return import_faults::variantClears.reached(); }, resetImports};
inline const FaultKind kRegistryWriteFault{"registry write", E_ACCESSDENIED,
                                           [](unsigned n) { import_faults::registryWrites.arm(n); },
                                           [] { return import_faults::registryWrites.reached(); }, resetImports};
#else
// Natively the stand-in's hooks serve the whole process; there is nothing to put in place.
struct ModuleFaults {
    explicit ModuleFaults(HMODULE) noexcept {}
    bool ready() const noexcept { return true; }
};
inline HMODULE thisProgram() { return nullptr; }
inline void resetHooks() { test_hooks::reset(); }
inline bool hookReached() { return test_hooks::faultReached(); }
inline const FaultKind kAllocationFault{"allocation", E_OUTOFMEMORY,
                                        [](unsigned nth) { test_hooks::failAllocation(nth); }, hookReached, resetHooks};
inline const FaultKind kConversionFault{
    "conversion", HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION),
    [](unsigned nth) { test_hooks::failConversion(nth, ERROR_NO_UNICODE_TRANSLATION); }, hookReached, resetHooks};
inline const FaultKind kVariantClearFault{"VariantClear", DISP_E_BADVARTYPE,
                                          [](unsigned nth) { test_hooks::failVariantClear(nth, DISP_E_BADVARTYPE); },
                                          hookReached, resetHooks};
inline const FaultKind kRegistryWriteFault{"registry write", E_ACCESSDENIED,
                                           [](unsigned nth) { test_hooks::failRegistryWrite(nth); }, hookReached,
                                           resetHooks};
#endif
// The kinds a load meets.
inline const FaultKind* const kLoadFaults[] = {&kAllocationFault, &kConversionFault, &kVariantClearFault};

// Far beyond the sites of any one run here: reaching it means the sweep never ends.
inline constexpr unsigned kSweepLimit = 10000;

// Calls run(nth) for nth = 1, 2, ...: run arms the kind's nth fault where the work it tests begins
// (kind.arm(nth)), does that work, and checks what must hold, asking kind.reached() whether its
// fault fired. The sweep stops after the first run whose fault was not reached and
// returns how many were: the number of sites the work has for this kind.
template <class Run>
unsigned sweepFaults(const FaultKind& kind, Run run) {
    SCOPED_TRACE(std::string(kind.name) + " sweep");
    for (unsigned nth = 1; nth <= kSweepLimit; ++nth) {
        SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(nth) + " fails");
        run(nth);
        const bool reached = kind.reached();
        kind.reset();
        if (::testing::Test::HasFatalFailure()) return nth;
        if (!reached) return nth - 1;
    }
    ADD_FAILURE() << "every one of " << kSweepLimit << " runs reached its fault";
    return kSweepLimit;
}
