// What one table of a target file says of another: modules, drives, descriptors, the screen's
// and the segment registers' selectors, each refused at its line or warned of.
#include "host/debuggee/targetfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/debuggee/targetfile_cases.h"
#include "tests/support/cases.h"
#include "tests/support/temp_dir.h"

namespace {

using zqhost::InputError;
using zqhost::parseTarget;
using zqtest::targetfile::errorOf;

// The mistakes that load but leave blanks or wrong answers later: each refused at its line. The
// files sit in a folder with drive C's folder c/ and c/APPS/APP.EXE in it.
struct MistakeRow {
    const char* name;
    const char* text;
    const char* error;  // after "t.toml:"; "(accepted)" for none
};

class TargetMistakes : public ::testing::TestWithParam<MistakeRow> {};

TEST_P(TargetMistakes, AreRefusedAtTheirLine) {
    zqtest::TempDir dir;
    std::filesystem::create_directories(dir.path() / "c" / "APPS");
    dir.write("c/APPS/APP.EXE", "MZ");
    dir.write("c/NOTES.TXT", "x");
    std::string error = errorOf(GetParam().text, dir.path().string());
    std::string expected = GetParam().error;
    if (expected != "(accepted)") expected = "t.toml:" + expected;
    // The folders in a message are the test's own.
    auto at = error.find(dir.path().string());
    if (at != std::string::npos) error.replace(at, dir.path().string().size(), "DIR");
    EXPECT_EQ(error, expected);
}

#define ZQ_DRIVES "[drives]\nC = \"c\"\n\n"
#define ZQ_CODE "[[descriptor]]\nselector = 0x87\nbase = 0x1000\nlimit = 0xFFF\naccess = 0xFB\n\n"
#define ZQ_DATA "[[descriptor]]\nselector = 0x97\nbase = 0x2000\nlimit = 0xFFF\naccess = 0xF3\n\n"

const MistakeRow kMistakes[] = {
    {"ModuleOnTheGivenDrive", ZQ_DRIVES "[[module]]\nname = \"A\"\nfile = 'C:\\APPS\\APP.EXE'\n",
     "(accepted)"},
    // DOS finds names without regard to case; so does the check.
    {"ModuleFileInAnotherCase", ZQ_DRIVES "[[module]]\nname = \"A\"\nfile = 'c:\\apps\\app.exe'\n",
     "(accepted)"},
    {"ModuleOnADriveNotGiven", ZQ_DRIVES "[[module]]\nname = \"A\"\nfile = 'D:\\APP.EXE'\n",
     "6: module 'A' is on drive D, which [drives] does not give (it gives C)"},
    {"ModuleOnADriveWithoutAnyDrives", "[[module]]\nname = \"A\"\nfile = 'C:\\APP.EXE'\n",
     "3: module 'A' is on drive C, which [drives] does not give (it gives none)"},
    {"ModuleFileNotInTheFolder", ZQ_DRIVES "[[module]]\nname = \"A\"\nfile = 'C:\\APPS\\B.EXE'\n",
     "6: module 'A': 'C:\\APPS\\B.EXE' is not in drive C's folder DIR/c"},
    {"ModuleFileUnderAFile",
     ZQ_DRIVES "[[module]]\nname = \"A\"\nfile = 'C:\\NOTES.TXT\\APP.EXE'\n",
     "6: module 'A': 'C:\\NOTES.TXT\\APP.EXE' is not in drive C's folder DIR/c"},
    {"ModuleFileAboveTheFolder",
     ZQ_DRIVES "[[module]]\nname = \"A\"\nfile = 'C:\\..\\c\\NOTES.TXT'\n",
     "6: module 'A': 'C:\\..\\c\\NOTES.TXT' is not in drive C's folder DIR/c"},
    {"ModuleFileNotADosPath", ZQ_DRIVES "[[module]]\nname = \"A\"\nfile = 'APP.EXE'\n",
     "6: module 'A': 'file' 'APP.EXE' is no full DOS path (such as 'C:\\APPS\\APP.EXE')"},
    {"DriveFolderMissing", "[drives]\nC = \"c\"\nD = \"nowhere\"\n",
     "3: drive D's folder 'DIR/nowhere' is not there"},
    {"DriveFolderIsAFile", "[drives]\nC = \"c/NOTES.TXT\"\n",
     "2: drive C's folder 'DIR/c/NOTES.TXT' is not there"},
    {"DescriptorWithoutBase", "[[descriptor]]\nselector = 0x87\nlimit = 0xFFF\naccess = 0xFB\n",
     "1: [[descriptor]] needs a 'base' (0 for a gate)"},
    {"DescriptorWithoutLimit", "[[descriptor]]\nselector = 0x87\nbase = 0\naccess = 0xFB\n",
     "1: [[descriptor]] needs a 'limit' (its last offset, 0 for a gate)"},
    {"TwoModulesWithOneHandle",
     "[[module]]\nname = \"A\"\nvalue = 0x1000\n\n[[module]]\nname = \"B\"\nvalue = 0x1000\n",
     "7: module 'B' has the handle 0x1000 of module 'A' (line 1)"},
    {"TwoModulesWithoutAHandle", "[[module]]\nname = \"A\"\n\n[[module]]\nname = \"B\"\n",
     "4: module 'B' has the handle 0x0 of module 'A' (line 1)"},
    // 0x84 and 0x87 name one entry.
    {"OneSegmentInTwoModules",
     ZQ_CODE "[[module]]\nname = \"A\"\nvalue = 1\nsegments = [0x87]\n\n"
             "[[module]]\nname = \"B\"\nvalue = 2\nsegments = [0x84]\n",
     "12: selector 0x84 is a segment of module 'B' and of module 'A' (line 7)"},
    {"ScreenSelectorOfTheTarget", "[debugger]\nscreen_selector = 0x97\n\n" ZQ_DATA,
     "2: screen_selector 0x97 names the target's [[descriptor]] at line 4; the screen's "
     "selector is the debugger's own"},
    // The same entry by another privilege level, and a global selector with that index.
    {"ScreenSelectorOfTheTargetAtRing0", "[debugger]\nscreen_selector = 0x94\n\n" ZQ_DATA,
     "2: screen_selector 0x94 names the target's [[descriptor]] at line 4; the screen's "
     "selector is the debugger's own"},
    {"ScreenSelectorInTheGlobalTable", "[debugger]\nscreen_selector = 0x90\n\n" ZQ_DATA,
     "(accepted)"},
};

INSTANTIATE_TEST_SUITE_P(Files, TargetMistakes, ::testing::ValuesIn(kMistakes), zqtest::RowName{});

// The 16-bit owner service answers for an even/odd pair of entries at once: a module whose
// segments share a pair loads, with a warning at the module's line.
struct PairRow {
    const char* name;
    const char* segments;
    std::vector<std::string> warnings;
};

class OwnerPairs : public ::testing::TestWithParam<PairRow> {};

TEST_P(OwnerPairs, SegmentsOnOnePairAreWarnedOf) {
    std::string text =
        "[[descriptor]]\nselector = 0x87\nbase = 0\nlimit = 0\naccess = 0xF3\n"
        "[[descriptor]]\nselector = 0x8F\nbase = 0\nlimit = 0\naccess = 0xF3\n"
        "[[descriptor]]\nselector = 0x97\nbase = 0\nlimit = 0\naccess = 0xF3\n"
        "[[module]]\nname = \"A\"\nsegments = " +
        std::string(GetParam().segments) +
        "\n"
        "[[global_descriptor]]\nselector = 0x80\nbase = 0\nlimit = 0\naccess = 0xF3\n"
        "[[global_descriptor]]\nselector = 0x88\nbase = 0\nlimit = 0\naccess = 0xF3\n";
    auto target = parseTarget(text, "t.toml", ".");
    EXPECT_EQ(target.warnings, GetParam().warnings);
}

const PairRow kPairs[] = {
    {"EvenEntries", "[0x87, 0x97]", {}},
    {"OneEntryTwice", "[0x87, 0x84]", {}},
    {"NeighbouringEntries",
     "[0x87, 0x8F]",
     {"t.toml:16: warning: segments 1 and 2 of module 'A' (0x87, 0x8F) sit on one even/odd pair "
      "of entries: the 16-bit build's owner service gives both one segment number; put them on "
      "even entries (selector bit 3 clear)"}},
    {"NeighboursAcrossOthers",
     "[0x8F, 0x97, 0x87]",
     {"t.toml:16: warning: segments 1 and 3 of module 'A' (0x8F, 0x87) sit on one even/odd pair "
      "of entries: the 16-bit build's owner service gives both one segment number; put them on "
      "even entries (selector bit 3 clear)"}},
    // Entries 17 and 18 are neighbours but two pairs.
    {"NeighboursOfTwoPairs", "[0x8F, 0x97]", {}},
    // The global table's pairs are its own: local entry 16 and global entry 17 are no pair.
    {"GlobalNeighbouringEntries",
     "[0x80, 0x8B]",
     {"t.toml:16: warning: segments 1 and 2 of module 'A' (0x80, 0x8B) sit on one even/odd pair "
      "of entries: the 16-bit build's owner service gives both one segment number; put them on "
      "even entries (selector bit 3 clear)"}},
    {"LocalAndGlobalNeighbours", "[0x87, 0x88]", {}},
};

INSTANTIATE_TEST_SUITE_P(Files, OwnerPairs, ::testing::ValuesIn(kPairs), zqtest::RowName{});

// Segment registers are checked once the debugger's own selectors are known.
struct RegisterRow {
    const char* name;
    const char* registers;
    const char* error;  // "" for none
};

class SegmentRegisters : public ::testing::TestWithParam<RegisterRow> {};

TEST_P(SegmentRegisters, NameADescriptorOrTheDebuggersOwn) {
    auto target =
        parseTarget(std::string(ZQ_CODE) + "[registers]\n" + GetParam().registers, "t.toml", ".");
    const uint16_t own[] = {0x1F, 0x27};
    std::string error;
    try {
        zqhost::checkSegmentRegisters(target, own);
    } catch (const InputError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, GetParam().error);
}

#define ZQ_GLOBAL \
    "\n[[global_descriptor]]\nselector = 0x10\nbase = 0\nlimit = 0xFFF\naccess = 0xF3\n"

const RegisterRow kRegisters[] = {
    {"Declared", "cs = 0x87\nds = 0x84\n", ""},
    {"Null", "cs = 0x87\nfs = 0\ngs = 3\n", ""},
    {"TheDebuggers", "cs = 0x87\nds = 0x1F\nes = 0x24\n", ""},
    // A stop saved from a live PC gives its global table.
    {"InTheGivenGlobalTable", "cs = 0x08\nss = 0x13\n[processor]\ngdt_limit = 0x17\n", ""},
    {"PastTheGivenGlobalTable", "cs = 0x87\nss = 0x18\n[processor]\ngdt_limit = 0x17\n",
     "t.toml:9: 'ss' = 0x18 names no [[descriptor]], no [[global_descriptor]], no entry of the "
     "[processor] gdt_limit and none of the debugger's own selectors (0x1F, 0x27)"},
    {"CodeUndeclared", "cs = 0x8F\n",
     "t.toml:8: 'cs' = 0x8F names no [[descriptor]], no [[global_descriptor]], no entry of the "
     "[processor] gdt_limit and none of the debugger's own selectors (0x1F, 0x27)"},
    // 0x80 is the global entry with the declared one's index.
    {"DataInTheGlobalTable", "cs = 0x87\nss = 0x80\n",
     "t.toml:9: 'ss' = 0x80 names no [[descriptor]], no [[global_descriptor]], no entry of the "
     "[processor] gdt_limit and none of the debugger's own selectors (0x1F, 0x27)"},
    // A [[global_descriptor]] declares its entry of the global table, and only that.
    {"InADeclaredGlobalEntry", "cs = 0x87\nss = 0x13\n" ZQ_GLOBAL, ""},
    {"CodeInADeclaredGlobalEntry", "cs = 0x10\n" ZQ_GLOBAL, ""},
    {"PastTheDeclaredGlobalEntries", "cs = 0x87\nss = 0x1B\n" ZQ_GLOBAL,
     "t.toml:9: 'ss' = 0x1B names no [[descriptor]], no [[global_descriptor]], no entry of the "
     "[processor] gdt_limit and none of the debugger's own selectors (0x1F, 0x27)"},
    // 0x14 is the local entry with the declared global one's index.
    {"LocalBesideADeclaredGlobalEntry", "cs = 0x87\nss = 0x14\n" ZQ_GLOBAL,
     "t.toml:9: 'ss' = 0x14 names no [[descriptor]], no [[global_descriptor]], no entry of the "
     "[processor] gdt_limit and none of the debugger's own selectors (0x1F, 0x27)"},
};

INSTANTIATE_TEST_SUITE_P(Files, SegmentRegisters, ::testing::ValuesIn(kRegisters),
                         zqtest::RowName{});

#undef ZQ_GLOBAL
#undef ZQ_DRIVES
#undef ZQ_CODE
#undef ZQ_DATA

}  // namespace
