// Where the stop is, from QEMU's `info registers` text: the mode, the privilege level, the
// control registers and the system tables, and the line that says why no LDT is listed.
#include <gtest/gtest.h>

#include <string>

#include "host/debuggee/stopplace.h"
#include "host/live/inforegisters.h"
#include "tests/support/cases.h"

namespace zqhost {
namespace {

// The lines every text shares: the general registers but EFL, and the data segments.
std::string infoRegisters(const std::string& efl, const std::string& cs, const std::string& ldt,
                          const std::string& cr0, const std::string& cr4) {
    // CPL, CR3, TR, GDT and IDT are fixed here, and the tests compare against these same values,
    // so a change must be made in both places. The arguments are pasted in unchecked: cs and ldt
    // carry the whole rest of their line, from the selector on.
    return "EAX=00000001 EBX=00000002 ECX=00000003 EDX=00000004\n"
           "ESI=00000005 EDI=00000006 EBP=00000007 ESP=00000008\n"
           "EIP=00100123 EFL=" +
           efl +
           " [-------] CPL=3 II=0 A20=1 SMM=0 HLT=0\n"
           "ES =007b 00000000 ffffffff 00cff300 DPL=3 DS   [-WA]\n"
           "CS =" +
           cs +
           "\n"
           "SS =007b 00000000 ffffffff 00cff300 DPL=3 DS   [-WA]\n"
           "DS =007b 00000000 ffffffff 00cff300 DPL=3 DS   [-WA]\n"
           "FS =0000 00000000 00000000 00000000\n"
           "GS =0033 0aa34840 ffffffff 00d0f300 DPL=3 DS   [-WA]\n"
           "LDT=" +
           ldt +
           "\n"
           "TR =0080 ff7ea000 0000407b 00008900 DPL=0 TSS32-avl\n"
           "GDT=     ff7e8000 000000ff\n"
           "IDT=     ff7e7000 000007ff\n"
           "CR0=" +
           cr0 + " CR2=b7f00000 CR3=0a3f4000 CR4=" + cr4 + "\n";
}

// The 32-bit and 16-bit code segments differ in the CS32 or CS16 tag and in the descriptor's D
// bit, bit 22 of the flags: set in 00cffb00, clear in 0000fb00.
constexpr const char* kCs32 = "0073 00000000 ffffffff 00cffb00 DPL=3 CS32 [-RA]";
constexpr const char* kCs16 = "000f 00110000 0000ffff 0000fb00 DPL=3 CS16 [-RA]";
constexpr const char* kLdt = "0088 0b2c1000 0000ffff 00008200 DPL=0 LDT";
// The selector of 0 is what marks the LDT as not loaded; the rest of the line still looks like an
// LDT.
constexpr const char* kNoLdt = "0000 00000000 00000000 00008200 DPL=0 LDT";

struct PlaceRow {
    const char* name;
    std::string text;
    const char* mode;
    const char* reason;  // empty: an LDT is listed
    bool code32;
};

// CR0 bit 0 is protected mode and bit 31 paging: 80050033 has both, 00000011 the first, 60000010
// neither. CR4 bit 5 is PAE, set in 6f0 and clear in 690. EFL 00020246 has bit 17, virtual-8086
// mode. The mode comes before the LDTR in choosing the reason: the virtual-8086 row has an LDT
// loaded and still gets one, and the real mode row names the mode though its LDTR is 0 too.
const PlaceRow kPlaces[] = {
    {"LinuxProcessWithPae", infoRegisters("00000246", kCs32, kLdt, "80050033", "000006f0"),
     "32-bit protected mode, paging (PAE)", "", true},
    {"TwoLevelPaging", infoRegisters("00000246", kCs32, kLdt, "80050033", "00000690"),
     "32-bit protected mode, paging", "", true},
    {"SixteenBitClientWithoutPaging", infoRegisters("00003202", kCs16, kLdt, "00000011", "0"),
     "16-bit protected mode, no paging", "", false},
    {"NoLdtLoaded", infoRegisters("00000246", kCs32, kNoLdt, "80050033", "000006f0"),
     "32-bit protected mode, paging (PAE)",
     "no LDT is loaded at this stop: LDTR is 0, every local selector is invalid", true},
    {"VirtualEightySix", infoRegisters("00020246", kCs16, kLdt, "80050033", "000006f0"),
     "virtual-8086 mode, paging (PAE)",
     "the guest is in virtual-8086 mode at this stop: its segments are not the LDT's", false},
    {"RealMode",
     infoRegisters("00000002", "f000 ffff0000 0000ffff 00009b00", kNoLdt, "60000010", "0"),
     "real mode", "no LDT is loaded at this stop: the guest is in real mode", false},
};

class StopPlaces : public ::testing::TestWithParam<PlaceRow> {};

TEST_P(StopPlaces, ComeFromTheMonitorsRegisters) {
    const PlaceRow& row = GetParam();
    GuestState s;
    std::string error;
    // A text that fails to parse ends the test here, since the checks below would say nothing
    // about a half-filled state.
    ASSERT_TRUE(parseInfoRegisters(row.text, s, error)) << error;
    StopPlace p = s.place();
    EXPECT_EQ(p.cpl, 3u);
    EXPECT_EQ(p.cr3, 0x0a3f4000u);
    EXPECT_EQ(p.code32, row.code32);
    EXPECT_EQ(p.gdtr.base, 0xff7e8000u);
    EXPECT_EQ(p.gdtr.limit, 0xffu);
    EXPECT_EQ(p.idtr.base, 0xff7e7000u);
    EXPECT_EQ(p.idtr.limit, 0x7ffu);
    EXPECT_EQ(p.tr.selector, 0x0080);
    EXPECT_EQ(p.tr.base, 0xff7ea000u);
    EXPECT_EQ(p.tr.limit, 0x407bu);
    // The LDT differs between rows, so it is compared with the parsed state: this checks that
    // place() hands it on unchanged, not that it was parsed correctly.
    EXPECT_EQ(p.ldtr.selector, s.ldt.selector);
    EXPECT_EQ(p.ldtr.base, s.ldt.base);
    EXPECT_EQ(p.ldtr.limit, s.ldt.limit);
    // The flags are passed beside the place because virtual-8086 mode is told by a bit in EFLAGS.
    EXPECT_EQ(modeText(p, s.registers.eflags), row.mode);
    EXPECT_EQ(noLdtReason(p, s.registers.eflags), row.reason);
}

INSTANTIATE_TEST_SUITE_P(Texts, StopPlaces, ::testing::ValuesIn(kPlaces), zqtest::RowName{});

// Limits past the largest table the processor indexes: cut to FFFF, the given ones said.
struct ClampRow {
    const char* name;
    std::string gdt, ldt;  // the limits as the monitor shows them
    uint32_t gdtLimit, ldtLimit;
    const char* note;
};

// A limit is the offset of the last byte, so FFFF stands for a full 64 KiB and passes without a
// note, while 10000 is one too many. The note gives the limit as it came, in eight digits, with
// the GDT before the LDT when both are cut.
const ClampRow kClamps[] = {
    {"WithinBoth", "0000ffff", "0000ffff", 0xFFFF, 0xFFFF, ""},
    {"AnAbsurdLdtLimit", "000000ff", "7fffffff", 0xFF, 0xFFFF,
     "table limit past 64 KiB (LDT 7FFFFFFF): taken as FFFF"},
    {"OneByteOverInTheGdt", "00010000", "0000ffff", 0xFFFF, 0xFFFF,
     "table limit past 64 KiB (GDT 00010000): taken as FFFF"},
    {"Both", "ffffffff", "00010000", 0xFFFF, 0xFFFF,
     "table limit past 64 KiB (GDT FFFFFFFF, LDT 00010000): taken as FFFF"},
};

class StopPlaceLimits : public ::testing::TestWithParam<ClampRow> {};

TEST_P(StopPlaceLimits, ATableLimitPast64KiBIsClampedAndSaid) {
    const ClampRow& row = GetParam();
    std::string text =
        infoRegisters("00000246", kCs32, "0088 0b2c1000 " + row.ldt + " 00008200 DPL=0 LDT",
                      "80050033", "000006f0");
    // infoRegisters takes no GDT argument, so its line is swapped afterwards. The searched text is
    // 26 characters long and must match the line there exactly; otherwise find gives npos and
    // replace throws std::out_of_range.
    text.replace(text.find("GDT=     ff7e8000 000000ff"), 26, "GDT=     ff7e8000 " + row.gdt);
    GuestState s;
    std::string error;
    ASSERT_TRUE(parseInfoRegisters(text, s, error)) << error;
    StopPlace p = s.place();
    EXPECT_EQ(p.gdtr.limit, row.gdtLimit);
    EXPECT_EQ(p.ldtr.limit, row.ldtLimit);
    EXPECT_EQ(clampedLimitsNote(p), row.note);
    // An LDT is listed all the same: the note is no reason to list none.
    EXPECT_EQ(noLdtReason(p, s.registers.eflags), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, StopPlaceLimits, ::testing::ValuesIn(kClamps), zqtest::RowName{});

// A StopPlace that no monitor text has filled must still describe a usable stop. 0x202 has the
// virtual-8086 bit clear, so the mode comes from the default control registers.
TEST(StopPlace, ATargetFilesDefaultIsAPagingProtectedModeClientWithAnLdt) {
    StopPlace p;
    EXPECT_EQ(modeText(p, 0x202), "32-bit protected mode, paging");
    EXPECT_EQ(noLdtReason(p, 0x202), "");
    EXPECT_EQ(p.cpl, 3u);
    EXPECT_EQ(p.ldtr.limit, 0xFFFFu);
}

}  // namespace
}  // namespace zqhost
