// QEMU's `info registers` text read into the guest's state, as its i386 and x86_64 targets
// print it, and the texts that lack what the debugger needs.
#include "host/live/inforegisters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cases.h"

namespace zqhost {
namespace {

// A 32-bit protected-mode guest with an LDT, as qemu-system-i386 prints it.
const char* kProtected32 =
    "EAX=00000001 EBX=00000002 ECX=00000003 EDX=00000004\n"
    "ESI=00000005 EDI=00000006 EBP=00000007 ESP=00000008\n"
    "EIP=00100123 EFL=00000046 [---Z-P-] CPL=0 II=0 A20=1 SMM=0 HLT=0\n"
    "ES =0010 00000000 ffffffff 00cf9300 DPL=0 DS   [-WA]\n"
    "CS =0008 00000000 ffffffff 00cf9a00 DPL=0 CS32 [-R-]\n"
    "SS =0018 00000000 ffffffff 00cf9300 DPL=0 DS   [-WA]\n"
    "DS =0020 00000000 ffffffff 00cf9300 DPL=0 DS   [-WA]\n"
    "FS =0000 00000000 00000000 00000000\n"
    "GS =0000 00000000 00000000 00000000\n"
    "LDT=0028 00002000 0000000f 00008200 DPL=0 LDT\n"
    "TR =0030 00003000 00000067 00008b00 DPL=0 TSS32-busy\n"
    "GDT=     00001000 00000037\n"
    "IDT=     00000000 000003ff\n"
    "CR0=80000011 CR2=00000000 CR3=00200000 CR4=00000000\n"
    "DR0=00000000 DR1=00000000 DR2=00000000 DR3=00000000 \n"
    "DR6=ffff0ff0 DR7=00000400\n"
    "EFER=0000000000000000\n"
    "FCW=037f FSW=0000 [ST=0] FTW=00 MXCSR=00001f80\n"
    "FPR0=0000000000000000 0000 FPR1=0000000000000000 0000\n"
    "XMM00=00000000000000000000000000000000 XMM01=00000000000000000000000000000000\n";

// The processor at reset, in real mode: no LDT (selector 0), the GDT where the BIOS leaves it.
const char* kRealMode =
    "EAX=00000000 EBX=00000000 ECX=00000000 EDX=00000663\n"
    "ESI=00000000 EDI=00000000 EBP=00000000 ESP=00000000\n"
    "EIP=0000fff0 EFL=00000002 [-------] CPL=0 II=0 A20=1 SMM=0 HLT=0\n"
    "ES =0000 00000000 0000ffff 00009300\n"
    "CS =f000 ffff0000 0000ffff 00009b00\n"
    "SS =0000 00000000 0000ffff 00009300\n"
    "DS =0000 00000000 0000ffff 00009300\n"
    "FS =0000 00000000 0000ffff 00009300\n"
    "GS =0000 00000000 0000ffff 00009300\n"
    "LDT=0000 00000000 0000ffff 00008200\n"
    "TR =0000 00000000 0000ffff 00008b00\n"
    "GDT=     000f6c00 00000037\n"
    "IDT=     00000000 000003ff\n"
    "CR0=60000010 CR2=00000000 CR3=00000000 CR4=00000000\n";

// A ring-3 16-bit code segment of a DPMI client with its LDT, sent with CRLF line ends and
// tabs (as some stubs' consoles do).
const char* kRing3Sixteen =
    "EAX=0000abcd EBX=00001234 ECX=00000000 EDX=00000000\r\n"
    "ESI=00000010\tEDI=00000020 EBP=00000030 ESP=0000fffe\r\n"
    "EIP=00000100 EFL=00003202 [-------] CPL=3 II=0 A20=1 SMM=0 HLT=0\r\n"
    "ES =0017 00120000 0000ffff 0000f300 DPL=3 DS16 [-WA]\r\n"
    "CS =000f 00110000 0000ffff 0000fb00 DPL=3 CS16 [-RA]\r\n"
    "SS =0017 00120000 0000ffff 0000f300 DPL=3 DS16 [-WA]\r\n"
    "DS =0017 00120000 0000ffff 0000f300 DPL=3 DS16 [-WA]\r\n"
    "FS =0000 00000000 00000000 00000000\r\n"
    "GS =0000 00000000 00000000 00000000\r\n"
    "LDT=0040 0002a000 0000ffff 00008200 DPL=0 LDT\r\n"
    "TR =0048 00003000 00000067 00008b00 DPL=0 TSS32-busy\r\n"
    "GDT=     00001000 000000ff\r\n"
    "IDT=     00000800 000007ff\r\n";

// Cuts from the first match of the given text through the end of that line, so a prefix such as
// "GDT=" is enough to drop a whole row. The text must be present: EXPECT_NE only records the
// failure, and erase then throws std::out_of_range because npos lies past the end.
std::string without(const std::string& text, const std::string& line) {
    std::string out = text;
    size_t at = out.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    out.erase(at, out.find('\n', at) + 1 - at);
    return out;
}

// Changes only the first match, so the text to replace has to be long enough to hit the intended
// field: "ffffffff 00cf9a00" is found in the CS line alone, while "ffffffff" by itself would hit
// ES first. As in without(), a text that is not found ends in an exception from the string, after
// the message that names it.
std::string replaced(const std::string& text, const std::string& from, const std::string& to) {
    std::string out = text;
    size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    out.replace(at, from.size(), to);
    return out;
}

// One case: the reply's text and the state expected from it. The text is a std::string and not a
// pointer because most rows own an edited copy of one of the constants above.
struct Parsed {
    const char* name;
    std::string text;
    GuestState state;
};

GuestState protected32() {
    GuestState s;
    // The values stand in the order of the structure, which is not the order QEMU prints: after
    // EIP and EFLAGS come CS, DS, ES, FS, GS, SS, whereas the text begins its segments with ES.
    // Nearly every register has a value of its own here, so two that were swapped by the parser
    // would show.
    s.registers = {1, 2, 3, 4, 5, 6, 7, 8, 0x100123, 0x46, 0x08, 0x20, 0x10, 0, 0, 0x18};
    s.cpl = 0;
    // Selector, base, limit and flags, in the order of the text's columns.
    s.cs = {0x08, 0, 0xffffffff, 0x00cf9a00};
    s.ldt = {0x28, 0x2000, 0xf, 0x8200};
    s.gdtBase = 0x1000;
    s.gdtLimit = 0x37;
    return s;
}

GuestState realMode() {
    GuestState s;
    s.registers = {0, 0, 0, 0x663, 0, 0, 0, 0, 0xfff0, 0x2, 0xf000, 0, 0, 0, 0, 0};
    // The base is the one the processor holds, not the selector times 16: f000 would give
    // 000f0000, but the text says ffff0000, which with EIP fff0 makes the reset address fffffff0.
    // A parser that computed the base from the selector would fail here.
    s.cs = {0xf000, 0xffff0000, 0xffff, 0x9b00};
    // The flags 8200 have the present bit set, yet selector 0 means that no LDT is loaded, so this
    // state has to count as having no usable one.
    s.ldt = {0, 0, 0xffff, 0x8200};
    s.gdtBase = 0xf6c00;
    s.gdtLimit = 0x37;
    return s;
}

GuestState ring3Sixteen() {
    GuestState s;
    s.registers = {0xabcd, 0x1234, 0,      0,      0x10, 0x20,   0x30, 0xfffe,
                   0x100,  0x3202, 0x000f, 0x0017, 0x17, 0x0000, 0,    0x17};
    s.cpl = 3;
    // Selector 000f is entry 1 of the LDT at ring 3: the low two bits are the ring, bit 2 picks
    // the LDT, and the rest is the index. Bit 22 of the flags 0000fb00 is clear, which makes it a
    // 16-bit segment.
    s.cs = {0x000f, 0x110000, 0xffff, 0xfb00};
    s.ldt = {0x40, 0x2a000, 0xffff, 0x8200};
    s.gdtBase = 0x1000;
    s.gdtLimit = 0xff;
    return s;
}

void expectSegment(const CachedSegment& got, const CachedSegment& want, const char* what) {
    EXPECT_EQ(got.selector, want.selector) << what;
    EXPECT_EQ(got.base, want.base) << what;
    EXPECT_EQ(got.limit, want.limit) << what;
    EXPECT_EQ(got.flags, want.flags) << what;
}

class InfoRegistersState : public ::testing::TestWithParam<Parsed> {};

TEST_P(InfoRegistersState, TheStateOfEachKindOfGuest) {
    const Parsed& c = GetParam();
    GuestState s;
    std::string error;
    // Stops the test here on a failure, since comparing the fields of a state that was not filled
    // in would only bury the parser's error.
    ASSERT_TRUE(parseInfoRegisters(c.text, s, error)) << error;
    EXPECT_EQ(error, "");
    const Registers &got = s.registers, &want = c.state.registers;
    EXPECT_EQ(got.eax, want.eax);
    EXPECT_EQ(got.ebx, want.ebx);
    EXPECT_EQ(got.ecx, want.ecx);
    EXPECT_EQ(got.edx, want.edx);
    EXPECT_EQ(got.esi, want.esi);
    EXPECT_EQ(got.edi, want.edi);
    EXPECT_EQ(got.ebp, want.ebp);
    EXPECT_EQ(got.esp, want.esp);
    EXPECT_EQ(got.eip, want.eip);
    EXPECT_EQ(got.eflags, want.eflags);
    EXPECT_EQ(got.cs, want.cs);
    EXPECT_EQ(got.ds, want.ds);
    EXPECT_EQ(got.es, want.es);
    EXPECT_EQ(got.fs, want.fs);
    EXPECT_EQ(got.gs, want.gs);
    EXPECT_EQ(got.ss, want.ss);
    EXPECT_EQ(s.cpl, c.state.cpl);
    expectSegment(s.cs, c.state.cs, "CS");
    expectSegment(s.ldt, c.state.ldt, "LDT");
    EXPECT_EQ(s.gdtBase, c.state.gdtBase);
    EXPECT_EQ(s.gdtLimit, c.state.gdtLimit);
    // Both sides call the same method, so this only shows that the parsed LDT leads to the same
    // answer as the expected one. The rule itself is pinned by the InfoRegistersLdt rows.
    EXPECT_EQ(s.ldtUsable(), c.state.ldtUsable());
}

std::vector<Parsed> parsedRows() {
    GuestState cpl7 = protected32();
    // 7 is 111 in binary, and its low two bits give 3.
    cpl7.cpl = 3;
    GuestState noEflags = protected32();
    // The row renames EFL to EFX, so the parser finds no flags and must leave the field as a new
    // Registers has it. Taking that value from Registers{} keeps the row right if the default
    // changes.
    noEflags.registers.eflags = Registers{}.eflags;
    GuestState badDs = protected32();
    // The selector "00x0" is not a number, and the parse still succeeds with DS left at 0. CS gets
    // no such leniency: see the rows of notAPcRows().
    badDs.registers.ds = 0;
    GuestState wideBase = protected32();
    wideBase.gdtBase = 0x89abcdef;  // the low 32 bits of a 64-bit number
    return {
        {"ProtectedMode", kProtected32, protected32()},
        {"RealMode", kRealMode, realMode()},
        {"Ring3_16BitCrlfAndTabs", kRing3Sixteen, ring3Sixteen()},
        {"CplIsTwoBits", replaced(kProtected32, "CPL=0", "CPL=7"), cpl7},
        {"UpperCaseDigits", replaced(kProtected32, "ffffffff 00cf9a00", "FFFFFFFF 00CF9A00"),
         protected32()},
        // What the debugger can do without keeps what it was.
        {"NoEfl", replaced(kProtected32, "EFL=00000046", "EFX=00000046"), noEflags},
        {"ASegmentRegisterItCannotRead",
         replaced(kProtected32, "DS =0020 00000000", "DS =00x0 00000000"), badDs},
        {"SixteenDigits", replaced(kProtected32, "00001000 00000037", "0123456789abcdef 00000037"),
         wideBase},
    };
}

INSTANTIATE_TEST_SUITE_P(Rows, InfoRegistersState, ::testing::ValuesIn(parsedRows()),
                         zqtest::RowName{});

struct UsableRow {
    uint16_t selector;
    uint32_t flags;
    bool usable;
};

class InfoRegistersLdt : public ::testing::TestWithParam<UsableRow> {};

// Sets the selector and flags directly, without the parser, so the rows can pair values that no
// text above contains.
TEST_P(InfoRegistersLdt, TheLdtIsUsableWithASelectorAndThePresentBit) {
    const UsableRow& c = GetParam();
    GuestState s;
    s.ldt.selector = c.selector;
    s.ldt.flags = c.flags;
    EXPECT_EQ(s.ldtUsable(), c.usable) << std::hex << c.selector << " " << c.flags;
}

// The ring bits of the selector do not count: 2b is 28 with ring 3 and is usable, while 03 is
// still the null selector. Flags 0200 lack the present bit 8000, and flags of 8000 alone are
// enough, so the descriptor's type is not looked at.
const UsableRow kUsable[] = {
    {0x28, 0x8200, true},  {0x2b, 0x8200, true},  {0x0000, 0x8200, false},
    {0x03, 0x8200, false}, {0x28, 0x0200, false}, {0xfffc, 0x8000, true},
};

INSTANTIATE_TEST_SUITE_P(Rows, InfoRegistersLdt, ::testing::ValuesIn(kUsable), zqtest::RowName{});

struct NotAPcRow {
    const char* name;
    std::string text;
};

class InfoRegistersNotAPc : public ::testing::TestWithParam<NotAPcRow> {};

TEST_P(InfoRegistersNotAPc, ATextWithoutTheTablesOrTheCodeIsNotAPc) {
    GuestState s;
    std::string error;
    EXPECT_FALSE(parseInfoRegisters(GetParam().text, s, error));
    // The same message is expected whichever required field is absent or malformed, so a row's
    // name is what tells the cases apart.
    EXPECT_EQ(error,
              "the gdb stub is not an x86 PC stub: its monitor command \"info registers\" "
              "does not show the descriptor tables");
}

std::vector<NotAPcRow> notAPcRows() {
    const std::string full = kProtected32;
    // Each row made from the full text spoils one thing the parser insists on: EIP, CS, the LDT's
    // four columns, or the GDT's base and limit. A sign is refused as well as a stray letter, and
    // so are 17 digits even where the value would fit in 32 bits; 16 digits are the most accepted,
    // as the SixteenDigits row shows. The x86_64 text has its tables and CS and fails for want of
    // a field named EIP.
    return {
        {"Empty", ""},
        {"AnotherProcessor", "pc 0x1000\nsp 0x2000\n"},
        {"NoGdt", without(full, "GDT=")},
        {"NoLdt", without(full, "LDT=")},
        {"NoEip", replaced(full, "EIP=00100123", "XIP=00100123")},
        {"NoCs", without(full, "CS =")},
        {"TheGdtWithoutItsLimit", replaced(full, "00001000 00000037", "00001000")},
        {"TheGdtsBaseNotANumber", replaced(full, "00001000 00000037", "0000100g 00000037")},
        {"TheLdtShortOfItsFlags", replaced(full, "0000000f 00008200 DPL=0 LDT", "0000000f")},
        {"TheLdtsSelectorNotANumber", replaced(full, "LDT=0028", "LDT=00z8")},
        {"CsBaseNotANumber", replaced(full, "CS =0008 00000000", "CS =0008 -0000000")},
        {"EipNotANumber", replaced(full, "EIP=00100123", "EIP=0010012x")},
        {"EipWith17Digits", replaced(full, "EIP=00100123", "EIP=00000000000100123")},
        // qemu-system-x86_64 names the registers RAX ... RIP.
        {"X86_64",
         "RAX=0000000000000000 RBX=0000000000000000\n"
         "RIP=000000000000fff0 RFL=00000002 [-------] CPL=0 II=0 A20=1 SMM=0 HLT=0\n"
         "CS =f000 00000000ffff0000 0000ffff 00009b00\n"
         "LDT=0000 0000000000000000 0000ffff 00008200\n"
         "GDT=     0000000000000000 0000ffff\n"},
    };
}

INSTANTIATE_TEST_SUITE_P(Rows, InfoRegistersNotAPc, ::testing::ValuesIn(notAPcRows()),
                         zqtest::RowName{});

// Runs of blanks as long as a reply can hold read as one blank, wherever they stand: between
// fields, between a name and its '=', between the GDT's numbers.
TEST(InfoRegisters, LongRunsOfBlanksReadLikeOne) {
    // The runs add up to about 60,000 blanks, which with the text of roughly 1 KB stays below the
    // 65,536 bytes a reply may have.
    std::string text = replaced(
        kProtected32, "GDT=     00001000 00000037",
        "GDT=" + std::string(30000, ' ') + "00001000" + std::string(10000, ' ') + "00000037");
    text = replaced(text, "EAX=00000001 EBX", "EAX=00000001" + std::string(10000, ' ') + "EBX");
    text = replaced(text, "DS =0020", "DS" + std::string(10000, ' ') + "=0020");
    // Guards the test's own input: past the limit the parse would fail for its length and say
    // nothing about blanks.
    ASSERT_LE(text.size(), kInfoRegistersLimit);
    GuestState s;
    std::string error;
    ASSERT_TRUE(parseInfoRegisters(text, s, error)) << error;
    EXPECT_EQ(s.gdtBase, 0x1000u);
    EXPECT_EQ(s.gdtLimit, 0x37u);
    EXPECT_EQ(s.registers.eax, 1u);
    // EBX follows a run of 10,000 blanks, so its value shows that the field after a long gap is
    // still found.
    EXPECT_EQ(s.registers.ebx, 2u);
    EXPECT_EQ(s.registers.ds, 0x20);
}

TEST(InfoRegisters, AnAnswerLongerThan64KiBIsRefused) {
    std::string full = kProtected32;
    // Pads with blanks to exactly 65,536 bytes, the longest text accepted. Blanks carry no
    // meaning, so when one more is added below, only the length can be the cause of the refusal.
    std::string longest = full + std::string(0x10000 - full.size(), ' ');
    GuestState s;
    std::string error;
    EXPECT_TRUE(parseInfoRegisters(longest, s, error)) << error;
    EXPECT_EQ(s.gdtLimit, 0x37u);
    // A new state is needed for the refused text, because the first one already holds the limit 37
    // and could not show whether anything was written.
    GuestState t;
    EXPECT_FALSE(parseInfoRegisters(longest + " ", t, error));
    EXPECT_EQ(error, "the gdb stub's answer to \"info registers\" is longer than 64 KiB");
    EXPECT_EQ(t.gdtLimit, 0u);  // nothing of it taken
}

}  // namespace
}  // namespace zqhost
