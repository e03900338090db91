// The host's COM methods run their bodies through guarded(): an allocation of the host's own
// that fails becomes E_OUTOFMEMORY instead of crossing the COM boundary.
#pragma once

#include <new>

#include "platform/win.h"

namespace host {

template <class Body>
HRESULT guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace host
