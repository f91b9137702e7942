// The symbol files of --symbols: the text forms (System.map, nm, nm -S, kallsyms) and an ELF
// file's table read through libelf, checked against nm's listing of the same program; the
// bias; the reach of each symbol; and the one-line errors of files that cannot be used.
#include "host/debuggee/symbolfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/common/errors.h"
#include "tests/support/cases.h"
#include "tests/support/temp_dir.h"

namespace {

using zqhost::SymbolKind;

// Gives a word, not nm's letter; a kind that is neither Code nor Data reads as "value".
const char* kindLetter(SymbolKind kind) {
    return kind == SymbolKind::Code ? "code" : kind == SymbolKind::Data ? "data" : "value";
}

// A symbol as "NAME VALUE SIZE KIND global|local REACH".
std::string described(const zqhost::Symbol& s) {
    char text[160];
    // The value is padded to eight digits and the reach is not, so one address can look different
    // in the two places: 08049006 as a value, 8049006 as a reach. A line longer than the buffer
    // would be cut, not overrun it.
    std::snprintf(text, sizeof text, "%s %08X %X %s %s %llX", s.name.c_str(), s.value, s.size,
                  kindLetter(s.kind), s.global ? "global" : "local",
                  static_cast<unsigned long long>(s.reach));
    return text;
}

// Keeps the order of the file's symbols, so comparing the result with a list checks the order as
// well.
std::vector<std::string> described(const zqhost::SymbolFile& file) {
    std::vector<std::string> out;
    for (const auto& s : file.symbols) out.push_back(described(s));
    return out;
}

struct TextRow {
    const char* name;
    const char* text;
    // Added to the addresses of code and data, modulo 4 GiB; symbols of the value kind keep
    // theirs.
    uint32_t bias;
    std::vector<std::string> expected;
};

class SymbolText : public ::testing::TestWithParam<TextRow> {};

TEST_P(SymbolText, ReadsEveryFormAsItsSymbols) {
    const TextRow& row = GetParam();
    EXPECT_EQ(described(zqhost::readSymbolText(row.text, "f.map", row.bias)), row.expected);
}

// The last number of each expected line is the reach, the first address past the symbol. With a
// size it is value plus size: 08049000 + 6 = 08049006. Without one it is the next higher address,
// so startup_32 and _stext, both at C1000000, both reach C10000A0. The last unsized symbol gets
// 0x1000 bytes: F8000100 gives F8001100. A value reaches only itself. Bias comes first: 0x10 +
// 0x100000 = 0x100010, and 0x10 + 0xFFFFFFF0 wraps to 0.
const TextRow kTextRows[] = {
    {"ASystemMap",
     "000001ce A kexec_control_code_size\nc1000000 T startup_32\nc1000000 T _stext\n"
     "c10000a0 t early_idt_handler\nc1d00000 D jiffies\nc1e00000 b bss_thing\n",
     0,
     {"kexec_control_code_size 000001CE 0 value global 1CE",
      "startup_32 C1000000 0 code global C10000A0", "_stext C1000000 0 code global C10000A0",
      "early_idt_handler C10000A0 0 code local C1D00000", "jiffies C1D00000 0 data global C1E00000",
      // The last one of a text file names a page at most.
      "bss_thing C1E00000 0 data local C1E01000"}},
    {"NmWithSizesHeadingsAndUndefinedSymbols",
     "\nprog.o:\n         U printf\n                 w __gmon_start__\n"
     "08049000 00000006 T main\n08049006 00000003 t helper\n0804a000 00000004 D counter\n",
     0,
     {"main 08049000 6 code global 8049006", "helper 08049006 3 code local 8049009",
      "counter 0804A000 4 data global 804A004"}},
    {"KallsymsModulesAndWindowsLineEnds",
     "f8000000 t ext4_init\t[ext4]\r\nf8000100 T ext4_exit\t[ext4]\r\n",
     0,
     {"ext4_init F8000000 0 code local F8000100", "ext4_exit F8000100 0 code global F8001100"}},
    {"ABiasMovesAddressesButNoValue",
     "00000000 T start\n00000010 t loop\n00001234 A LIMIT\n",
     0x100000,
     {"start 00100000 0 code global 100010", "loop 00100010 0 code local 101010",
      "LIMIT 00001234 0 value global 1234"}},
    {"ABiasWrapsAtFourGiB",
     "00000010 T start\n",
     0xFFFFFFF0,
     {"start 00000000 0 code global 1000"}},
    {"SixteenDigitAddressesOfA32BitValue",
     "00000000c1000000 T startup_32\n",
     0,
     {"startup_32 C1000000 0 code global C1001000"}},
    {"DebuggingEntriesAreLeftOut",
     "00000000 N .debug_info\nc1000000 T f\n00000000 - stab\nc1000010 ? what\n",
     0,
     {"f C1000000 0 code global C1001000"}},
};

INSTANTIATE_TEST_SUITE_P(Forms, SymbolText, ::testing::ValuesIn(kTextRows), zqtest::RowName{});

struct BadRow {
    const char* name;
    // A std::string and not a plain pointer, because one row holds a NUL byte that would end a C
    // string early.
    std::string text;
    std::string message;
};

class BadSymbolText : public ::testing::TestWithParam<BadRow> {};

TEST_P(BadSymbolText, IsRefusedInOneLineWithItsLine) {
    const BadRow& row = GetParam();
    try {
        zqhost::readSymbolText(row.text, "f.map", 0);
        // Reached only when nothing was thrown; without it, a bad text that is accepted would pass
        // the test.
        ADD_FAILURE() << "read";
    } catch (const zqhost::InputError& e) {
        EXPECT_EQ(std::string(e.what()), row.message);
    }
}

const BadRow kBadRows[] = {
    {"AWordThatIsNoLine", "c1000000 T ok\nhello\n",
     "f.map:2: expected ADDRESS TYPE NAME (nm's or System.map's form), found 'hello'"},
    {"AnAddressThatIsNoNumber", "c10g0000 T f\n",
     "f.map:1: 'c10g0000' is not a hexadecimal address"},
    {"ASizeThatIsNoNumber", "c1000000 zz T f\n", "f.map:1: 'zz' is not a hexadecimal size"},
    {"AnAddressPastFourGiB", "\n100000000 T f\n",
     "f.map:2: the address 0x100000000 lies past 4 GiB: this is a 64-bit program's file"},
    {"AnUnknownType", "c1000000 Q f\n", "f.map:1: 'Q' is not one of nm's symbol types"},
    {"TextAfterTheName", "c1000000 T f g\n", "f.map:1: unexpected text after the name 'f'"},
    {"AControlCharacterInAName", "c1000000 T f\x1B[2J\n",
     "f.map:1: the name 'f\\x1B[2J' holds a control character"},
    {"ALongLineIsShownCut", std::string(60, 'z') + "\n",
     "f.map:1: expected ADDRESS TYPE NAME (nm's or System.map's form), found '" +
         std::string(40, 'z') + "...'"},
    {"NoSymbols", "\n         U printf\n", "f.map: it holds no symbols"},
    {"BinaryBytes",
     std::string("\x7F"
                 "EL\0\x01",
                 5),
     "f.map: neither an ELF file nor a text file (a NUL byte at offset 3)"},
};

INSTANTIATE_TEST_SUITE_P(Lines, BadSymbolText, ::testing::ValuesIn(kBadRows), zqtest::RowName{});

struct SplitRow {
    const char* name;
    const char* text;
    const char* path;
    uint32_t bias;
};

class SymbolFileNames : public ::testing::TestWithParam<SplitRow> {};

TEST_P(SymbolFileNames, TakeTheBiasAfterTheLastAtSign) {
    auto split = zqhost::splitSymbolFileName(GetParam().text);
    EXPECT_EQ(split.path, GetParam().path);
    EXPECT_EQ(split.bias, GetParam().bias);
}

// The bias is hexadecimal with or without 0x, so "@10" after a path means 0x10. When the part
// after the at sign cannot be a bias ("home", or nine digits), or no path would be left before it
// ("@10" alone), the whole text stays the path and the bias is 0.
const SplitRow kSplitRows[] = {
    {"NoBias", "System.map", "System.map", 0},
    {"AHexadecimalBias", "init@8048000", "init", 0x8048000},
    {"WithItsPrefix", "lib.so@0xF7F00000", "lib.so", 0xF7F00000},
    {"TheLastAtSign", "a@b/prog@10", "a@b/prog", 0x10},
    {"NotANumberIsPartOfTheName", "maps/user@home", "maps/user@home", 0},
    {"TooLongForABias", "prog@123456789", "prog@123456789", 0},
    {"AnAtSignFirst", "@10", "@10", 0},
};

INSTANTIATE_TEST_SUITE_P(Rows, SymbolFileNames, ::testing::ValuesIn(kSplitRows), zqtest::RowName{});

// The forms of the one test program share a path and differ only in their ending: .elf, .nm,
// .stripped and .o.
std::string fixture(const char* ending) {
    return std::string(ZQ_SYMBOLS_FIXTURE) + ending;
}

// The ELF reader and the text reader of nm's listing agree on every symbol nm lists.
TEST(ElfSymbols, AreThoseNmListsOfTheSameProgram) {
    auto elf = zqhost::readSymbolFile({fixture(".elf"), 0});
    auto nm = zqhost::readSymbolFile({fixture(".nm"), 0});
    // Reach is left out of the comparison, because the two readers end an unsized symbol
    // differently: the text reader at the next address or after a page, the ELF reader at the end
    // of its section.
    auto key = [](const zqhost::Symbol& s) {
        return s.name + " " + std::to_string(s.value) + " " + std::to_string(s.size) + " " +
               kindLetter(s.kind) + (s.global ? " global" : " local");
    };
    std::vector<std::string> fromElf, fromNm;
    for (const auto& s : elf.symbols) fromElf.push_back(key(s));
    for (const auto& s : nm.symbols) fromNm.push_back(key(s));
    // Both lists are sorted, so the order in which each reader gives its symbols does not matter.
    std::sort(fromElf.begin(), fromElf.end());
    std::sort(fromNm.begin(), fromNm.end());
    EXPECT_EQ(fromElf, fromNm);
    // Two empty lists would be equal too; this makes sure that symbols were really compared.
    EXPECT_GE(fromElf.size(), 5u);
}

TEST(ElfSymbols, NameTheirBytesAndUnsizedOnesUpToTheirSectionsEnd) {
    // The bias of 0x1000 is already in the addresses expected below: zq_entry at 0804A000 is
    // linked at 08049000, while zq_limit, a value, stays 1234.
    auto file = zqhost::readSymbolFile({fixture(".elf"), 0x1000});
    std::vector<std::string> ours;
    // Only the program's own names are kept, so symbols added by the linker need not be listed
    // here.
    for (const auto& s : file.symbols)
        if (s.name.rfind("zq_", 0) == 0) ours.push_back(described(s));
    std::sort(ours.begin(), ours.end());
    // The list is in the order of the sorted text, which is by name. zq_inner lies inside
    // zq_helper, whose bytes run from 0804A006 to 0804A009, and here both have the same reach.
    EXPECT_EQ(ours, (std::vector<std::string>{
                        "zq_counter 0804B000 4 data global 804B004",
                        "zq_entry 0804A000 6 code global 804A006",
                        "zq_helper 0804A006 3 code local 804A009",
                        // A label without a size, to the end of .text.
                        "zq_inner 0804A007 0 code local 804A009",
                        "zq_limit 00001234 0 value global 1234",
                    }));
}

struct BadFileRow {
    const char* name;
    std::string path;
    const char* reason;
};

class BadSymbolFiles : public ::testing::TestWithParam<BadFileRow> {};

TEST_P(BadSymbolFiles, AreRefusedNamingTheFile) {
    const BadFileRow& row = GetParam();
    try {
        zqhost::readSymbolFile({row.path, 0});
        ADD_FAILURE() << "read";
    } catch (const zqhost::InputError& e) {
        // The path is shown as it was given, with no line number, unlike the errors found within a
        // text.
        EXPECT_EQ(std::string(e.what()), row.path + ": " + row.reason);
    }
}

// A file that cannot be read at all gets "cannot read the symbols: " before the cause; one that is
// read but is of no use gets the reason alone.
const BadFileRow kBadFiles[] = {
    {"Missing", "/nonexistent/System.map", "cannot read the symbols: No such file or directory"},
    {"AFolder", "/", "cannot read the symbols: it is a folder, not a file"},
    {"AStrippedProgram", fixture(".stripped"), "it has no symbol table (it is stripped)"},
    {"ARelocatableObject", fixture(".o"),
     "a relocatable object: its symbols are offsets in its sections (name the linked program)"},
};

INSTANTIATE_TEST_SUITE_P(Files, BadSymbolFiles, ::testing::ValuesIn(kBadFiles), zqtest::RowName{});

// A file cut short after its ELF header is libelf's to refuse, in one line.
TEST(ElfSymbols, ATruncatedFileIsRefusedInOneLine) {
    zqtest::TempDir dir;
    // Seven bytes: the ELF magic, which makes this an ELF file and not a text, then class, byte
    // order and version. Even the 16 identification bytes are incomplete. The literal is split
    // after \x7F for the E that follows.
    std::string path = dir.write("cut.elf", std::string("\x7F"
                                                        "ELF\x01\x01\x01",
                                                        7));
    try {
        zqhost::readSymbolFile({path, 0});
        ADD_FAILURE() << "read";
    } catch (const zqhost::InputError& e) {
        std::string what = e.what();
        // Only the path in front and the single line are checked, not the wording.
        EXPECT_EQ(what.rfind(path + ": ", 0), 0u) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

}  // namespace
