/*
 * Defines the shared variables, which all start null or zero.
 */
#include "base/state.h"

namespace zquser {

std::FILE* logFile = nullptr;
GuestPtr infoBlock = 0;
uint16_t debuggerDataSegment = 0;

}  // namespace zquser
