// The debuggee's current stop as a target file that zqhost opens again: the debugger's fields,
// the registers, the local descriptor table's entries, the modules and symbols, and the memory
// behind the table's readable segments as files in a folder beside it (FILE's name with .mem
// for its extension), up to a number of bytes; what was left out is said in the file.
#pragma once

#include <cstdint>
#include <string>

#include "host/debugger/debugger.h"

namespace zqhost {

struct SavedTarget {
    uint64_t bytesSaved = 0;  // of memory, in the files
    uint64_t bytesLeftOut = 0;
};

// Throws ScriptFailure (status kExitWriteFailed) naming a file that cannot be written.
SavedTarget saveTarget(Debugger& debugger, const std::string& path, uint64_t maxBytes,
                       const std::string& where);

}  // namespace zqhost
