// Fault hooks for tests: each arms one countdown; the call that brings it to zero fails.
#include "internal.h"
#include "platform/test_hooks.h"

namespace {
// A countdown armed with n: the nth call from now answers true, once.
class Countdown {
public:
    void arm(unsigned nth) noexcept { left_.store(nth); }
    bool fires() noexcept {
        unsigned current = left_.load();
        while (current != 0)
            if (left_.compare_exchange_weak(current, current - 1)) return current == 1;
        return false;
    }

private:
    std::atomic<unsigned> left_{0};
};

Countdown allocationCountdown;
Countdown conversionCountdown;
Countdown variantClearCountdown;
std::atomic<DWORD> conversionError{0};
std::atomic<HRESULT> variantClearResult{S_OK};
std::atomic<bool> refuseWrites{false};
}  // namespace

namespace standin {
bool allocationShouldFail() noexcept { return allocationCountdown.fires(); }
bool conversionShouldFail(DWORD& lastError) noexcept {
    if (!conversionCountdown.fires()) return false;
    lastError = conversionError.load();
    return true;
}
bool variantClearShouldFail(HRESULT& result) noexcept {
    if (!variantClearCountdown.fires()) return false;
    result = variantClearResult.load();
    return true;
}
bool registryWritesRefused() noexcept { return refuseWrites.load(); }
}  // namespace standin

namespace test_hooks {
void failAllocation(unsigned nth) { allocationCountdown.arm(nth); }
void failConversion(unsigned nth, DWORD lastError) {
    conversionError.store(lastError);
    conversionCountdown.arm(nth);
}
void failVariantClear(unsigned nth, HRESULT result) {
    variantClearResult.store(result);
    variantClearCountdown.arm(nth);
}
void refuseRegistryWrites(bool refuse) { refuseWrites.store(refuse); }
void reset() {
    allocationCountdown.arm(0);
    conversionCountdown.arm(0);
    variantClearCountdown.arm(0);
    refuseWrites.store(false);
}
void reloadRegistry() { standin::reloadRegistry(); }
}  // namespace test_hooks
