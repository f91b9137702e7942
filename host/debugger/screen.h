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
// The status line after the debuggee stopped again.
void drawStopReason(zquser::StopReason stopReason);
// The code pane as a live debuggee's bytes from CS:EIP on (`bytes` holds -1 for a byte that
// cannot be read), in place of the listing a target file's debuggee gets.
void drawCodeBytes(uint16_t cs, uint32_t eip, const std::vector<int>& bytes);
// A line for the user below the status line (an empty text clears it).
void drawMessage(const std::string& text);

}  // namespace zqhost
