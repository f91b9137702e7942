/*
 * Defines three shared variables, each followed by its record, which copies the starting zero or
 * null.
 */
#include "base/state.h"

#include "base/programstate.h"

namespace zquser {

std::FILE* logFile = nullptr;
ZQ_PROGRAM_STATE(logFile);
GuestPtr infoBlock = 0;
ZQ_PROGRAM_STATE(infoBlock);
uint16_t debuggerDataSegment = 0;
ZQ_PROGRAM_STATE(debuggerDataSegment);

}  // namespace zquser
