// The stand-in debugger's own screen, drawn into the machine's video memory: what a plug-in's
// windows open over and must leave as they found it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/zquser.h"
#include "host/debuggee/target.h"

namespace zqhost {

void drawDebuggerScreen(const Target& target, const std::string& pluginModule,
                        zquser::StopReason stopReason);
// The status line after the debuggee stopped again. A target file's debuggee is a `snapshot`:
// its stops are the plug-in's events only, nothing runs and EIP stays, and the line says so.
void drawStopReason(zquser::StopReason stopReason, bool snapshot = false);
// A line for the user below the status line (an empty text clears it).
void drawMessage(const std::string& text);

}  // namespace zqhost
