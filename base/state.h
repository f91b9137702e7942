// What the plug-in keeps between entry-point calls: the open trace log and what USERAPIINIT
// was handed. These and the other layers' program-wide variables start as a freshly loaded
// library has them; each is recorded with ZQ_PROGRAM_STATE where it is defined
// (base/programstate.h), and resetPluginState (plugin/state.h) puts them all back so.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/build.h"

namespace zquser {

extern std::FILE* logFile;            // none (null) when no log is open
extern GuestPtr infoBlock;            // kept, never copied, never written
extern uint16_t debuggerDataSegment;  // 16-bit build: SS at USERAPIINIT

}  // namespace zquser
