// The debuggee's current stop as a target file that zqhost opens again: the debugger's fields,
// the registers, the entries of both descriptor tables, the modules and symbols, and the memory
// behind the tables' readable segments as files in a folder beside it (FILE's name with .mem
// for its extension), up to a number of bytes; what was left out is said in the file.
#pragma once

#include <cstdint>
#include <string>

#include <vector>

#include "host/debugger/debugger.h"
#include "machine/descriptor.h"

namespace zqhost {

struct SavedTarget {
    uint64_t bytesSaved = 0;  // of memory, in the files
    uint64_t bytesLeftOut = 0;
};

// One entry of a descriptor table as the file gives it: [[descriptor]] or [[global_descriptor]].
struct SavedEntry {
    unsigned index = 0;
    zqm::Descriptor descriptor;
    bool global = false;
    uint16_t selector() const {
        return global ? static_cast<uint16_t>((index << 3) | 3) : zqm::localSelector(index);
    }
};

// A live guest's entries of one table at its stop (`guest`, as read), as the machine's copy of
// the table holds them: every entry in use there, in order, but one that the debugger's own
// entry keeps out of sight, which is a line in `leftOut` with its values and why instead. Global
// entry 0 and empty global entries are free, never the guest's.
std::vector<SavedEntry> guestEntriesAtStop(const std::vector<zqm::Descriptor>& guest,
                                           const zqm::DescriptorTable& table, bool global,
                                           std::vector<std::string>& leftOut);

// Throws ScriptFailure (status kExitWriteFailed) naming a file that cannot be written.
SavedTarget saveTarget(Debugger& debugger, const std::string& path, uint64_t maxBytes,
                       const std::string& where);

}  // namespace zqhost
