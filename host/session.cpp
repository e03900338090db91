/*
 * Hands the session to its track factory, and that factory to the apartment.
 */
#include "host/session.h"

namespace host {

Session::Session() : factory_(*this), apartment_(factory_) {}

Session::~Session() = default;

void Session::makeTrackClassUnavailable() noexcept { TrackClassSupply::removeOwnMapping(); }

}  // namespace host
