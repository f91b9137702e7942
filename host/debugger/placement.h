// The debuggee put into the machine from its target: its descriptors, memory, modules, drives
// and symbols, and the 16-bit debugger's extender kernel where the target has one.
#pragma once

#include <cstdint>
#include <string>

#include "host/debuggee/debuggee.h"
#include "host/debuggee/symbols.h"
#include "host/world/world.h"

namespace zqhost {

// Over the debugger's world; throws InputError (with the target file's line) where the target
// asks for what the machine cannot give. The debugger's own entries are placed as beside a live
// guest: in entries the target leaves free, from the top of the local table down (from the top
// of the global one, beyond the target's gdt_limit, when the local table has none free), never
// over one the target declares. The target's symbols: variables, known by name alone.
SymbolFile placeTarget(const Target& target, bool build16, DebuggerWorld& world);

// The 16-bit build's far heap holds the descriptor of its first segment from the start, as once
// the plug-in's first far allocation has taken it, so that the tables list the same entries
// before the plug-in's windows open as while they are open.
void reserveFarHeap();

}  // namespace zqhost
