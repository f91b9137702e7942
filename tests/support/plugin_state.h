// The plug-in's program state between entry-point calls (the options, the trace log, the
// debugger's block and data segment), as a freshly loaded library has it. Tests that share one
// process put it back so before and after they touch it.
#pragma once

#include "base/tracelog.h"

namespace zqtest {

inline void resetPluginState() {
    zquser::logFile = nullptr;
    zquser::ShowPOLL = 0;
    zquser::ShowMALLOC = 0;
    zquser::infoBlock = 0;
    zquser::debuggerDataSegment = 0;
}

}  // namespace zqtest
