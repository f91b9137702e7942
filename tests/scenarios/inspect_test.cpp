// The script commands that read the debuggee and check the screen, through zqhost, both
// plug-ins: their output against what the plug-in's own windows show, their formats, and the
// one line and exit status of each failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scenarios/inspect_rows.h"
#include "tests/scenarios/snapshot_fixture.h"
#include "tests/support/cases.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using zqtest::linesOf;
using zqtest::windowRowsOf;

class Inspect {
  protected:
    zqtest::ProcessResult runIn(zqtest::TempDir& dir, int build, const std::string& script,
                                std::vector<std::string> extra = {}) {
        std::string path = dir.write("s.zq", script);
        std::map<std::string, std::string> env{{"ZQUSER", zqtest::kUnset},
                                               {"ZQUSERLOG", zqtest::kUnset},
                                               {"ZQUSEROPT", zqtest::kUnset}};
        std::vector<std::string> argv{ZQ_HOST_BINARY,   "--build", std::to_string(build),
                                      "--script",       path,      "--snapshots",
                                      dir.file("shots")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return zqtest::runProcess(argv, env);
    }
};

class InspectScenario : public zqtest::SnapshotScenario, public Inspect {
  protected:
    zqtest::ProcessResult run(const std::string& script, std::vector<std::string> extra = {}) {
        return runIn(dir, GetParam(), script, std::move(extra));
    }
    bool wide() const { return GetParam() == 32; }
    // A client row of a zoomed window (the window's columns 2 to 79), without the blanks
    // behind the text.
    std::string zoomedRow(const std::string& shot, int y) {
        std::string text = inside(shot, y);
        const std::string bar = "\u2551";
        text = text.substr(0, text.rfind(bar));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
};

TEST_P(InspectScenario, PrintLdtRowsAreTheSelectorWindowRows) {
    // Printed once the window is closed: the 16-bit build's first far allocation takes the
    // extender heap's descriptor while the window is up, and it stays.
    auto r =
        run("key Ctrl-Enter F5\n"
            "snapshot low\n"
            "key Ctrl-S\n"
            "type \"B7\"\n"
            "key Enter\n"
            "snapshot mid\n"
            "key Ctrl-S\n"
            "type \"FF57\"\n"
            "key Enter\n"
            "snapshot high\n"
            "key Esc\n"
            "print ldt\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = linesOf(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], wide() ? "SEL  BASE     LIMIT    ACC EXT VERR VERW TYPE"
                               : "SEL  BASE     LIMIT    ACC EXT VERR VERW TYPE OWNER");
    auto printed = windowRowsOf(r.out, wide());
    // The sample's eighteen entries and the debugger's own at the top.
    EXPECT_GE(printed.size(), 19u) << r.out;
    std::map<std::string, std::string> shown;
    // The zoomed window's 22 client rows: 0007 to 00AF, 00B7 to 015F, FF57 to FFFF.
    for (const char* shot : {"low", "mid", "high"}) {
        for (int y = 2; y <= 23; ++y) {
            std::string row = zoomedRow(shot, y);
            ASSERT_GE(row.size(), 5u) << shot << " row " << y << "\n" << this->shot(shot);
            shown[row.substr(0, 4)] = row;
        }
    }
    ASSERT_EQ(shown.size(), 66u);
    zqtest::expectSameRows(shown, printed);
}

TEST_P(InspectScenario, PrintGdtAndRegs) {
    auto r = run("print gdt\nprint regs\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = linesOf(r.out);
    // The sample's global table holds nothing a client is given.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 45), "SEL  BASE     LIMIT    ACC EXT VERR VERW TYPE");
    EXPECT_EQ(lines[1], "REGISTER VALUE");
    std::vector<std::string> regs(lines.begin() + 2, lines.end());
    std::vector<std::string> expected{
        "EAX 00001234", "EBX 00000000", "ECX 00000000", "EDX 000003D4", "ESI 00000110",
        "EDI 00000210", "EBP 0000FFF0", "ESP 0000FFE0", "EIP 00000042", "EFLAGS 00000202",
        "CS 0047", "DS 0057", "ES 0057", "FS 0000", "GS 002F", "SS 0067", "STOP EP_BKPT",
        // The sample has no [processor] table: a paging DPMI client's stop context.
        "MODE 32-bit protected mode, paging", "CPL 3", "CR0 80000011", "CR3 00000000",
        "GDTR.BASE 00000000", "GDTR.LIMIT 0000", "IDTR.BASE 00000000", "IDTR.LIMIT 0000",
        "LDTR 0028", "LDTR.BASE 00000000", "LDTR.LIMIT 0000FFFF", "TR 0000", "TR.BASE 00000000",
        "TR.LIMIT 00000000"};
    EXPECT_EQ(regs, expected);
}

// A target with global entries of several kinds beside the plug-in's code selector, a local one
// of the same index as one of them, and memory behind its data segments.
constexpr const char* kGlobalTarget = R"(name = "globals"
[debugger]
code_selector = 0x1B
[registers]
cs = 0x0B
ds = 0x13
ss = 0x13
[[global_descriptor]]
selector = 0x08
base = 0x110000
limit = 0xFFFF
access = 0xFB
big = true
[[global_descriptor]]
selector = 0x13
base = 0x120000
limit = 0x1FFF
access = 0xF3
big = true
available = true
[[global_descriptor]]
selector = 0x20
base = 0x130000
limit = 0xFFF
access = 0xF7
[[global_descriptor]]
selector = 0x28
base = 0x100000
limit = 0x3FFFFF
access = 0x93
granular = true
big = true
[[global_descriptor]]
selector = 0x38
base = 0x140000
limit = 0x67
access = 0x89
[[global_descriptor]]
selector = 0x40
base = 0x150000
limit = 0xFF
access = 0x73
[[global_descriptor]]
selector = 0xA8
base = 0x0008
limit = 0x1234
access = 0xEC
[[descriptor]]
selector = 0x17
base = 0x160000
limit = 0xFF
access = 0xF3
[[memory]]
address = 0x120000
text = "global data"
size = 0x2000
[[memory]]
address = 0x160000
text = "local data"
size = 0x100
)";

// The Selector Window from global entry 1 on, and print gdt: one row for each entry in use, as
// the window shows it; the rows between them are not valid selectors.
TEST_P(InspectScenario, PrintGdtRowsAreTheSelectorWindowRowsOfTheFilesGlobalEntries) {
    std::string target = dir.write("globals.toml", kGlobalTarget);
    auto r =
        run("key Ctrl-Enter F5\nkey Ctrl-S\ntype \"B\"\nkey Enter\nsnapshot gdt\nkey Esc\n"
            "print gdt\n",
            {"--target", target});
    ASSERT_EQ(r.status, 0) << r.err;
    auto printed = windowRowsOf(r.out, wide());
    std::vector<std::string> selectors;
    for (const auto& [selector, row] : printed) selectors.push_back(selector);
    // The file's entries and, at 001B, the plug-in's own code segment.
    EXPECT_EQ(selectors, (std::vector<std::string>{"000B", "0013", "001B", "0023", "002B", "003B",
                                                   "0043", "00AB"}))
        << r.out;
    // The rows 000B to 00B3.
    std::map<std::string, std::string> shown;
    for (int y = 2; y <= 23; ++y) {
        std::string row = zoomedRow("gdt", y);
        ASSERT_GE(row.size(), 5u) << "row " << y << "\n" << shot("gdt");
        shown[row.substr(0, 4)] = row;
    }
    zqtest::expectSameRows(shown, printed);
    // The data segment as the file gives it: base, limit, access byte and its D and AVL bits.
    auto lines = linesOf(r.out);
    auto data = std::find_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("0013 ", 0) == 0; });
    ASSERT_NE(data, lines.end()) << r.out;
    auto words = zqtest::wordsOf(*data);
    ASSERT_GE(words.size(), 5u);
    EXPECT_EQ(words[1], "00120000");
    EXPECT_EQ(words[2], "00001FFF");
    EXPECT_EQ(words[3], "F3");
    if (wide()) {
        EXPECT_EQ(words[4], "50");
    }
}

// A file target's global entries saved with save-target come back as they were, with the bytes
// behind them.
TEST_P(InspectScenario, AFileTargetsGlobalEntriesAreSavedAndOpenAgain) {
    std::string target = dir.write("globals.toml", kGlobalTarget);
    const std::string looks =
        "key Ctrl-Enter F5\nkey Ctrl-S\ntype \"B\"\nkey Enter\nsnapshot gdt\nkey Esc Esc\n"
        "print gdt\nprint ldt\ndump 13:0 0x10\ndump 17:0 0x10\nprint regs\n";
    std::string saved = dir.file("saved/globals.toml");
    auto first = run("save-target " + saved + "\n" + looks, {"--target", target});
    ASSERT_EQ(first.status, 0) << first.err;
    std::string before = shot("gdt");
    std::string text = zqtest::readFile(saved);
    auto again = run(looks, {"--target", saved});
    ASSERT_EQ(again.status, 0) << again.err << text;
    EXPECT_EQ(again.out, first.out) << text;
    EXPECT_EQ(shot("gdt"), before) << text;
    EXPECT_NE(first.out.find("global data"), std::string::npos) << first.out;
    EXPECT_NE(text.find("[[global_descriptor]]\nselector = 0x00AB\nbase = 0x00000008\n"),
              std::string::npos)
        << text;
    // The plug-in's code segment is the debugger's: the file gives its selector, not its entry.
    EXPECT_NE(text.find("code_selector = 0x001B\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nselector = 0x001B"), std::string::npos) << text;
}

// A file's [processor] table is its stop context, the mode from it and the code segment.
TEST(InspectOutput, PrintRegsShowsTheFilesStopContext) {
    zqtest::TempDir dir;
    std::string target = dir.write("t.toml", R"(name = "t"
[registers]
cs = 0x0F
[processor]
cpl = 0
cr0 = 0x11
cr3 = 0x1000
gdt_base = 0x2000
gdt_limit = 0xFF
idt_base = 0x3000
idt_limit = 0x7FF
ldtr = 0x18
ldt_base = 0x4000
ldt_limit = 0x1F
tr = 0x20
tr_base = 0x5000
tr_limit = 0x67
[[descriptor]]
selector = 0x0F
base = 0x1000
limit = 0xFF
access = 0xFB
)");
    auto r = zqtest::runProcess({ZQ_HOST_BINARY, "--target", target, "-c", "print regs"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected =
        "STOP EP_NONE\nMODE 16-bit protected mode, no paging\nCPL 0\nCR0 00000011\n"
        "CR3 00001000\nGDTR.BASE 00002000\nGDTR.LIMIT 00FF\nIDTR.BASE 00003000\n"
        "IDTR.LIMIT 07FF\nLDTR 0018\nLDTR.BASE 00004000\nLDTR.LIMIT 0000001F\nTR 0020\n"
        "TR.BASE 00005000\nTR.LIMIT 00000067\n";
    ASSERT_GE(r.out.size(), expected.size());
    EXPECT_EQ(r.out.substr(r.out.size() - expected.size()), expected) << r.out;
}

TEST_P(InspectScenario, DumpShowsOffsetsBytesAndCharactersAndWhatCannotBeRead) {
    // 0097 is not present: the 32-bit build's alias faults on it, the 16-bit build's load too.
    auto r = run("dump 57:FFF8 0x10\ndump 120000 0x14\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string o = wide() ? "0057:0000FFF8" : "0057:FFF8";
    std::string header = std::string("ADDRESS") + std::string(o.size() + 1 - 7, ' ') +
                         "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F CHARACTERS";
    auto lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[0], header);
    // The last eight bytes of the segment, then eight past its limit.
    EXPECT_EQ(lines[1].substr(0, o.size() + 1 + 24), o + " 00 00 00 00 00 00 00 00 ");
    EXPECT_EQ(lines[1].substr(o.size() + 1 + 24, 24), "-- -- -- -- -- -- -- -- ");
    EXPECT_EQ(lines[1].substr(o.size() + 1 + 48), "........        ");
    EXPECT_EQ(lines[2], "ADDRESS  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F CHARACTERS");
    EXPECT_EQ(lines[3],
              "00120000 43 6F 70 79 72 69 67 68 74 20 28 43 29 20 31 39 Copyright (C) 19");
    EXPECT_EQ(lines[4], "00120010 39 35 20 53                                     95 S");
}

TEST_P(InspectScenario, FindListsEveryHitAndACount) {
    auto r = run("find 17 'C:'\nfind 17 'C:' --max 2\nfind 57:333 'records'\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto address = [this](const char* offset) {
        return std::string("0017:") + (wide() ? "0000" : "") + offset;
    };
    // COMSPEC=C:..., PATH=C:\DOS;C:\APPS, TEMP=C:\TEMP and the program's path C:\APPS\....
    std::vector<std::string> expected{
        "ADDRESS",       address("0008"), address("001C"), address("0023"), address("003C"),
        address("0047"), "count 5",       "ADDRESS",       address("0008"), address("001C"),
        "count 2",       "ADDRESS",       "count 0"};
    EXPECT_EQ(linesOf(r.out), expected);
}

// A bound on the bytes read stops find at a place standard error names, with the hits before
// it; find from there lists the rest, and the same script says the same on every run.
TEST_P(InspectScenario, FindStopsAtItsBoundOnTheBytesReadAndSaysWhere) {
    const std::string script = "find 17 'C:' --max-bytes 0x20\nfind 17:1F 'C:'\n";
    auto r = run(script);
    ASSERT_EQ(r.status, 0) << r.err;
    auto address = [this](const char* offset) {
        return std::string("0017:") + (wide() ? "0000" : "") + offset;
    };
    std::vector<std::string> expected{"ADDRESS",       address("0008"), address("001C"),
                                      "count 2",       "ADDRESS",       address("0023"),
                                      address("003C"), address("0047"), "count 3"};
    EXPECT_EQ(linesOf(r.out), expected);
    EXPECT_EQ(r.err, dir.file("s.zq") +
                         ":1: find: stopped after reading 32 bytes (--max-bytes); the hits "
                         "before " +
                         address("001F") + " are listed, and find " + address("001F") +
                         " goes on from there\n");
    auto again = run(script);
    EXPECT_EQ(again.out, r.out);
    EXPECT_EQ(again.err, r.err);
}

TEST_P(InspectScenario, SaveWritesTheRangeAndNotesWhatCannotBeRead) {
    std::string file = dir.file("seg.bin");
    auto r = run("save 57:0 9 " + file + "\nsave 57:FFFC 8 " + dir.file("edge.bin") + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(zqtest::readFile(file), "Copyright");
    EXPECT_EQ(zqtest::readFile(dir.file("edge.bin")), std::string(8, '\0'));
    std::string range = wide() ? "0057:00010000 (4 bytes)" : "0057:10000 (4 bytes)";
    EXPECT_EQ(r.err,
              dir.file("s.zq") + ":2: save: " + range + " cannot be read: zeros in the file\n");
    EXPECT_EQ(r.out, "");
}

TEST_P(InspectScenario, ExpectChecksTheScreenInsideThePluginToo) {
    auto r =
        run("expect \"Stopped: EP_BKPT\"\n"
            "expect-not \"Selector Window\"\n"
            "key Ctrl-Enter\n"
            "expect \"Selector Window\"\n"
            "key Esc\n"
            "expect-not \"Selector Window\"\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST_P(InspectScenario, CommandLineCommandsRunHeadlessAndEnd) {
    auto r = zqtest::runProcess({ZQ_HOST_BINARY, "--build", std::to_string(GetParam()), "-c",
                                 "find 57 'records'", "-c", "print regs"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = linesOf(r.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "ADDRESS");
    EXPECT_EQ(lines[1], wide() ? "0057:00000332" : "0057:0332");
    EXPECT_EQ(lines[2], "count 1");
    EXPECT_EQ(lines[3], "REGISTER VALUE");
    EXPECT_EQ(r.err, "");
}

TEST_P(InspectScenario, ASavedStopOpensAgainWithTheSameScreensAndBytes) {
    const std::string looks =
        "key Ctrl-Enter F5\nsnapshot list\nkey Ctrl-S\ntype \"57\"\nkey Enter Ctrl-D\n"
        "snapshot view\nkey Esc Enter\nsnapshot dump\nkey Esc Esc\nprint ldt\n"
        "dump 57:320 0x20\nfind 2F 00 --max 3\nprint regs\n";
    std::string saved = dir.file("saved/stop.toml");
    auto first = run("save-target " + saved + "\n" + looks);
    ASSERT_EQ(first.status, 0) << first.err;
    auto shots = [this](const char* name) { return shot(name); };
    std::map<std::string, std::string> before;
    for (const char* name : {"list", "view", "dump"}) before[name] = shots(name);
    auto again = run(looks, {"--target", saved});
    ASSERT_EQ(again.status, 0) << again.err << zqtest::readFile(saved);
    EXPECT_EQ(again.out, first.out);
    for (const auto& [name, text] : before) EXPECT_EQ(shots(name.c_str()), text) << name;
    EXPECT_EQ(again.err, "");
}

TEST_P(InspectScenario, SaveTargetNotesWhatItLeavesOut) {
    std::string saved = dir.file("small.toml");
    auto r = run("save-target " + saved + " --max-bytes 0x1000\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = zqtest::readFile(saved);
    EXPECT_NE(text.find("\n# Left out:\n"), std::string::npos) << text;
    EXPECT_NE(r.err.find(dir.file("s.zq") + ":1: save-target: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" bytes of memory left out (see " + saved + ")"), std::string::npos)
        << r.err;
    // The one page it kept opens again.
    auto again = run("dump 17:0 8\n", {"--target", saved});
    EXPECT_EQ(again.status, 0) << again.err << text;
}

INSTANTIATE_TEST_SUITE_P(Builds, InspectScenario, ::testing::Values(32, 16));

TEST(InspectOutput, ATargetsControlCharactersReachTheOutputAsText) {
    zqtest::TempDir dir;
    std::filesystem::create_directories(dir.path() / "c");
    dir.write("c/A\x1B[31mB.EXE", "MZ");
    std::string target = dir.write("t.toml", R"(name = "t"
[drives]
C = "c"
[[descriptor]]
selector = 0x0F
base = 0x1000
limit = 0xFF
access = 0xF3
[[module]]
name = "A.EXE"
value = 1
file = "C:\\A\u001B[31mB.EXE"
segments = [0x0F]
)");
    auto r = zqtest::runProcess(
        {ZQ_HOST_BINARY, "--build", "16", "--target", target, "-c", "print ldt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1B'), std::string::npos);
    EXPECT_NE(r.out.find("#1:C:\\A\\x1B[31mB.EXE\n"), std::string::npos) << r.out;
}

// Failures: one line on standard error (the screen after it for expect) and the status.
struct FailureRow {
    const char* name;
    const char* script;  // FILE stands for a path that cannot be written
    int status;
    const char* message;              // the first line of standard error after "s.zq:"
    const char* message16 = nullptr;  // the 16-bit build's, where its offsets differ
};

class InspectFailure : public ::testing::Test,
                       public zqtest::BuildTable<FailureRow>,
                       public Inspect {
  protected:
    zqtest::TempDir dir;
};

TEST_P(InspectFailure, SaysWhatWentWrongWithItsStatus) {
    const FailureRow& row = rowParam();
    std::string script = row.script;
    // FILE: a folder that is not there; INFILE: a target file below a plain file, INMEM the
    // folder of its memory files.
    std::string unwritable = dir.file("no/such/folder/f.bin");
    std::string inFile = dir.write("plain", "x") + "/f.toml";
    auto fill = [&](std::string& text) {
        if (auto at = text.find("INMEM"); at != std::string::npos)
            text.replace(at, 5, dir.file("plain/f.mem"));
        if (auto at = text.find("INFILE"); at != std::string::npos) text.replace(at, 6, inFile);
        if (auto at = text.find("FILE"); at != std::string::npos) text.replace(at, 4, unwritable);
    };
    fill(script);
    auto r = runIn(dir, buildParam(), script + "print regs\n");
    EXPECT_EQ(r.status, row.status) << r.err;
    std::string message = buildParam() == 16 && row.message16 ? row.message16 : row.message;
    fill(message);
    auto lines = linesOf(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], dir.file("s.zq") + ":" + message);
    // The script ended there: the print behind it never ran.
    EXPECT_EQ(r.out.find("REGISTER"), std::string::npos) << r.out;
    if (row.status == 4) {
        // The screen follows: 25 lines, the debugger's own with its status line.
        ASSERT_EQ(lines.size(), 26u) << r.err;
        EXPECT_NE(r.err.find("F10 Quit"), std::string::npos);
    } else {
        EXPECT_EQ(lines.size(), 1u) << r.err;
    }
}

const FailureRow kFailures[] = {
    {"FreeEntry", "dump 1007:0 16\n", 5, "1: dump: 1007 is not a selector of the debuggee"},
    {"GateIsNoSegment", "find 3F 00\n", 5, "1: find: 003F cannot be read (VERR refuses it)"},
    {"ExecuteOnly", "save 6F:0 4 f.bin\n", 5, "1: save: 006F cannot be read (VERR refuses it)"},
    {"PastTheLimit", "dump 87:1000 16\n", 5,
     "1: dump: nothing of 0087:00001000 (10 bytes) can be read",
     "1: dump: nothing of 0087:1000 (10 bytes) can be read"},
    {"NoMemoryThere", "dump 200000 16\n", 5, "1: dump: nothing of 00200000 (10 bytes) can be read"},
    {"EmptyPattern", "find 57 ''\n", 5, "1: find: the pattern '' holds no byte"},
    {"ExpectedTextMissing", "expect \"Selector Window\"\n", 4,
     "1: expect \"Selector Window\": the screen does not show it:"},
    {"UnexpectedTextThere", "key F8\nexpect-not \"EP_TRACE\"\n", 4,
     "2: expect-not \"EP_TRACE\": the screen shows it:"},
    {"ExpectInsideThePlugin", "key Ctrl-Enter\nexpect \"nowhere\"\n", 4,
     "2: expect \"nowhere\": the screen does not show it:"},
    {"UnwritableFile", "save 57:0 16 FILE\n", 1,
     "1: save: cannot write FILE: No such file or directory"},
    {"UnwritableTargetFolder", "save-target INFILE\n", 1,
     "1: save-target: cannot write INMEM: Not a directory"},
    {"ReadWhileThePluginHoldsTheScreen", "key Ctrl-Enter\nprint ldt\n", 2,
     "2: print: the debugger cannot read the debuggee while the plug-in holds the screen"},
    // A target file is a snapshot: breakpoints and runs are a live PC's only.
    {"BreakWithoutALivePc", "break 8:10\n", 5,
     "1: break: breakpoints, watchpoints and runs need a live PC (--gdb)"},
    {"RunToWithoutALivePc", "run-to 10\n", 5,
     "1: run-to: breakpoints, watchpoints and runs need a live PC (--gdb)"},
    {"ContinueWithoutALivePc", "continue\n", 5,
     "1: continue: breakpoints, watchpoints and runs need a live PC (--gdb)"},
    {"BreakKeyWithoutALivePc", "key F2\nexpect-not \"need a live PC\"\n", 4,
     "2: expect-not \"need a live PC\": the screen shows it:"},
};

INSTANTIATE_TEST_SUITE_P(Rows, InspectFailure,
                         ::testing::Combine(::testing::Values(32, 16),
                                            ::testing::ValuesIn(kFailures)),
                         zqtest::BuildRowName{});

}  // namespace
