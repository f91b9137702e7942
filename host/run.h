// zqhost's run once its command line is read: its start (the files it writes, the plug-in,
// the debuggee, the debugger, then the terminal or the script) and its end, the same on every
// way out: the live PC let go, the files closed and their failures said, the exit status.
#pragma once

#include "host/options.h"

namespace zqhost {

// The exit status; every failure is said on standard error first.
int runZqhost(const Options& options);

}  // namespace zqhost
