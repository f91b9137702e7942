// Plug-in state kept between entry-point calls, the options and the trace log.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/build.h"

namespace zquser {

extern std::FILE* logFile;  // none (null) when no log is open
extern int ShowPOLL;
extern int ShowMALLOC;
extern GuestPtr infoBlock;            // kept, never copied, never written
extern uint16_t debuggerDataSegment;  // 16-bit build: SS at USERAPIINIT

// Sets ShowPOLL / ShowMALLOC from an option text (flags are only ever set).
void readOptions(const char* value);
// The log path from ZQUSERLOG, else ZQUSER; null when neither is set.
const char* logPathFromEnvironment();
const char* stopReasonName(uint8_t code);

// Writes to the log when one is open; the caller flushes.
[[gnu::format(printf, 1, 2)]] void logPrintf(const char* format, ...);
void logFlush();

// The block dump that follows the USERAPIINIT heading.
void logInfoBlock();

// A far pointer as the 16-bit build's formatter prints it: SSSS:OOOO.
void formatFar(char (&out)[10], uint32_t far);

}  // namespace zquser
