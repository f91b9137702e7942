// The debugger's world the system's benchmarks run in: the plug-in's own selectors where the
// tests have them (code 001F, data `ownData`) and the debuggee's process 5C.
#pragma once

#include <cstdint>

#include "base/build.h"
#include "host/world/world.h"
#include "machine/machine.h"
#include "target/descriptor.h"

namespace zqbench {

inline zqhost::DebuggerWorld setUpWorld(uint16_t ownData) {
    zqm::machine().reset();
    zqhost::DebuggerWorld::Plan plan;
    plan.build16 = zquser::kBuild16;
    plan.process = 0x5C;
    plan.codeSegment = false;
    plan.pluginCode = 0x1F;
    plan.pluginData = ownData;
    zqhost::DebuggerWorld world(plan);
    zquser::targetProcess = 0x5C;
    return world;
}

}  // namespace zqbench
