// The interactive session: the terminal joined to the debugger. It sits above both, so that
// the terminal knows nothing of the debugger and the debugger nothing of the terminal.
#pragma once

#include "host/debugger/debugger.h"
#include "host/terminal/terminalinput.h"

namespace zqhost {

// The debugger's start, every key until F10 or Alt-X (or the end of the terminal's input),
// then its finish. Returns the exit status.
int runTerminalSession(Debugger& debugger, TermEventSource& source);

}  // namespace zqhost
