// The stand-in debugger's own screen, drawn into the machine's video memory: what a plug-in's
// windows open over and must leave as they found it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "api/zquser.h"
#include "host/debuggee/debuggee.h"
#include "host/debuggee/stopplace.h"

namespace zqhost {

void drawDebuggerScreen(const Target& target, const std::string& pluginModule,
                        zquser::StopReason stopReason);
// The status line after the debuggee stopped again; `Running` while it runs. A target file's
// debuggee is a `snapshot`: its stops are the plug-in's events only, nothing runs and EIP
// stays, and the line says so. `where`: the symbol that names CS:EIP, said after the reason.
void drawStopReason(zquser::StopReason stopReason, bool snapshot = false,
                    const std::string& where = "");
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
// listed (a live PC has none): as many as rows 16-21 hold, the last saying how many more. A
// line too long for its 37 columns (a long symbol's name) ends in a `>`, as the status line.
void drawPointList(const std::vector<std::string>& lines);
// A line for the user below the status line (an empty text clears it). The key bar is the
// line below it, so a message has one line: texts are written to fit it, and one that still
// does not (a stub's reason, an address as typed) is shortened in the middle, marked "...".
void drawMessage(const std::string& text);
// How many columns the message line has, and a text as the message line shows it.
constexpr size_t kMessageWidth = 78;
std::string messageLine(const std::string& text);
// A dialog on the message line: its label, then what has been typed and the cursor; a text too
// long for the line shows its end, after "...".
std::string promptLine(const std::string& label, const std::string& typed);
// The bottom line: the keys that do something on this target (F2, F4 and F6 only on a live
// PC).
// Beside gdb (`besideGdb`) F7 instead of the keys that run the guest.
void drawKeyBar(bool live, bool besideGdb = false);

}  // namespace zqhost
