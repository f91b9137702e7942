// A debugger's data in guest memory, as small as the plug-in's entry points need, laid out
// for the build under test (flat pointers, or far pointers through one data selector).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/build.h"
#include "machine/machine.h"
#include "plugin/state.h"

namespace zqtest {

class GuestFixture {
  public:
    static constexpr uint32_t kBase = 0x00200000;
    static constexpr uint16_t kSelector = 0x004F;  // local entry 9

    GuestFixture() {
        auto& m = zqm::machine();
        m.reset();
        m.memory().commit(kBase, 0x10000);
        m.ldt().set(zqm::selectorIndex(kSelector), zqm::Descriptor::make(kBase, 0xFFFF, 0xF3));
        // Plug-in state starts as a freshly loaded library's.
        zquser::resetPluginState();
    }

    // A guest pointer to `offset` in the fixture's segment.
    static uint32_t pointer(uint32_t offset) {
        if constexpr (zquser::kBuild16)
            return zqm::makeFar(kSelector, static_cast<uint16_t>(offset));
        return kBase + offset;
    }

    template <typename T>
    static void put(uint32_t offset, T value) {
        zqm::machine().memory().write(kBase + offset, &value, sizeof value);
    }
};

}  // namespace zqtest
