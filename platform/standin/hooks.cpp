// Fault hooks for tests: each arms one countdown; the call that brings it to zero fails.
#include "internal.h"
#include "platform/test_hooks.h"

namespace {
// Set when any countdown fires, cleared when one is armed with a count.
std::atomic<bool> reached{false};

// A countdown armed with n: the nth call from now answers true, once.
class Countdown {
public:
    void arm(unsigned nth) noexcept {
        if (nth != 0) reached.store(false);
        left_.store(nth);
    }
    bool fires() noexcept {
        unsigned current = left_.load();
        while (current != 0)
            if (left_.compare_exchange_weak(current, current - 1)) {
                if (current != 1) return false;
                reached.store(true);
                return true;
            }
        return false;
    }

private:
    std::atomic<unsigned> left_{0};
};

Countdown allocationCountdown;
Countdown conversionCountdown;
Countdown variantClearCountdown;
Countdown registryWriteCountdown;
std::atomic<DWORD> conversionError{0};
std::atomic<HRESULT> variantClearResult{S_OK};
std::atomic<bool> refuseWrites{false};

std::atomic<test_hooks::RuntimeCallObserver> observer{nullptr};
std::atomic<void*> observerContext{nullptr};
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
// The countdown is asked only while writes are not refused outright, so that refusing counts nothing.
bool registryWritesRefused() noexcept { return refuseWrites.load() || registryWriteCountdown.fires(); }
void noteRuntimeCall(const test_hooks::RuntimeCall& call) noexcept {
    if (const test_hooks::RuntimeCallObserver report = observer.load()) report(call, observerContext.load());
}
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
void failRegistryWrite(unsigned nth) { registryWriteCountdown.arm(nth); }
void refuseRegistryWrites(bool refuse) { refuseWrites.store(refuse); }
bool faultReached() { return reached.load(); }
void reset() {
    allocationCountdown.arm(0);
    conversionCountdown.arm(0);
    variantClearCountdown.arm(0);
    registryWriteCountdown.arm(0);
    refuseWrites.store(false);
}
void reloadRegistry() { standin::reloadRegistry(); }
long allocatedBlocks() { return standin::allocatedBlocks(); }
// Tests set and clear the observer between calls, never during one.
void observeRuntimeCalls(RuntimeCallObserver report, void* context) {
    observerContext.store(context);
    observer.store(report);
}
}  // namespace test_hooks
