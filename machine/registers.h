// The register block of a software interrupt, as the machine's services take it (its shape is
// the platform interface's, api/platform.h).
#pragma once

#include "api/platform.h"

namespace zqm {

using zquser::platform::kCarryFlag;
using zquser::platform::kZeroFlag;
using zquser::platform::RegisterBlock;

}  // namespace zqm
