// What one table of a target file says of another, checked once the whole file is read: each
// throws InputError at the line that is wrong.
#pragma once

#include "host/debuggee/debuggee.h"

namespace zqhost::targetfile {

// The module checks that need the whole file: handles and segments each in one module, every
// segment declared, and the even/odd pairs the 16-bit owner service answers for.
void checkModules(Target& target);

// The screen selector is the debugger's: none of the target's descriptors may hold it.
void checkScreenSelector(const Target& target);

// No descriptor lies on the entry of the plug-in's own code_selector or data_selector, which the
// debugger holds for the plug-in: refused at the descriptor's line, naming both.
void checkPluginEntries(const Target& target);

}  // namespace zqhost::targetfile
