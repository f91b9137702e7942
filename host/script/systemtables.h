// The interrupt descriptor table and the task state segment of the debuggee at its stop, as
// `print idt` and `print tss` print them: the guest's tables of a live PC, a target file's
// [processor] table and memory. The texts are host/debuggee/systemtables.h's over this stop.
#pragma once

#include <string>

#include "host/debuggee/systemtables.h"
#include "host/debugger/debugger.h"

namespace zqhost {

// The stop as the readers take it: where the processor stands, the guest's own descriptor
// tables (never the debugger's entries beside them) and the debuggee's linear memory.
SystemView systemView(Debugger& debugger);

// Exactly what `print idt` and `print tss` print. Each throws HostError with a one-line
// message where the command fails (print tss in real mode, or with TR null).
std::string idtText(Debugger& debugger);
std::string tssText(Debugger& debugger);

}  // namespace zqhost
