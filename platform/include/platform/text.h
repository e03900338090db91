// Narrow text (the system ANSI code page) to COM strings. Failures raise: E_OUTOFMEMORY, or the
// conversion's last error.
#pragma once

#include "platform/com_error.h"
#include "platform/heap.h"
#include "platform/unique.h"

namespace text_detail {

// Room for the wide form of short texts without touching the heap: a text of n bytes never
// needs more than n + 1 units.
inline constexpr int kStackUnits = 1024;

class WideBuffer {
public:
    explicit WideBuffer(int units) {
        if (units <= kStackUnits) {
            data_ = stack_;
        } else {
            data_ = static_cast<OLECHAR*>(heapAllocate(static_cast<SIZE_T>(units) * sizeof(OLECHAR)));
            if (!data_) raiseError(E_OUTOFMEMORY);
            owned_ = true;
        }
    }
    WideBuffer(const WideBuffer&) = delete;
    WideBuffer& operator=(const WideBuffer&) = delete;
    ~WideBuffer() {
        if (owned_) heapFree(data_);
    }
    OLECHAR* data() noexcept { return data_; }

private:
    OLECHAR stack_[kStackUnits];
    OLECHAR* data_ = nullptr;
    bool owned_ = false;
};

}  // namespace text_detail

// The text up to its first NUL as a COM string; empty text gives a string of length zero.
inline UniqueBstr bstrFromNarrow(const char* text) {
    const int bytes = lstrlenA(text) + 1;
    text_detail::WideBuffer wide(bytes);
    const int units = MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), bytes);
    if (units == 0) raiseConversionError();
    UniqueBstr result(SysAllocStringLen(wide.data(), static_cast<UINT>(units - 1)));
    if (!result) raiseError(E_OUTOFMEMORY);
    return result;
}
