// The stand-in debugger's own screen, drawn into the machine's video memory: what a plug-in's
// windows open over and must leave as they found it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/zquser.h"
#include "host/debuggee/stopplace.h"
#include "host/debuggee/target.h"

namespace zqhost {

void drawDebuggerScreen(const Target& target, const std::string& pluginModule,
                        zquser::StopReason stopReason);
// The status line after the debuggee stopped again; `Running` while it runs. A target file's
// debuggee is a `snapshot`: its stops are the plug-in's events only, nothing runs and EIP
// stays, and the line says so.
void drawStopReason(zquser::StopReason stopReason, bool snapshot = false);
// The status line with a text of its own.
void drawStatus(const std::string& text);

// A selector of the debugger's own (its segments, the plug-in's, the machine's), and whether
// its entry keeps an entry of the debuggee's out of sight.
struct OwnSelector {
    uint16_t selector = 0;
    bool hidesDebuggees = false;
};
// Where the processor stands at the stop (mode, CPL, control registers, system tables), the
// debugger's own selectors and, when the Selector Window lists no LDT the debuggee uses, why.
void drawStopPlace(const StopPlace& place, uint32_t eflags, const std::vector<OwnSelector>& own);
// A live debuggee's breakpoints and watchpoints, one line each, where a target's modules are
// listed (a live PC has none): as many as rows 16-21 hold, the last saying how many more.
void drawPointList(const std::vector<std::string>& lines);
// A line for the user below the status line (an empty text clears it).
void drawMessage(const std::string& text);

}  // namespace zqhost
