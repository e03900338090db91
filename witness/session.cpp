/*
 * Builds the factory on this session, then the apartment on that factory; destruction reverses
 * this.
 */
#include "witness/session.h"

namespace witness {

Session::Session() : factory_(*this), apartment_(factory_) {}

Session::~Session() = default;

void Session::makeTrackClassUnavailable() noexcept { TrackClassSupply::removeOwnMapping(); }

}  // namespace witness
