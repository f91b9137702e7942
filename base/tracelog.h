// The trace log: the lines written to the open log file (base/state.h), the information block
// dump and the texts the lines are made of.
#pragma once

#include <cstdint>

#include "base/state.h"

namespace zquser {

// Writes to the log when one is open; the caller flushes.
[[gnu::format(printf, 1, 2)]] void logPrintf(const char* format, ...);
void logFlush();

// The block dump that follows the USERAPIINIT heading.
void logInfoBlock();

// A far pointer as the 16-bit build's formatter prints it: SSSS:OOOO.
void formatFar(char (&out)[10], uint32_t far);

}  // namespace zquser
