// The code pane's names: each line's address as the symbol that names it and the offset past
// it, a call's or a jump's target written as its symbol, and the row that shows them, a name
// too long for its column cut with the pane's mark and its offset kept whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/debugger/codepane.h"
#include "tests/support/cases.h"
#include "tests/support/symbol_table.h"

namespace {

using zqhost::SymbolKind;

// The guest's routines, linear: code at CS base 0x100000.
const zqhost::SymbolTable& symbols() {
    static const zqhost::SymbolTable table = zqtest::symbolTable({
        {"tick", 0x10019C, 7, SymbolKind::Code},
        {"idle", 0x1001A3, 0, SymbolKind::Code},
        {"a_routine_name_longer_than_the_column", 0x102000, 0x100, SymbolKind::Code},
        {"counter", 0x2FF020, 4, SymbolKind::Data},
        {"TICKS", 0x19C, 0, SymbolKind::Value},
    });
    return table;
}

struct NameRow {
    const char* name;
    bool big;
    uint32_t base, offset;
    std::vector<int> bytes;
    // Each line as "name|text", the name with its offset.
    std::vector<std::string> expected;
};

class CodePaneNames : public ::testing::TestWithParam<NameRow> {};

TEST_P(CodePaneNames, NameEachLineAndEachBranchTarget) {
    const NameRow& row = GetParam();
    auto lines = zqhost::decodeCodeLines(0x08, row.big, zqhost::CodeBytes{row.offset, row.bytes},
                                         12, zqhost::CodeNames{&symbols(), row.base});
    std::vector<std::string> shown;
    for (const auto& line : lines) shown.push_back(line.name + line.nameOffset + "|" + line.text);
    EXPECT_EQ(shown, row.expected);
}

const NameRow kNameRows[] = {
    {"LinesInAFunctionAndItsSizesEnd",
     true,
     0x100000,
     0x19C,
     // inc dword [0x2FF020]; ret; nop; nop
     {0xFF, 0x05, 0x20, 0xF0, 0x2F, 0x00, 0xC3, 0x90, 0x90},
     // A memory operand's address stays a number: its segment need not be CS.
     {"tick|inc dword ptr [0x002FF020]", "tick+0x6|ret", "idle|nop", "idle+0x1|nop"}},
    {"ACallAndJumpsNamedByTheirTargets",
     true,
     0x100000,
     0x1E3,
     // call tick (0x10019C); jmp idle (0x1001A3); jnz idle+2; jmp to the next instruction
     {0xE8, 0xB4, 0xFF, 0xFF, 0xFF, 0xEB, 0xB9, 0x75, 0xB9, 0xEB, 0x00},
     {"idle+0x40|call tick", "idle+0x45|jmp idle", "idle+0x47|jnz idle+0x2",
      "idle+0x49|jmp idle+0x4B"}},
    {"SixteenBitTargetsThroughTheSegmentsBase",
     false,
     0x100000,
     0x1A3,
     // call 0x019C in 16-bit code: the target is CS's base plus 019C
     {0xE8, 0xF6, 0xFF},
     {"idle|call tick"}},
    {"NoLineNamedBelowTheFirstSymbol",
     true,
     0,
     0x50,
     {0x90, 0xE8, 0x00, 0x00, 0x00, 0x00},
     {"|nop", "|call 0x00000056"}},
    {"AValueNamesNoAddress", true, 0, 0x19C, {0x90}, {"|nop"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, CodePaneNames, ::testing::ValuesIn(kNameRows), zqtest::RowName{});

struct RowCase {
    const char* name;
    zqhost::CodeLine line;
    bool named;
    const char* expected;
};

class CodePaneNamedRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(CodePaneNamedRows, KeepTheOffsetAndMarkWhatIsCut) {
    const RowCase& c = GetParam();
    std::string row = zqhost::codePaneRow(c.line, c.named);
    EXPECT_EQ(row.size(), zqhost::kCodePaneWidth);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    EXPECT_EQ(row, c.expected);
}

zqhost::CodeLine line(const char* name, const char* offset, const char* text,
                      const char* bytes = "90") {
    zqhost::CodeLine l;
    l.offset = 0x101234;
    l.address = "0008:00101234";
    l.bytes = bytes;
    l.text = text;
    l.name = name;
    l.nameOffset = offset;
    return l;
}

const RowCase kRowCases[] = {
    {"ANameThatFits", line("tick", "+0x6", "ret"), true, " 00101234 tick+0x6          ret"},
    {"ANameThatFillsItsColumn", line("probe_all.entry", "+0x2", "shl esi, 0x03"), true,
     " 00101234 probe_all.en>+0x2 shl esi, 0x03"},
    {"ALongNameKeepsAnEightDigitOffset",
     line("a_routine_name_longer_than_the_column", "+0x12345678", "nop"), true,
     " 00101234 a_rou>+0x12345678 nop"},
    {"ALineWithoutANameInANamedPane", line("", "", "nop"), true, " 00101234                   nop"},
    {"ALongTextCutAtItsColumn",
     line("tick", "", "vfmadd231ps zmm0 {k1}{z}, zmm1, zmmword ptr [eax+ecx*8+0x12345678]"), true,
     " 00101234 tick              vfmadd231ps zmm0 {k1}{z}, zmm>"},
    {"APaneWithoutNamesKeepsTheBytes", line("tick", "", "nop", "90"), false,
     " 00101234 90       nop"},
};

INSTANTIATE_TEST_SUITE_P(Rows, CodePaneNamedRows, ::testing::ValuesIn(kRowCases),
                         zqtest::RowName{});

}  // namespace
