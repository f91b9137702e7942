// A debuggee in the machine, as a debugger puts it there (the debugger's world: the plug-in's
// own flat code and data selectors, the debugger's stack, a DPMI client of the build's width,
// the debuggee's process handle), and descriptors and memory that each test adds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/build.h"
#include "host/world/world.h"
#include "machine/machine.h"
#include "plugin/state.h"
#include "target/descriptor.h"

namespace zqtest {

class TargetFixture {
  public:
    static constexpr uint16_t kOwnCode = 0x001F;  // entry 3
    static constexpr uint16_t kOwnData = 0x0027;  // entry 4
    static constexpr uint16_t kStack = 0xFFFF;    // entry 8191, the debugger's data
    static constexpr uint32_t kStackBase = zqhost::DebuggerWorld::kDataBase;
    static constexpr uint32_t kProcess = 0x5C;

    TargetFixture() {
        zqm::machine().reset();
        prepare();
    }

    // The debugger's part of the machine, on a machine just reset, without the debugger's own
    // code segment: the tests' evaluators are bound at addresses of their own. The plug-in
    // starts as freshly loaded, with the debuggee's process as it finds it.
    static void prepare() {
        zqm::machine().log().stopCapture();
        zqhost::DebuggerWorld::Plan plan;
        plan.build16 = zquser::kBuild16;
        plan.process = kProcess;
        plan.codeSegment = false;
        plan.pluginCode = kOwnCode;
        plan.pluginData = kOwnData;
        zqhost::DebuggerWorld world(plan);
        EXPECT_EQ(world.dataSelector(), kStack);
        zquser::resetPluginState();
        zquser::targetProcess = kProcess;
    }

    static void place(uint16_t selector, const zqm::Descriptor& d) {
        zqm::machine().ldt().set(zqm::selectorIndex(selector), d);
    }

    // Commits [linear, linear + size) and fills it with the byte pattern 0, 1, 2, ...
    // counted from `linear`.
    static void fill(uint32_t linear, uint32_t size) {
        auto& memory = zqm::machine().memory();
        memory.commit(linear, size);
        for (uint32_t i = 0; i < size; ++i) {
            auto b = static_cast<uint8_t>(linear + i);
            memory.write(linear + i, &b, 1);
        }
    }

    // The DPMI functions called since the last clear, as AX values.
    static std::vector<uint16_t> dpmiFunctions() {
        std::vector<uint16_t> out;
        for (const auto& call : zqm::machine().dpmi().calls()) out.push_back(call.in.ax);
        return out;
    }

    // Captured log lines that begin with `prefix`.
    static std::vector<std::string> logLines(const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& line : zqm::machine().log().captured()) {
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        }
        return out;
    }
};

}  // namespace zqtest
