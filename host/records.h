// The recording host's records in words: each call it wrote down described in one line, so that
// a test can state what it expects in one line.
#pragma once

#include <iosfwd>
#include <string>

#include "host/calls.h"
#include "host/values.h"
#include "platform/win.h"

namespace host {

bool isReferenceOp(Op op) noexcept;
std::string describe(const Call& call);
std::string describeResult(HRESULT hr);

std::ostream& operator<<(std::ostream& out, const Call& call);

}  // namespace host
