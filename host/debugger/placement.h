// The debuggee put into the machine from its target: its descriptors, memory, modules, drives
// and symbols, and the 16-bit debugger's extender kernel where the target has one.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "host/debuggee/target.h"

namespace zqhost {

// Over the debugger's world; throws InputError (with the target file's line) where the target
// asks for what the machine cannot give. The symbols, by their names in lower case.
std::map<std::string, uint32_t> placeTarget(const Target& target, bool build16);

}  // namespace zqhost
