#include "host/session.h"

namespace host {

Session::Session() : factory_(*this), supply_(factory_) {
    noteFailure(apartment_.result());
    noteFailure(supply_.result());
}

Session::~Session() = default;

void Session::makeTrackClassUnavailable() noexcept { TrackClassSupply::removeOwnMapping(); }

void Session::noteFailure(HRESULT hr) noexcept {
    if (FAILED(hr) && SUCCEEDED(status_)) status_ = hr;
}

}  // namespace host
