// The plug-in's options, from its own environment: what the trace log records beyond the
// entry-point calls, and where the log goes.
#pragma once

namespace zquser {

extern int ShowPOLL;    // -p: every key poll
extern int ShowMALLOC;  // -m: every allocation and release

// Sets ShowPOLL / ShowMALLOC from an option text (flags are only ever set).
void readOptions(const char* value);
// The log path from ZQUSERLOG, else ZQUSER; null when neither is set.
const char* logPathFromEnvironment();

}  // namespace zquser
