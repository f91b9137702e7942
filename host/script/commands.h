// The script commands that read the debuggee and check the screen: print, dump, find, save,
// save-target, expect and expect-not. Each writes its answer to `out` in a line-oriented form,
// one header line naming the columns and one line per item (see the manual), and messages to
// standard error; a failure throws ScriptFailure with its message.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/debugger/debugger.h"
#include "host/script/script.h"

namespace zqhost {

// `where` ("SCRIPT:LINE") starts every message.
void runInspection(Debugger& debugger, const ScriptCommand& command, const std::string& where,
                   std::FILE* out);

// The texts of the print commands, also for the benchmarks: a descriptor table as the
// plug-in's build asks about it (its OWN column marking the entries of `own`, the debugger's),
// and the debuggee's registers and stop.
std::string descriptorTable(bool build16, bool global, const std::vector<OwnSelector>& own = {});
std::string registerText(Debugger& debugger);

}  // namespace zqhost
