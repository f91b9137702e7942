// The script commands that read the debuggee and check the screen, through zqhost, both
// plug-ins: their output against what the plug-in's own windows show, their formats, and the
// one line and exit status of each failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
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
    void expectPrintedRowsAreTheWindowsRows(std::vector<std::string> extra, size_t& rows);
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

// A target whose local table is short: six entries, as a small DPMI client's.
constexpr const char* kShortLdtTarget = R"(name = "short"
[registers]
cs = 0x0F
ds = 0x17
ss = 0x17
[processor]
ldt_limit = 0x2F
[[descriptor]]
selector = 0x0F
base = 0x110000
limit = 0xFFF
access = 0xFB
big = true
[[descriptor]]
selector = 0x17
base = 0x120000
limit = 0xFFF
access = 0xF3
big = true
[[descriptor]]
selector = 0x2F
base = 0x130000
limit = 0xFF
access = 0xF3
[[memory]]
address = 0x120000
text = "short"
size = 0x1000
)";

// `print ldt` before the Selector Window opens and after it closes, against the zoomed
// window's rows over the low entries and the top ones: the same rows, and the entries the
// OWN column marks are the screen's `Own selectors`.
void InspectScenario::expectPrintedRowsAreTheWindowsRows(std::vector<std::string> extra,
                                                         size_t& rows) {
    auto r =
        run("snapshot screen\n"
            "print ldt\n"
            "print gdt\n"
            "key Ctrl-Enter F5\n"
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
            "print ldt\n",
            std::move(extra));
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = linesOf(r.out);
    ASSERT_FALSE(lines.empty());
    const std::string header = wide() ? "SEL  BASE     LIMIT    ACC EXT VERR VERW TYPE OWN"
                                      : "SEL  BASE     LIMIT    ACC EXT VERR VERW TYPE OWN OWNER";
    EXPECT_EQ(lines[0], header);
    // The three tables as printed: the local one, the global one, the local one again.
    std::vector<std::string> tables = zqtest::printedTables(r.out);
    ASSERT_EQ(tables.size(), 3u) << r.out;
    EXPECT_EQ(tables[2], tables[0]) << "the window changed the table";
    auto printed = windowRowsOf(tables[0], wide());
    rows = printed.size();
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
    // The debugger's own entries, of both tables, are those the screen lists.
    std::set<std::string> own = zqtest::ownOf(tables[0]);
    for (const auto& s : zqtest::ownOf(tables[1])) own.insert(s);
    EXPECT_EQ(own, zqtest::ownOnScreen(shot("screen"))) << r.out << shot("screen");
    // The debugger's data segment is at the top, its own.
    EXPECT_TRUE(own.count("FFFF")) << r.out;
}

TEST_P(InspectScenario, PrintLdtRowsAreTheSelectorWindowRows) {
    size_t rows = 0;
    expectPrintedRowsAreTheWindowsRows({}, rows);
    // The sample's eighteen entries and the debugger's own at the top.
    EXPECT_GE(rows, 19u);
}

TEST_P(InspectScenario, PrintLdtRowsAreTheSelectorWindowRowsOfAShortTable) {
    size_t rows = 0;
    expectPrintedRowsAreTheWindowsRows({"--target", dir.write("short.toml", kShortLdtTarget)},
                                       rows);
    // Its three entries and the debugger's own.
    EXPECT_GE(rows, 5u);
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
    // The file's folder must be there: save-target never makes it.
    std::filesystem::create_directories(dir.file("saved"));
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
    // The file's folder must be there: save-target never makes it.
    std::filesystem::create_directories(dir.file("saved"));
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

// Three flat 4 GiB segments over two small ones inside them: each linear byte is counted once,
// so what is left out is the 4 GiB less the bytes kept, not three times it.
TEST_P(InspectScenario, SaveTargetCountsEachLinearByteOnce) {
    std::string target = dir.write("flat.toml", R"(name = "flat"
[[descriptor]]
selector = 0x0F
base = 0
limit = 0xFFFFFFFF
access = 0xF3
granular = true
big = true
[[descriptor]]
selector = 0x17
base = 0
limit = 0xFFFFFFFF
access = 0xFB
granular = true
big = true
[[descriptor]]
selector = 0x1F
base = 0
limit = 0xFFFFFFFF
access = 0xF3
granular = true
big = true
[[descriptor]]
selector = 0x27
base = 0x110000
limit = 0xFFF
access = 0xF3
[[descriptor]]
selector = 0x2F
base = 0x110800
limit = 0xFFF
access = 0xF3
[[memory]]
address = 0x110000
text = "kept"
size = 0x2000
)");
    std::string saved = dir.file("flat-stop.toml");
    auto r = run("save-target " + saved + " --max-bytes 0x3000\n", {"--target", target});
    ASSERT_EQ(r.status, 0) << r.err;
    // 0x110000 to 0x1117FF from the two small ones (0x1800 bytes), then 0x1800 of the flat
    // ones; the rest of the 4 GiB is left out once.
    EXPECT_NE(r.err.find(": save-target: " + std::to_string((1ull << 32) - 0x3000) +
                         " bytes of memory left out"),
              std::string::npos)
        << r.err;
    std::string text = zqtest::readFile(saved);
    // The notes are the flat segment's that meets the bytes past the budget first (its first
    // 0x1800 bytes kept, the small ones' passed over), none of the two that follow it over the
    // same bytes.
    EXPECT_NE(text.find("#   memory of 000F from linear 0x00001800, 1107968 bytes"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("#   memory of 000F from linear 0x00111800, 4293847040 bytes"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("memory of 0017"), std::string::npos) << text;
    EXPECT_EQ(text.find("memory of 001F"), std::string::npos) << text;
    auto again = run("dump 27:0 4\n", {"--target", saved});
    EXPECT_EQ(again.status, 0) << again.err << text;
    EXPECT_NE(again.out.find("kept"), std::string::npos) << again.out;
}

// Every file and folder below `folder`, by its path, with its bytes (a folder's: "/").
std::map<std::string, std::string> filesBelow(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        files[e.path().string()] = e.is_directory() ? "/" : zqtest::readFile(e.path().string());
    return files;
}

// A save that fails part-way (the file-size limit of the process standing in for a full disk:
// a write past it fails as on a full one) leaves nothing cut short: no target file, no memory
// folder, no temporary names, and what an earlier save wrote at those names stays as it was.
TEST_P(InspectScenario, ASaveThatFailsPartWayLeavesNothingHalfWritten) {
    std::filesystem::create_directories(dir.file("out"));
    std::string saved = dir.file("out/s.toml"), bytes = dir.file("out/seg.bin");
    auto earlier =
        run("save-target " + saved + " --max-bytes 0x1000\nsave 57:0 0x10 " + bytes + "\n");
    ASSERT_EQ(earlier.status, 0) << earlier.err;
    ASSERT_TRUE(std::filesystem::is_directory(dir.file("out/s.mem")));
    const auto before = filesBelow(dir.file("out"));
    // 8 blocks of 512 bytes: every memory file of the sample's is longer.
    auto limited = [&](const std::string& command) {
        std::string script = dir.write("limited.zq", command + "\n");
        return zqtest::runProcess(
            {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 8 && exec \"$0\" \"$@\"", ZQ_HOST_BINARY,
             "--build", std::to_string(GetParam()), "--script", script},
            {{"ZQUSER", zqtest::kUnset},
             {"ZQUSERLOG", zqtest::kUnset},
             {"ZQUSEROPT", zqtest::kUnset}});
    };
    auto r = limited("save-target " + saved);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(":1: save-target: cannot write " + dir.file("out/s.mem/")),
              std::string::npos)
        << r.err;
    EXPECT_EQ(filesBelow(dir.file("out")), before);
    r = limited("save 57:0 0x10000 " + bytes);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(":1: save: cannot write " + bytes + ": File too large"), std::string::npos)
        << r.err;
    EXPECT_EQ(filesBelow(dir.file("out")), before);
    // Without the limit, the new save takes the place of the earlier one whole.
    auto again = run("save-target " + saved + "\n");
    ASSERT_EQ(again.status, 0) << again.err;
    auto after = filesBelow(dir.file("out"));
    for (const auto& [path, data] : after)
        EXPECT_EQ(path.find("partial"), std::string::npos) << path;
    EXPECT_NE(after, before);
    auto reopened = run("dump 57:330 9\n", {"--target", saved});
    EXPECT_EQ(reopened.status, 0) << reopened.err;
    EXPECT_NE(reopened.out.find("d records"), std::string::npos) << reopened.out;
}

// The folder --snapshots names is made when missing, parents and all; a file's folder must be
// there, and is never made.
TEST_P(InspectScenario, OutputFoldersAreMadeAndTheFoldersOfFilesAreNot) {
    std::string shots = dir.file("made/below");
    auto runWith = [&](const std::string& script) {
        return zqtest::runProcess({ZQ_HOST_BINARY, "--build", std::to_string(GetParam()),
                                   "--script", dir.write("s.zq", script), "--snapshots", shots});
    };
    auto r = runWith("snapshot one\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(shots + "/one.txt"));
    EXPECT_TRUE(std::filesystem::exists(shots + "/one.attr"));
    // A file's own folder is not made: a save into one that is missing writes nothing.
    r = runWith("save 57:0 4 " + shots + "/sub/seg.bin\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(shots + "/sub"));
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
    // FILE and TOMLFILE: files in NOFOLDER, a folder that is not there; INFILE: a target file
    // below PLAIN, a plain file, INMEM the folder of its memory files.
    std::string unwritable = dir.file("no/such/folder/f.bin");
    std::string inFile = dir.write("plain", "x") + "/f.toml";
    auto fill = [&](std::string& text) {
        if (auto at = text.find("NOFOLDER"); at != std::string::npos)
            text.replace(at, 8, dir.file("no/such/folder"));
        if (auto at = text.find("TOMLFILE"); at != std::string::npos)
            text.replace(at, 8, dir.file("no/such/folder/s.toml"));
        if (auto at = text.find("PLAIN"); at != std::string::npos)
            text.replace(at, 5, dir.file("plain"));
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
    // Nothing was made where the folder is missing.
    EXPECT_FALSE(std::filesystem::exists(dir.file("no"))) << r.err;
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
    // The sample's TR is 0: no TSS to show.
    {"PrintTssWithoutATss", "print tss\n", 5,
     "1: print tss: TR is 0000: no task state segment is loaded"},
    // dump and save address as the processor does: a selector names a present segment.
    {"FreeEntry", "dump 1007:0 16\n", 5,
     "1: dump: '1007:0': 1007 is not a selector of the debuggee"},
    {"NullSelector", "dump 0:10 16\n", 5, "1: dump: '0:10': 0000 is the null selector"},
    {"WideSelector", "dump 10000:0 16\n", 5,
     "1: dump: '10000:0': the selector is wider than 16 bits"},
    {"NotPresent", "dump 97:0 16\n", 5,
     "1: dump: '97:0': 0097 names a segment that is not present"},
    {"GateIsNoSegmentToSave", "save 3F:0 4 f.bin\n", 5,
     "1: save: '3F:0': 003F names a system descriptor (a gate, a TSS or an LDT), not a segment"},
    {"UnknownName", "dump 5G:0 16\n", 5, "1: dump: '5G': unknown name in the expression"},
    {"PastFourGigabytes", "dump FFFFFFF0 0x11\n", 5,
     "1: dump: FFFFFFF0 (11 bytes) runs past the last linear address, FFFFFFFF"},
    {"OffsetsPastFourGigabytes", "save ds:FFFFFFFF 2 f.bin\n", 5,
     "1: save: 0057:FFFFFFFF (2 bytes) runs past the last offset, FFFFFFFF"},
    // The debugger's own memory at 0xFF000000 is not the debuggee's: a linear address there
    // names nothing on the sample, which maps nothing there.
    {"TheDebuggersOwnLinearMemory", "dump FF000000 0x10\n", 5,
     "1: dump: nothing of FF000000 (10 bytes) can be read"},
    {"TheDebuggersOwnLinearMemorySaved", "save FF000000 0x10 f.bin\n", 5,
     "1: save: nothing of FF000000 (10 bytes) can be read"},
    // gdb's $ on a name that is no symbol: what to write instead.
    {"GdbsProgramCounter", "dump $pc 16\n", 5,
     "1: dump: '$pc': registers are named without gdb's $: an address is an expression (write "
     "'eip')"},
    {"GdbsSegmentRegister", "find $ds 41\n", 5,
     "1: find: '$ds': registers are named without gdb's $: an address is an expression (write "
     "'ds')"},
    // find answers as the plug-in does: its selector is an expression, looked up by its rules.
    {"GateIsNoSegment", "find 3F 00\n", 5, "1: find: 003F cannot be read (VERR refuses it)"},
    {"FindAtAnUnknownName", "find nosuch 00\n", 5,
     "1: find: 'nosuch': unknown name in the expression"},
    {"FindThroughAnExpression", "find \"30 + F\" 00\n", 5,
     "1: find: 003F cannot be read (VERR refuses it)"},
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
    // A file's folder must be there; it is never made.
    {"UnwritableFile", "save 57:0 16 FILE\n", 1,
     "1: save: cannot write FILE: the folder NOFOLDER does not exist"},
    {"TargetFileInAMissingFolder", "save-target TOMLFILE\n", 1,
     "1: save-target: cannot write TOMLFILE: the folder NOFOLDER does not exist"},
    {"UnwritableTargetFolder", "save-target INFILE\n", 1,
     "1: save-target: cannot write INFILE: PLAIN is not a folder"},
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
