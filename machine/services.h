// The numbers of the PC's software interrupts and of their functions (api/platform.h), under
// the machine's names. The machine's handlers use these and no bare numbers.
#pragma once

#include "api/platform.h"

namespace zqm {

namespace vector = zquser::platform::vector;
namespace dpmi = zquser::platform::dpmi;
namespace bios = zquser::platform::bios;
namespace mouse = zquser::platform::mouse;

}  // namespace zqm
