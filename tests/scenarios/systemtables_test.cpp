// print idt and print tss through zqhost on target files, both plug-ins: a file's IDT and TSS
// in its memory and [processor] table (low, and from 0xFF000000 up where a kernel keeps them,
// beside the debugger's own memory), a save that opens again with the same outputs within a
// small --max-bytes, and the bad tables a file can give, each a row that says what is wrong.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/scenarios/inspect_rows.h"
#include "tests/support/cases.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using zqtest::linesOf;

// A gate's eight bytes as a [[memory]] block's hex text.
std::string gate(unsigned selector, uint32_t offset, unsigned access) {
    char text[40];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X 00 %02X %02X %02X ", offset & 0xFF,
                  (offset >> 8) & 0xFF, selector & 0xFF, selector >> 8, access,
                  (offset >> 16) & 0xFF, offset >> 24);
    return text;
}

// A 32-bit TSS whose every dword holds its offset, as hex text.
std::string tss32() {
    std::string text;
    char byte[4];
    for (unsigned i = 0; i < 0x68; ++i) {
        std::snprintf(byte, sizeof byte, "%02X ", i == 0x66 ? 0x68 : i >= 0x64 ? 0 : i & ~3u);
        text += byte;
    }
    return text;
}

// Where a file keeps its IDT and its TSS: low, or in a kernel's fixed map at the top of the
// linear space (Linux's i386 cpu entry area), where the debugger keeps its own memory too.
struct Place {
    const char* name;
    uint32_t idt, tss;
};

const Place kLow{"Low", 0x200000, 0x201000};
const Place kPlaces[] = {kLow, {"High", 0xFF400000, 0xFF406000}};

// 0x and the value in hexadecimal, in `digits` digits at least.
std::string hex(uint32_t value, int digits = 1) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// The IDT (4 gates) and the TSS where `at` has them; GDT: 08 code, 10 data, 20 a busy 32-bit
// TSS; local 1F a data segment over the TSS, which the plug-in reads.
std::string target(const std::string& processor, const Place& at = kLow) {
    return "name = \"tables\"\n"
           "[registers]\ncs = 0x0F\nds = 0x17\nss = 0x17\n"
           "[processor]\ncpl = 0\n" +
           processor +
           "[[descriptor]]\nselector = 0x0F\nbase = 0x110000\nlimit = 0xFFF\naccess = 0xFB\n"
           "big = true\n"
           "[[descriptor]]\nselector = 0x17\nbase = 0x120000\nlimit = 0xFFF\naccess = 0xF3\n"
           "big = true\n"
           "[[global_descriptor]]\nselector = 0x08\nbase = 0\nlimit = 0xFFFFFFFF\n"
           "access = 0x9A\ngranular = true\nbig = true\n"
           "[[global_descriptor]]\nselector = 0x10\nbase = 0\nlimit = 0xFFFFFFFF\n"
           "access = 0x92\ngranular = true\nbig = true\n"
           "[[descriptor]]\nselector = 0x1F\nbase = " +
           hex(at.tss) +
           "\nlimit = 0x67\naccess = 0xF3\n"
           "[[global_descriptor]]\nselector = 0x20\nbase = " +
           hex(at.tss) +
           "\nlimit = 0x67\n"
           "access = 0x8B\n"
           "[[memory]]\naddress = 0x110000\nsize = 0x1000\n"
           "[[memory]]\naddress = " +
           hex(at.idt) + "\nsize = 0x1000\nbytes = \"" + gate(0x08, 0x110000, 0x8E) +
           gate(0x10, 0x110000, 0x8F) + gate(0x20, 0, 0x85) + gate(0x08, 0x110010, 0x0E) +
           "\"\n"
           "[[memory]]\naddress = " +
           hex(at.tss) + "\nsize = 0x1000\nbytes = \"" + tss32() + "\"\n";
}

std::string processorAt(const Place& at) {
    return "gdt_limit = 0x3F\nidt_base = " + hex(at.idt) + "\nidt_limit = 0x1F\ntr = 0x20\n" +
           "tr_base = " + hex(at.tss) + "\ntr_limit = 0x67\n";
}

// zqhost of one build on a file, a script and its snapshots in a folder of the test's own.
class HostRuns : public ::testing::Test {
  protected:
    zqtest::ProcessResult runBuild(int build, const std::string& script, const std::string& file) {
        std::string path = dir.write("s.zq", script);
        return zqtest::runProcess({ZQ_HOST_BINARY, "--build", std::to_string(build), "--target",
                                   file, "--script", path, "--snapshots", dir.file("shots")},
                                  {{"ZQUSER", zqtest::kUnset},
                                   {"ZQUSERLOG", zqtest::kUnset},
                                   {"ZQUSEROPT", zqtest::kUnset}});
    }
    std::string shot(const std::string& name) {
        return zqtest::readFile(dir.file("shots/" + name + ".txt"));
    }
    zqtest::TempDir dir;
};

class SystemTables : public HostRuns, public zqtest::BuildTable<Place> {
  protected:
    zqtest::ProcessResult run(const std::string& script, const std::string& file) {
        return runBuild(buildParam(), script, file);
    }
};

// The plug-in's dump of the segment over the TSS, through the debuggee's selector 1F.
const char kPluginDump[] =
    "key Ctrl-Enter F5\nkey Ctrl-S\ntype \"1F\"\nkey Enter Ctrl-D\nsnapshot view\n"
    "key Esc Enter\nsnapshot dump\nkey Esc Esc\n";

TEST_P(SystemTables, AFilesTablesPrintAndASaveOpensAgainWithTheSame) {
    const Place& at = rowParam();
    std::string file = dir.write("tables.toml", target(processorAt(at), at));
    auto first = run(std::string("print idt\nprint tss\ndump 1F:0 0x10\n") + kPluginDump, file);
    ASSERT_EQ(first.status, 0) << first.err;
    std::string view = shot("view"), dump = shot("dump");
    // The host's dump and the plug-in's, through the debuggee's selector, read the TSS.
    EXPECT_NE(first.out.find("001F:0000" + std::string(buildParam() == 32 ? "0000" : "") +
                             " 00 00 00 00 04 04 04 04 08 08 08 08 0C 0C 0C 0C"),
              std::string::npos)
        << first.out;
    EXPECT_NE(dump.find(" 00 00 00 00 04 04 04 04 "), std::string::npos) << dump;
    auto lines = linesOf(first.out);
    ASSERT_GE(lines.size(), 5u) << first.out;
    EXPECT_EQ(lines[1], "00  int32      0008:00110000 0   1 ok: 32-bit code, DPL 0");
    EXPECT_EQ(lines[2], "01  trap32     0010:00110000 0   1 not code: data, DPL 0");
    EXPECT_EQ(lines[3],
              "02  task       0020:-------- 0   1 busy: 32-bit TSS, busy, DPL 0 (the switch to "
              "it faults)");
    EXPECT_EQ(lines[4], "03  int32      0008:00110010 0   0 ok: 32-bit code, DPL 0");
    // TR's form from the descriptor it names, the file giving no tr_access.
    EXPECT_NE(first.out.find("TYPE   -      32-bit TSS\nBUSY   -      1\n"), std::string::npos)
        << first.out;
    EXPECT_NE(first.out.find("ESP0   04     04040404\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("IOMAP  66     0068\n"), std::string::npos) << first.out;
    // A budget of a page: the IDT's and the TSS's bytes come first, the segments' after.
    std::filesystem::create_directories(dir.file("saved"));
    std::string saved = dir.file("saved/tables.toml");
    auto save = run("save-target " + saved + " --max-bytes 0x1000\n", file);
    ASSERT_EQ(save.status, 0) << save.err;
    std::string text = zqtest::readFile(saved);
    EXPECT_NE(text.find("idt_base = " + hex(at.idt, 8) + "\nidt_limit = 0x001F\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("memory of 000F"), std::string::npos) << text;
    EXPECT_NE(text.find("[[memory]]\naddress = " + hex(at.idt, 8) + "\n"), std::string::npos)
        << text;
    auto again = run(std::string("print idt\nprint tss\ndump 1F:0 0x10\n") + kPluginDump, saved);
    ASSERT_EQ(again.status, 0) << again.err << text;
    EXPECT_EQ(again.out, first.out) << text;
    EXPECT_EQ(shot("view"), view);
    EXPECT_EQ(shot("dump"), dump);
}

// A file's memory at 0xFF000000, where the debugger keeps its own data: the debuggee's linear
// address and its selector read the file's bytes, in the host's dump and the plug-in's, and
// so does the stop saved and opened again; the debugger's own selector reads its own data.
class HighMemory : public HostRuns, public ::testing::WithParamInterface<int> {};

TEST_P(HighMemory, IsTheDebuggeesAndTheDebuggersOwnSelectorsReachOnlyTheirOwn) {
    std::string file = dir.write("high.toml", R"(name = "high"
[registers]
cs = 0x0F
ds = 0x1F
[[descriptor]]
selector = 0x0F
base = 0x110000
limit = 0xFFF
access = 0xFB
[[descriptor]]
selector = 0x1F
base = 0xFF000000
limit = 0xFFF
access = 0xF3
[[memory]]
address = 0x110000
size = 0x1000
[[memory]]
address = 0xFF000000
text = "TARGETFF"
size = 0x1000
)");
    const std::string looks =
        "dump FF000000 8\ndump 1F:0 8\ndump FFFF:0 8\nkey Ctrl-Enter F5\nkey Ctrl-S\n"
        "type \"1F\"\nkey Enter Ctrl-D\nkey Esc Enter\nsnapshot dump\nkey Esc Esc\n";
    std::string saved = dir.file("high-stop.toml");
    auto first = runBuild(GetParam(), looks + "save-target " + saved + "\n", file);
    ASSERT_EQ(first.status, 0) << first.err;
    auto lines = linesOf(first.out);
    ASSERT_EQ(lines.size(), 6u) << first.out;
    EXPECT_EQ(lines[1], "FF000000 54 41 52 47 45 54 46 46                         TARGETFF");
    EXPECT_NE(lines[3].find(" 54 41 52 47 45 54 46 46 "), std::string::npos) << first.out;
    // FFFF is the debugger's own data segment, at 0xFF000000 in its own address space.
    EXPECT_EQ(lines[5].rfind("FFFF:0000", 0), 0u) << first.out;
    EXPECT_EQ(lines[5].find("TARGETFF"), std::string::npos) << first.out;
    std::string dump = shot("dump");
    EXPECT_NE(dump.find(" 54 41 52 47 45 54 46 46 TARGETFF"), std::string::npos) << dump;
    std::string text = zqtest::readFile(saved);
    EXPECT_NE(text.find("[[memory]]\naddress = 0xFF000000\n"), std::string::npos) << text;
    auto again = runBuild(GetParam(), looks, saved);
    ASSERT_EQ(again.status, 0) << again.err << text;
    EXPECT_EQ(again.out, first.out) << text;
    EXPECT_EQ(shot("dump"), dump);
}

struct BadRow {
    const char* name;
    const char* processor;  // in place of kProcessor
    const char* command;
    const char* line;  // a line the output holds
};

const BadRow kBad[] = {
    {"IdtLimitPastTheLastGate",
     "gdt_limit = 0x3F\nidt_base = 0x200000\nidt_limit = 0xFFFF\ntr = 0x20\ntr_base = "
     "0x201000\ntr_limit = 0x67\n",
     "print idt",
     "--  -          ----:-------- -   - IDTR's limit FFFF runs past vector FF (07FF): the "
     "processor reads no further"},
    {"IdtNotThere",
     "gdt_limit = 0x3F\nidt_base = 0x300000\nidt_limit = 0x7FF\ntr = 0x20\ntr_base = "
     "0x201000\ntr_limit = 0x67\n",
     "print idt", "FF  -          ----:-------- -   - cannot be read (linear 003007F8)"},
    {"TrNamesCode",
     "gdt_limit = 0x3F\nidt_base = 0x200000\nidt_limit = 0x1F\ntr = 0x08\ntr_base = "
     "0x201000\ntr_limit = 0x67\n",
     "print tss", "TYPE   -      not known: GDT entry 1 is 32-bit code, DPL 0, not a TSS"},
    {"TssPastItsLimit",
     "gdt_limit = 0x3F\nidt_base = 0x200000\nidt_limit = 0x1F\ntr = 0x20\ntr_base = "
     "0x201000\ntr_limit = 0x1F\n",
     "print tss", "EIP    20     -------- past TR's limit 0000001F"},
    {"TssNotThere",
     "gdt_limit = 0x3F\nidt_base = 0x200000\nidt_limit = 0x1F\ntr = 0x20\ntr_base = "
     "0x202000\ntr_limit = 0x67\n",
     "print tss", "EIP    20     -------- cannot be read (linear 00202020)"},
    {"RealMode", "cr0 = 0x10\nidt_base = 0x200000\nidt_limit = 0x3FF\n", "print idt",
     "real mode: the interrupt vector table at 00200000, limit 03FF"},
};

class BadTables : public ::testing::Test, public zqtest::BuildTable<BadRow> {
  protected:
    zqtest::TempDir dir;
};

TEST_P(BadTables, GiveRowsThatSayWhatIsWrong) {
    const BadRow& row = rowParam();
    std::string file = dir.write("bad.toml", target(row.processor));
    std::string script = dir.write("s.zq", std::string(row.command) + "\n");
    auto r = zqtest::runProcess(
        {ZQ_HOST_BINARY, "--build", std::to_string(buildParam()), "--target", file, "--script",
         script},
        {{"ZQUSER", zqtest::kUnset}, {"ZQUSERLOG", zqtest::kUnset}, {"ZQUSEROPT", zqtest::kUnset}});
    ASSERT_EQ(r.status, 0) << r.err;
    bool found = false;
    for (const auto& line : linesOf(r.out)) found = found || line == row.line;
    EXPECT_TRUE(found) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Places, SystemTables,
                         ::testing::Combine(::testing::Values(32, 16),
                                            ::testing::ValuesIn(kPlaces)),
                         zqtest::BuildRowName{});
INSTANTIATE_TEST_SUITE_P(Builds, HighMemory, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });
INSTANTIATE_TEST_SUITE_P(Rows, BadTables,
                         ::testing::Combine(::testing::Values(32, 16), ::testing::ValuesIn(kBad)),
                         zqtest::BuildRowName{});

}  // namespace
