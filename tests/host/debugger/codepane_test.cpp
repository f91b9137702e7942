// The code pane's lines: the debuggee's bytes decoded in 16- and 32-bit code, unreadable bytes
// shown as such with decoding going on after them, the bytes read through the code segment
// from the machine's memory, and the width a live processor's state gives.
#include "host/debugger/codepane.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/live/inforegisters.h"
#include "machine/machine.h"
#include "tests/support/cases.h"
#include "tests/support/long_encodings.h"

namespace {

using zqhost::CodeBytes;
using zqhost::CodeSegment;

// The bytes are held as int so that this marker lies outside 0 to 0xFF and a real 0xFF byte stays
// distinct from it.
constexpr int U = -1;  // a byte that cannot be read

// A line as "address|bytes|text".
std::vector<std::string> shown(const std::vector<zqhost::CodeLine>& lines) {
    // Joining the three columns into one string lets a test compare a whole pane at once, and a
    // failure prints the lines as a reader would see them.
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(line.address + "|" + line.bytes + "|" + line.text);
    return out;
}

struct DecodeRow {
    const char* name;
    // True decodes the bytes as 32-bit code, false as 16-bit code; it also sets how many digits
    // the offset takes.
    bool big;
    uint32_t offset;
    std::vector<int> bytes;
    // An upper bound, not the count expected: decoding also stops when the bytes run out, so most
    // rows give 12 and expect fewer.
    int lines;
    std::vector<std::string> expected;
};

class CodeLines : public ::testing::TestWithParam<DecodeRow> {};

TEST_P(CodeLines, DecodeAsTheSegmentsWidthSays) {
    const DecodeRow& row = GetParam();
    // The selector is only printed in front of each offset here. No descriptor is set up for it,
    // since the bytes and the width are handed in directly.
    auto lines =
        zqhost::decodeCodeLines(0x47, row.big, CodeBytes{row.offset, row.bytes}, row.lines);
    EXPECT_EQ(shown(lines), row.expected);
    // Each line begins where the one before it ended.
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].offset, lines[i - 1].offset + lines[i - 1].length) << i;
}

const DecodeRow kDecodeRows[] = {
    {"TheSamplesBreakpointAndEpilogue",
     true,
     0x42,
     {0xCC, 0x8B, 0x45, 0xF8, 0x5F, 0x5E, 0x5B, 0x8B, 0xE5, 0x5D, 0xC3},
     12,
     {"0047:00000042|CC|int3", "0047:00000043|8B45F8|mov eax, [ebp-0x08]",
      "0047:00000046|5F|pop edi", "0047:00000047|5E|pop esi", "0047:00000048|5B|pop ebx",
      "0047:00000049|8BE5|mov esp, ebp", "0047:0000004B|5D|pop ebp", "0047:0000004C|C3|ret"}},
    {"APrologueIn32BitCode",
     true,
     0x1000,
     {0x55, 0x89, 0xE5},
     12,
     {"0047:00001000|55|push ebp", "0047:00001001|89E5|mov ebp, esp"}},
    {"TheSamePrologueIn16BitCode",
     false,
     0x1000,
     {0x55, 0x89, 0xE5},
     12,
     {"0047:1000|55|push bp", "0047:1001|89E5|mov bp, sp"}},
    {"OperandSizesFollowTheWidth",
     false,
     0x100,
     {0xB8, 0x34, 0x12, 0x66, 0xB8, 0x78, 0x56, 0x34, 0x12, 0x8B, 0x46, 0xFE, 0x00, 0x00},
     12,
     {"0047:0100|B83412|mov ax, 0x1234", "0047:0103|66B878563412|mov eax, 0x12345678",
      "0047:0109|8B46FE|mov ax, [bp-0x02]", "0047:010C|0000|add [bx+si], al"}},
    {"The32BitReadingOfThoseBytes",
     true,
     0x100,
     {0xB8, 0x34, 0x12, 0x00, 0x00, 0x8B, 0x46, 0xFE, 0x00, 0x00, 0x8B, 0x04, 0x8E},
     12,
     {"0047:00000100|B834120000|mov eax, 0x1234", "0047:00000105|8B46FE|mov eax, [esi-0x02]",
      "0047:00000108|0000|add [eax], al", "0047:0000010A|8B048E|mov eax, [esi+ecx*4]"}},
    {"JumpsShowTheirTargetAsAnOffset16",
     false,
     0x100,
     {0xEB, 0xFE, 0xE8, 0xFB, 0xFF},
     12,
     {"0047:0100|EBFE|jmp 0x0100", "0047:0102|E8FBFF|call 0x0100"}},
    {"JumpsShowTheirTargetAsAnOffset32",
     true,
     0x42,
     {0xEB, 0xFE, 0xE8, 0xF9, 0xFF, 0xFF, 0xFF},
     12,
     {"0047:00000042|EBFE|jmp 0x00000042", "0047:00000044|E8F9FFFFFF|call 0x00000042"}},
    {"ALongInstructionsBytesAreWhole",
     true,
     0,
     {0xC7, 0x45, 0xF8, 0x78, 0x56, 0x34, 0x12},
     12,
     {"0047:00000000|C745F878563412|mov dword ptr [ebp-0x08], 0x12345678"}},
    {"AnOffsetPastSixteenBitsIsShownWhole", false, 0x10000, {0x90}, 12, {"0047:00010000|90|nop"}},
    {"UnreadableBytesInTheMiddle",
     true,
     0x10,
     {0x90, U, U, 0x90},
     12,
     {"0047:00000010|90|nop", "0047:00000011|????|??", "0047:00000013|90|nop"}},
    {"UnreadableBytesAtTheStartTakeALinePerFour",
     true,
     0x20,
     {U, U, U, U, U, U, 0x5D, 0xC3},
     12,
     {"0047:00000020|????????|??", "0047:00000024|????|??", "0047:00000026|5D|pop ebp",
      "0047:00000027|C3|ret"}},
    {"AnInstructionCutShortByUnreadableBytes",
     true,
     0x30,
     {0x90, 0x8B, 0x45, U, U, 0x90},
     12,
     {"0047:00000030|90|nop", "0047:00000031|8B45|(runs into unreadable bytes)",
      "0047:00000033|????|??", "0047:00000035|90|nop"}},
    {"AnEncodingThatIsNoInstructionTakesOneByte",
     true,
     0x40,
     {0xFE, 0xF8, 0x90},
     12,
     {"0047:00000040|FE|(bad)", "0047:00000041|F8|clc", "0047:00000042|90|nop"}},
    {"AnInstructionPastTheBytesGivenIsLeftOut",
     true,
     0x50,
     {0x90, 0x8B, 0x45},
     12,
     {"0047:00000050|90|nop"}},
    {"NoMoreLinesThanThePaneHolds",
     true,
     0x60,
     {0x90, 0x90, 0x90, 0x90, 0x90},
     3,
     {"0047:00000060|90|nop", "0047:00000061|90|nop", "0047:00000062|90|nop"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, CodeLines, ::testing::ValuesIn(kDecodeRows), zqtest::RowName{});

// A memory operand's size keyword: said wherever no register operand of its size gives it.
struct SizeRow {
    const char* name;
    bool big;
    std::vector<int> bytes;
    const char* text;
};

class SizeKeywords : public ::testing::TestWithParam<SizeRow> {};

TEST_P(SizeKeywords, AreSaidUnlessARegisterGivesTheSize) {
    const SizeRow& row = GetParam();
    auto lines = zqhost::decodeCodeLines(0x47, row.big, CodeBytes{0, row.bytes}, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].length, row.bytes.size());
    EXPECT_EQ(lines[0].text, row.text);
}

const SizeRow kSizeRows[] = {
    // One memory operand and nothing else: only the keyword says how much.
    {"IncrementDword", true, {0xFF, 0x05, 0x20, 0xF0, 0x2F, 0x00}, "inc dword ptr [0x002FF020]"},
    {"IncrementByte", true, {0xFE, 0x00}, "inc byte ptr [eax]"},
    {"Negate", true, {0xF7, 0x18}, "neg dword ptr [eax]"},
    {"Push", true, {0xFF, 0x35, 0x20, 0xF0, 0x2F, 0x00}, "push dword ptr [0x002FF020]"},
    {"Pop", true, {0x8F, 0x00}, "pop dword ptr [eax]"},
    {"FloatLoadSingle", true, {0xD9, 0x00}, "fld dword ptr [eax]"},
    {"FloatLoadDouble", true, {0xDD, 0x00}, "fld qword ptr [eax]"},
    {"IndirectCall", true, {0xFF, 0x10}, "call dword ptr [eax]"},
    {"IndirectFarJump", true, {0xFF, 0x28}, "jmp far fword ptr [eax]"},
    {"TableRegister", true, {0x0F, 0x01, 0x10}, "lgdt fword ptr [eax]"},
    // An immediate or a register of another size says nothing of the memory's.
    {"ShiftByOne", true, {0xD1, 0x20}, "shl dword ptr [eax], 0x01"},
    {"ZeroExtend", true, {0x0F, 0xB6, 0x00}, "movzx eax, byte ptr [eax]"},
    // A vector register's width is not its element's: a scalar's size is said.
    {"ScalarIntoAVector", true, {0xF3, 0x0F, 0x2A, 0x00}, "cvtsi2ss xmm0, dword ptr [eax]"},
    {"ScalarLoad", true, {0xF3, 0x0F, 0x10, 0x00}, "movss xmm0, dword ptr [eax]"},
    // A register of the memory's size gives it: no keyword.
    {"LoadThroughARegister", true, {0x8B, 0x45, 0xF8}, "mov eax, [ebp-0x08]"},
    {"AddAByte", true, {0x00, 0x00}, "add [eax], al"},
    {"SegmentRegister", true, {0x8E, 0x18}, "mov ds, [eax]"},
    {"WholeVector", true, {0x66, 0x0F, 0x6F, 0x00}, "movdqa xmm0, [eax]"},
    {"AddressOnly", true, {0x8D, 0x04, 0x88}, "lea eax, [eax+ecx*4]"},
    // 16-bit code: the operand size follows the code's width and its prefix.
    {"IncrementWord16", false, {0xFF, 0x07}, "inc word ptr [bx]"},
    {"IncrementDword16", false, {0x66, 0xFF, 0x07}, "inc dword ptr [bx]"},
    {"PushWord16", false, {0xFF, 0x36, 0x34, 0x12}, "push word ptr [0x1234]"},
    {"ImmediateToAWord16", false, {0xC7, 0x07, 0x34, 0x12}, "mov word ptr [bx], 0x1234"},
    {"LoadWord16", false, {0x8B, 0x07}, "mov ax, [bx]"},
};

INSTANTIATE_TEST_SUITE_P(Rows, SizeKeywords, ::testing::ValuesIn(kSizeRows), zqtest::RowName{});

// The pane's rows, column for column: a blank, the offset, the bytes from column 10 and the
// text from column 19, 58 characters in all.
struct PaneRow {
    const char* name;
    bool big;
    uint32_t offset;
    std::vector<int> bytes;
    std::string row;  // its trailing blanks left off
};

class CodePaneRows : public ::testing::TestWithParam<PaneRow> {};

TEST_P(CodePaneRows, ShowTheOffsetTheBytesAndTheTextOrMarkWhereTheyAreCut) {
    const PaneRow& r = GetParam();
    auto lines = zqhost::decodeCodeLines(0x47, r.big, CodeBytes{r.offset, r.bytes}, 1);
    ASSERT_EQ(lines.size(), 1u);
    std::string row = zqhost::codePaneRow(lines[0]);
    EXPECT_EQ(row.size(), zqhost::kCodePaneWidth);
    EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), r.row);
}

const PaneRow kPaneRows[] = {
    {"FourBytesAreWhole",
     true,
     0x42,
     {0x83, 0x7D, 0x0C, 0x00},
     " 00000042 837D0C00 cmp dword ptr [ebp+0x0C], 0x00"},
    {"FiveBytesShowThreeAndAPlus",
     true,
     0x42,
     {0xE8, 0xF9, 0xFF, 0xFF, 0xFF},
     " 00000042 E8F9FF+  call 0x00000040"},
    {"SixteenBitCodeHasFourDigitOffsets", false, 0x1000, {0x55}, " 1000     55       push bp"},
    {"UnreadableBytesFillTheColumn", true, 0x10, {U, U, U, U, U}, " 00000010 ???????? ??"},
    // The text column holds 39 characters: one of 38, 39 and 40.
    {"ATextOf38IsWhole",
     true,
     0,
     {0xC7, 0x05, 0x00, 0xF0, 0x2F, 0x00, 0x0D, 0x60, 0x0D, 0x60},
     " 00000000 C70500+  mov dword ptr [0x002FF000], 0x600D600D"},
    {"ATextOf39IsWhole",
     true,
     0,
     {0x64, 0xC7, 0x45, 0xF8, 0x0D, 0x60, 0x0D, 0x60},
     " 00000000 64C745+  mov dword ptr fs:[ebp-0x08], 0x600D600D"},
    {"ATextOf40IsCutWithAMark",
     true,
     0,
     {0x64, 0xC7, 0x04, 0x88, 0x0D, 0x60, 0x0D, 0x60},
     " 00000000 64C704+  mov dword ptr fs:[eax+ecx*4], 0x600D60>"},
};

INSTANTIATE_TEST_SUITE_P(Rows, CodePaneRows, ::testing::ValuesIn(kPaneRows), zqtest::RowName{});

// Long texts: the decoder makes each whole, and the pane's row shows it whole or cut with the
// mark, never cut silently.
class LongTexts : public ::testing::TestWithParam<zqtest::LongEncoding> {};

TEST_P(LongTexts, AreDecodedWholeAndCutOnlyWithAMark) {
    const auto& row = GetParam();
    auto lines = zqhost::decodeCodeLines(
        0x47, true, CodeBytes{0x100, std::vector<int>(row.bytes.begin(), row.bytes.end())}, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].length, row.bytes.size());
    EXPECT_EQ(lines[0].text, row.text);
    std::string pane = zqhost::codePaneRow(lines[0]);
    std::string text = pane.substr(zqhost::kPaneTextColumn);
    EXPECT_EQ(text.substr(0, text.find_last_not_of(' ') + 1), zqtest::paneText(row.text));
    std::string bytes = pane.substr(zqhost::kPaneBytesColumn, 8);
    EXPECT_EQ(bytes.substr(0, bytes.find_last_not_of(' ') + 1), zqtest::paneBytes(row.bytes));
}

INSTANTIATE_TEST_SUITE_P(Rows, LongTexts, ::testing::ValuesIn(zqtest::longEncodings()),
                         zqtest::RowName{});

// The bytes through a target file's code segment, from the machine.
class CodeFromTheMachine : public ::testing::Test {
  protected:
    static constexpr uint16_t kCode = 0x47;
    static constexpr uint32_t kBase = 0x110000;
    void SetUp() override { zqm::machine().reset(); }
    void TearDown() override { zqm::machine().reset(); }
    // A code segment of `limit` bytes at kBase, one committed page of it holding `bytes` at
    // `offset`.
    void codeSegment(uint32_t limit, bool big, uint32_t offset, const std::vector<uint8_t>& bytes) {
        auto& m = zqm::machine();
        m.ldt().set(zqm::selectorIndex(kCode),
                    zqm::Descriptor::make(kBase, limit, 0xFB, false, big));
        m.memory().commit(kBase, 0x1000);
        ASSERT_TRUE(
            m.memory().write(kBase + offset, bytes.data(), static_cast<uint32_t>(bytes.size())));
    }
    std::vector<std::string> lines(uint32_t eip, int count = 12) {
        CodeSegment segment = zqhost::machineCodeSegment(kCode);
        return shown(zqhost::decodeCodeLines(
            kCode, segment.big,
            zqhost::readCodeBytes(segment, eip,
                                  static_cast<uint32_t>(count) * zqhost::kMaxInstruction),
            count));
    }
};

TEST_F(CodeFromTheMachine, TheDescriptorGivesTheWidth) {
    codeSegment(0x1FFF, true, 0x42, {0x55, 0x89, 0xE5});
    EXPECT_TRUE(zqhost::machineCodeSegment(kCode).big);
    EXPECT_EQ(lines(0x42, 2), (std::vector<std::string>{"0047:00000042|55|push ebp",
                                                        "0047:00000043|89E5|mov ebp, esp"}));
    // The same bytes at the same offset, with only the descriptor's width changed.
    codeSegment(0x1FFF, false, 0x42, {0x55, 0x89, 0xE5});
    EXPECT_FALSE(zqhost::machineCodeSegment(kCode).big);
    EXPECT_EQ(lines(0x42, 2),
              (std::vector<std::string>{"0047:0042|55|push bp", "0047:0043|89E5|mov bp, sp"}));
}

TEST_F(CodeFromTheMachine, AnInstructionRunningIntoAnUnreadablePage) {
    // The segment goes on past the committed page; its next page is not there.
    codeSegment(0x1FFF, true, 0xFFC, {0x90, 0x90, 0x8B, 0x45});
    EXPECT_EQ(lines(0xFFC, 5),
              (std::vector<std::string>{"0047:00000FFC|90|nop", "0047:00000FFD|90|nop",
                                        "0047:00000FFE|8B45|(runs into unreadable bytes)",
                                        "0047:00001000|????????|??", "0047:00001004|????????|??"}));
}

TEST_F(CodeFromTheMachine, BytesPastTheLimitCannotBeReadThroughTheSegment) {
    // The memory after the limit is there, and holds a NOP, but not for this segment.
    codeSegment(0xFF, true, 0xFE, {0x5D, 0xC3, 0x90});
    EXPECT_EQ(lines(0xFE, 3),
              (std::vector<std::string>{"0047:000000FE|5D|pop ebp", "0047:000000FF|C3|ret",
                                        "0047:00000100|????????|??"}));
    auto code = zqhost::readCodeBytes(zqhost::machineCodeSegment(kCode), 0x100, 4);
    EXPECT_EQ(code.bytes, (std::vector<int>{U, U, U, U}));
}

TEST_F(CodeFromTheMachine, ReadingGoesOnAfterAHole) {
    // Committed, a hole of one page, committed again.
    codeSegment(0x2FFF, true, 0xFFF, {0xC3});
    auto& m = zqm::machine();
    m.memory().commit(kBase + 0x2000, 0x1000);
    uint8_t nop = 0x90;
    ASSERT_TRUE(m.memory().write(kBase + 0x2000, &nop, 1));
    // Element 0 is offset 0xFFF, so elements 1 to 0x1000 cover the hole at 0x1000 to 0x1FFF, and
    // element 0x1001 is offset 0x2000, the first byte of the later page. The limit of 0x2FFF
    // admits all of them.
    auto code = zqhost::readCodeBytes(zqhost::machineCodeSegment(kCode), 0xFFF, 0x1002);
    EXPECT_EQ(code.bytes.front(), 0xC3);
    EXPECT_EQ(code.bytes[1], U);
    EXPECT_EQ(code.bytes[0x1000], U);
    EXPECT_EQ(code.bytes[0x1001], 0x90);
}

TEST_F(CodeFromTheMachine, ASelectorWithoutASegmentHasNoBytes) {
    CodeSegment segment = zqhost::machineCodeSegment(kCode);
    EXPECT_FALSE(segment.present);
    EXPECT_EQ(lines(0, 2),
              (std::vector<std::string>{"0047:0000|????????|??", "0047:0004|????????|??"}));
}

// A live processor's CS: the cached descriptor's D bit, unless the processor is in real or
// virtual-8086 mode.
struct LiveWidthRow {
    const char* name;
    // The D bit is bit 22 here: 0x00CF9B00 has it set, 0x008F9B00 does not.
    uint32_t flags;  // the cached descriptor's high dword
    // Bit 17 marks virtual-8086 mode.
    uint32_t eflags;
    // Bit 0 marks protected mode. Empty stands for a state that gave no CR0.
    std::optional<uint32_t> cr0;
    bool big;
};

class LiveCodeWidth : public ::testing::TestWithParam<LiveWidthRow> {};

TEST_P(LiveCodeWidth, FollowsTheModeAndTheDescriptor) {
    const LiveWidthRow& row = GetParam();
    // Selector, base and limit are the same for every row and must come through unchanged in each
    // mode; the limit is not scaled, although the flags have the granularity bit set.
    zqhost::CachedSegment cs{0x08, 0x1000, 0xFFFFF, row.flags};
    CodeSegment segment = zqhost::liveCodeSegment(cs, row.eflags, row.cr0);
    EXPECT_EQ(segment.big, row.big);
    EXPECT_TRUE(segment.present);
    EXPECT_EQ(segment.base, 0x1000u);
    EXPECT_EQ(segment.limit, 0xFFFFFu);
    EXPECT_EQ(segment.selector, 0x08);
}

// Each later row changes one thing from the first: the D bit cleared, 0x20000 added to EFLAGS, bit
// 0 of CR0 cleared, or CR0 absent. The two mode rows keep the D bit set, to show that the mode
// overrides it.
const LiveWidthRow kLiveWidthRows[] = {
    {"ProtectedModeWithD", 0x00CF9B00, 0x202, 0x11, true},
    {"ProtectedModeWithoutD", 0x008F9B00, 0x202, 0x11, false},
    {"Virtual8086ModeIsSixteenBit", 0x00CF9B00, 0x20202, 0x11, false},
    {"RealModeIsSixteenBit", 0x00CF9B00, 0x202, 0x10, false},
    {"WithoutCr0TheDescriptorDecides", 0x00CF9B00, 0x202, std::nullopt, true},
};

INSTANTIATE_TEST_SUITE_P(Rows, LiveCodeWidth, ::testing::ValuesIn(kLiveWidthRows),
                         zqtest::RowName{});

}  // namespace
