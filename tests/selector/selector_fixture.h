// The Selector Window's tests' machine: a debuggee with a mix of descriptors, over a screen
// fixture; keys come one per wait, as a person types them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/screen_fixture.h"
#include "tests/support/target_fixture.h"

namespace selectortest {

using zqm::Descriptor;
using zqtest::attrAt;
using zqtest::TargetFixture;
using zqtest::textAt;
using zquser::kBuild16;

constexpr uint16_t kData = 0x008F;      // entry 17: read/write data, accessed
constexpr uint16_t kCode = 0x0097;      // readable code
constexpr uint16_t kExecOnly = 0x009F;  // execute-only code: fails VERR
constexpr uint16_t kAbsent = 0x00A7;    // not present data
constexpr uint16_t kLdtDesc = 0x00AF;   // a system descriptor (an LDT)
constexpr uint16_t kGate = 0x00B7;      // a call gate

class SelectorTest : public zqtest::ScreenFixture {
  protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        TargetFixture::prepare();
        TargetFixture::place(kData, Descriptor::make(0x00120000, 0xFFFF, 0xF3));
        TargetFixture::place(kCode, Descriptor::make(0x00130000, 0x0FFF, 0xFB));
        TargetFixture::place(kExecOnly, Descriptor::make(0x00140000, 0x07FF, 0xF9));
        TargetFixture::place(kAbsent, Descriptor::make(0x00150000, 0x0FFF, 0x73));
        TargetFixture::place(kLdtDesc, Descriptor::make(0x00160000, 0x00FF, 0xE2));
        TargetFixture::place(kGate, Descriptor::make(0x00000000, 0x0000, 0xEC));
        TargetFixture::fill(0x00120000, 0x1000);
    }

    // The text of client row `row` (1-based) of a window whose client area starts at column 3.
    static std::string row(int y, int length = 75) { return textAt(3, y, length); }
    static std::string trimmed(std::string text) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
};

// A selector as a test name: "sel008F".
inline std::string selectorName(uint16_t selector) {
    char name[8];
    std::snprintf(name, sizeof name, "sel%04X", unsigned{selector});
    return name;
}

}  // namespace selectortest
