// Complete fault sweeps: a run with the 1st, the 2nd, ... operation of one kind failing, until a
// run ends without reaching its fault. That last run shows that every site of the kind was met by
// an earlier one, so the sweep covered them all, however many there are.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "platform/test_hooks.h"
#include "platform/win.h"

// One kind of injected failure, and the HRESULT that the error it raises carries.
struct FaultKind {
    const char* name;
    HRESULT raised;
    void (*arm)(unsigned nth);
};

inline const FaultKind kAllocationFault{"allocation", E_OUTOFMEMORY, [](unsigned nth) { test_hooks::failAllocation(nth); }};
inline const FaultKind kConversionFault{"conversion", HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION),
                                        [](unsigned nth) { test_hooks::failConversion(nth, ERROR_NO_UNICODE_TRANSLATION); }};
inline const FaultKind kVariantClearFault{"VariantClear", DISP_E_BADVARTYPE,
                                          [](unsigned nth) { test_hooks::failVariantClear(nth, DISP_E_BADVARTYPE); }};
inline const FaultKind kRegistryWriteFault{"registry write", E_ACCESSDENIED,
                                           [](unsigned nth) { test_hooks::failRegistryWrite(nth); }};
// The kinds a load meets.
inline const FaultKind* const kLoadFaults[] = {&kAllocationFault, &kConversionFault, &kVariantClearFault};

// Far beyond the sites of any one run here: reaching it means the sweep never ends.
inline constexpr unsigned kSweepLimit = 10000;

// Calls run(nth) for nth = 1, 2, ...: run arms the kind's nth fault where the work it tests begins
// (kind.arm(nth)), does that work, and checks what must hold, asking test_hooks::faultReached()
// whether its fault fired. The sweep stops after the first run whose fault was not reached and
// returns how many were: the number of sites the work has for this kind.
template <class Run>
unsigned sweepFaults(const FaultKind& kind, Run run) {
    SCOPED_TRACE(std::string(kind.name) + " sweep");
    for (unsigned nth = 1; nth <= kSweepLimit; ++nth) {
        SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(nth) + " fails");
        run(nth);
        const bool reached = test_hooks::faultReached();
        test_hooks::reset();
        if (::testing::Test::HasFatalFailure()) return nth;
        if (!reached) return nth - 1;
    }
    ADD_FAILURE() << "every one of " << kSweepLimit << " runs reached its fault";
    return kSweepLimit;
}
