// A target file's [processor] table: where the processor stands at the stop, each key
// optional, the defaults a paging protected-mode DPMI client's.
// (Its errors are rows of the target file's field errors, targetfile_fields_test.cpp.)
#include <gtest/gtest.h>

#include <string>

#include "host/debuggee/targetfile.h"

namespace {

using zqhost::parseTarget;

TEST(ProcessorTable, EveryKeyIsRead) {
    auto t = parseTarget(R"([processor]
cpl = 0
cr0 = 0x80050033
cr3 = 0x0A3F4000
cr4 = 0x6F0
gdt_base = 0xFF7E8000
gdt_limit = 0xFF
idt_base = 0xFF7E7000
idt_limit = 0x7FF
ldtr = 0x88
ldt_base = 0x0B2C1000
ldt_limit = 0xFFFF
tr = 0x80
tr_access = 0x8B
tr_base = 0xFF7EA000
tr_limit = 0x407B
)",
                         "t.toml", ".");
    const auto& p = t.place;
    EXPECT_EQ(p.cpl, 0u);
    EXPECT_EQ(p.cr0, 0x80050033u);
    EXPECT_EQ(p.cr3, 0x0A3F4000u);
    EXPECT_EQ(p.cr4, 0x6F0u);
    EXPECT_EQ(p.gdtr.base, 0xFF7E8000u);
    EXPECT_EQ(p.gdtr.limit, 0xFFu);
    EXPECT_EQ(p.idtr.base, 0xFF7E7000u);
    EXPECT_EQ(p.idtr.limit, 0x7FFu);
    EXPECT_EQ(p.ldtr.selector, 0x88);
    EXPECT_EQ(p.ldtr.base, 0x0B2C1000u);
    EXPECT_EQ(p.ldtr.limit, 0xFFFFu);
    EXPECT_EQ(p.tr.selector, 0x80);
    EXPECT_EQ(p.tr.base, 0xFF7EA000u);
    EXPECT_EQ(p.tr.limit, 0x407Bu);
    EXPECT_EQ(p.tr.access, 0x8B);
}

TEST(ProcessorTable, AFileWithoutItGetsTheDefaults) {
    auto t = parseTarget("name = \"x\"\n", "t.toml", ".");
    zqhost::StopPlace defaults;
    EXPECT_EQ(t.place.cr0, defaults.cr0);
    EXPECT_EQ(t.place.cpl, 3u);
    EXPECT_EQ(t.place.ldtr.selector, defaults.ldtr.selector);
    EXPECT_NE(t.place.ldtr.selector, 0);
    // TR's type is not known: the descriptor TR names gives it.
    EXPECT_EQ(t.place.tr.access, 0);
}

}  // namespace
