// The stand-in debugger's own screen, drawn into the machine's video memory: what a plug-in's
// windows open over and must leave as they found it.
#pragma once

#include <cstdint>
#include <string>

#include "host/target.h"

namespace zqhost {

void drawDebuggerScreen(const Target& target, const std::string& pluginModule, uint8_t stopReason);
// The status line after the debuggee stopped again.
void drawStopReason(uint8_t stopReason);

}  // namespace zqhost
