// The error that the string and variant routines raise inside an operation. It carries the
// HRESULT that the operation's one catch at the COM boundary turns into its result.
#pragma once

#include "platform/win.h"

class ComError {
public:
    explicit ComError(HRESULT hr) noexcept : hr_(hr) {}
    HRESULT hr() const noexcept { return hr_; }

private:
    HRESULT hr_;
};

[[noreturn]] inline void raiseError(HRESULT hr) { throw ComError(hr); }

inline void raiseIfFailed(HRESULT hr) {
    if (FAILED(hr)) raiseError(hr);
}

// A failed code-page conversion: the last system error under facility 7. When the system reports
// no error, E_FAIL stands in, so that a failure is never carried as success.
[[noreturn]] inline void raiseConversionError() {
    DWORD code = GetLastError();
    raiseError(code == 0 ? E_FAIL : HRESULT_FROM_WIN32(code));
}
