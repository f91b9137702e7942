// Target files: every section put into the machine as described, and each kind of invalid
// file refused with its file and line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "host/debuggee/target.h"
#include "host/debugger/debugger.h"
#include "host/loader/plugin.h"
#include "machine/machine.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using zqhost::InputError;

// Returns the message of a refused file, or a marker no message equals, so a file accepted by
// mistake fails with readable text. Any other exception type escapes and fails the test. Relative
// file names in the text are looked up from the directory.
std::string errorOf(const std::string& text, const std::string& directory = ".") {
    try {
        zqhost::parseTarget(text, "t.toml", directory);
    } catch (const InputError& e) {
        return e.what();
    }
    return "(accepted)";
}

struct ErrorRow {
    // Becomes the test's name, so it must be unique and hold only letters, digits and underscores.
    const char* what;
    const char* text;
    const char* error;  // the whole message: "t.toml:LINE: ..."
};

class TargetErrors : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(TargetErrors, NameFileAndLine) {
    EXPECT_EQ(errorOf(GetParam().text), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TargetErrors,
    ::testing::Values(
        ErrorRow{"MemoryOverlap",
                 "[[memory]]\naddress = 0x1000\nsize = 0x100\n\n"
                 "[[memory]]\naddress = 0x10FF\nbytes = \"01 02\"\n",
                 "t.toml:5: memory 0x10FF to 0x1100 overlaps the [[memory]] at line 1"},
        ErrorRow{"MemoryInThePlatformsArea", "[[memory]]\naddress = 0xFEFFFFFF\nsize = 2\n",
                 "t.toml:1: memory 0xFEFFFFFF to 0xFF000000 reaches into the debugger's own "
                 "memory (0xFF000000 and up)"},
        ErrorRow{"LimitNeedsGranularity",
                 "[[descriptor]]\nselector = 0x8F\naccess = 0xF3\nlimit = 0x100000\n",
                 "t.toml:4: limit 0x100000 needs granular = true (above 0xFFFFF)"},
        ErrorRow{"GranularLimitNotWholePages",
                 "[[descriptor]]\nselector = 0x8F\naccess = 0xF3\nlimit = 0x1FFFFE\n"
                 "granular = true\n",
                 "t.toml:4: a granular limit counts whole pages: 0x1FFFFE must end in 0xFFF"},
        ErrorRow{"SelectorOutsideTheTable", "[[descriptor]]\nselector = 0x10000\naccess = 0xF3\n",
                 "t.toml:2: selector 0x10000 is outside the descriptor table (selectors 0 to "
                 "0xFFFF)"},
        // 0x8C and 0x8F name the same entry.
        ErrorRow{"EntryDescribedTwice",
                 "[[descriptor]]\nselector = 0x8F\naccess = 0xF3\n\n"
                 "[[descriptor]]\nselector = 0x8C\naccess = 0xF3\n",
                 "t.toml:5: selector 0x8C names entry 17, already described at line 1"},
        ErrorRow{"FileCannotBeRead", "[[memory]]\naddress = 0x1000\nfile = \"missing.bin\"\n",
                 "t.toml:3: cannot read the file 'missing.bin': No such file or directory"},
        ErrorRow{"TwoSources", "[[memory]]\naddress = 0x1000\ntext = \"a\"\nbytes = \"01\"\n",
                 "t.toml:1: [[memory]] takes only one of 'bytes', 'text' and 'file'"},
        ErrorRow{"SizeBelowData", "[[memory]]\naddress = 0x1000\ntext = \"abcd\"\nsize = 3\n",
                 "t.toml:1: 'size' 0x3 is smaller than the 4 bytes of data"},
        ErrorRow{"EmptyMemory", "[[memory]]\naddress = 0x1000\n",
                 "t.toml:1: [[memory]] holds nothing: give data or a 'size'"},
        ErrorRow{"BadByte", "[[memory]]\naddress = 0x1000\nbytes = \"01 2G\"\n",
                 "t.toml:3: '2G' is not a hexadecimal byte value in 'bytes'"},
        ErrorRow{"MemoryWithoutAddress", "[[memory]]\nsize = 1\n",
                 "t.toml:1: [[memory]] needs an 'address'"},
        ErrorRow{"DescriptorWithoutAccess", "[[descriptor]]\nselector = 0x8F\n",
                 "t.toml:1: [[descriptor]] needs an 'access' byte"},
        ErrorRow{"DescriptorWithoutSelector", "[[descriptor]]\naccess = 0xF3\n",
                 "t.toml:1: [[descriptor]] needs a 'selector'"},
        ErrorRow{"AccessOutOfRange", "[[descriptor]]\nselector = 0x8F\naccess = 0x1F3\n",
                 "t.toml:3: 'access' is out of range (0 to 0xFF)"},
        ErrorRow{"UnknownDescriptorKey",
                 "[[descriptor]]\nselector = 0x8F\naccess = 0xF3\ntype = 3\n",
                 "t.toml:4: unknown key 'type' in [[descriptor]]"},
        ErrorRow{"DriveNotALetter", "[drives]\nCD = \"x\"\n",
                 "t.toml:2: 'CD' is not a drive letter (A to Z) in [drives]"},
        ErrorRow{"SymbolTwice",
                 "[[symbol]]\nname = \"_a\"\nvalue = 1\n\n[[symbol]]\nname = \"_A\"\nvalue = 2\n",
                 "t.toml:5: symbol '_A' is already defined at line 1"},
        ErrorRow{"SymbolWithoutValue", "[[symbol]]\nname = \"_a\"\n",
                 "t.toml:1: [[symbol]] needs a 'value'"},
        // The evaluator reads registers before symbols, and a number word is a number.
        ErrorRow{"SymbolNamedLikeARegister", "[[symbol]]\nname = \"EAX\"\nvalue = 1\n",
                 "t.toml:1: symbol 'EAX' can never be used: it is a register name"},
        ErrorRow{"SymbolNamedLikeAByteRegister", "[[symbol]]\nname = \"ah\"\nvalue = 1\n",
                 "t.toml:1: symbol 'ah' can never be used: it is a register name"},
        ErrorRow{"SymbolNamedLikeAHexNumber", "[[symbol]]\nname = \"ff\"\nvalue = 1\n",
                 "t.toml:1: symbol 'ff' can never be used: it reads as a hexadecimal number"},
        ErrorRow{"SymbolNamedLikeASuffixedNumber", "[[symbol]]\nname = \"1Ah\"\nvalue = 1\n",
                 "t.toml:1: symbol '1Ah' can never be used: it reads as a hexadecimal number"},
        ErrorRow{"SymbolNamedLikeADecimalNumber", "[[symbol]]\nname = \"0n12\"\nvalue = 1\n",
                 "t.toml:1: symbol '0n12' can never be used: it reads as a decimal number"},
        ErrorRow{"SymbolTheEvaluatorCannotReadAsOneWord",
                 "[[symbol]]\nname = \"my.var\"\nvalue = 1\n",
                 "t.toml:1: symbol 'my.var' can never be used: the evaluator reads a name only "
                 "from letters, digits, _, $, @ and ?"},
        ErrorRow{"GlobalTableSelector", "[[descriptor]]\nselector = 0x08\naccess = 0xF3\n",
                 "t.toml:2: selector 0x8 names the global descriptor table (bit 2 clear); a "
                 "[[descriptor]] is a local-table entry, such as 0xC"},
        ErrorRow{"NullSelector", "[[descriptor]]\nselector = 0\naccess = 0xF3\n",
                 "t.toml:2: selector 0x0 names the global descriptor table (bit 2 clear); a "
                 "[[descriptor]] is a local-table entry, such as 0x4"},
        ErrorRow{"DriveTwiceInEitherCase", "[drives]\nC = \"a\"\nc = \"b\"\n",
                 "t.toml:3: drive C is already given at line 2"},
        ErrorRow{"NulInASymbolName", "[[symbol]]\nname = \"_a\\u0000b\"\nvalue = 1\n",
                 "t.toml:2: 'name' holds a NUL character"},
        ErrorRow{"NulInADrivePath", "[drives]\nC = \"files\\u0000x\"\n",
                 "t.toml:2: 'C' holds a NUL character"},
        ErrorRow{"NulInAMemoryFile", "[[memory]]\naddress = 0x1000\nfile = \"a\\u0000.bin\"\n",
                 "t.toml:3: 'file' holds a NUL character"},
        ErrorRow{"NulInAModuleFile", "[[module]]\nname = \"A\"\nfile = \"C:\\u0000\"\n",
                 "t.toml:3: 'file' holds a NUL character"},
        ErrorRow{"ModuleSegmentWithoutDescriptor",
                 "[[descriptor]]\nselector = 0x87\naccess = 0xFB\n\n"
                 "[[module]]\nname = \"A\"\nsegments = [0x87, 0x8F]\n",
                 "t.toml:5: segment 2 of module 'A', selector 0x8F, names no [[descriptor]]"},
        // 0x84 and 0x87 name the same local entry; 0x80 names the global one.
        ErrorRow{"ModuleSegmentInTheGlobalTable",
                 "[[descriptor]]\nselector = 0x87\naccess = 0xFB\n\n"
                 "[[module]]\nname = \"A\"\nsegments = [0x84, 0x80]\n",
                 "t.toml:5: segment 2 of module 'A', selector 0x80, names no [[descriptor]]"},
        ErrorRow{"MemoryFileIsADevice", "[[memory]]\naddress = 0x1000\nfile = \"/dev/zero\"\n",
                 "t.toml:3: cannot read the file '/dev/zero': it is a device, not a file"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(TargetFile, SectionsAreReadWithTheirValues) {
    zqtest::TempDir dir;
    std::filesystem::create_directories(dir.path() / "data");
    // The explicit length makes the file exactly three bytes, without relying on a terminator.
    dir.write("data/seg.bin", std::string("\x01\x02\x03", 3));
    // The drive letter is given in lower case and one path is relative, to show that letters are
    // stored in upper case and relative paths are joined to the target's directory, while an
    // absolute path stays as written.
    auto target = zqhost::parseTarget(
        "[drives]\nc = \"files\"\nD = \"/abs\"\n\n"
        "[[descriptor]]\nselector = 0x97\nbase = 0x120000\nlimit = 0xFFFFFFFF\naccess = 0xF3\n"
        "granular = true\nbig = true\navailable = true\n\n"
        "[[memory]]\naddress = 0x2000\nfile = \"data/seg.bin\"\nsize = 0x10\n\n"
        "[[symbol]]\nname = \"_Counter\"\nvalue = 0x1234\n",
        "t.toml", dir.path().string());
    EXPECT_EQ(target.drives.at('C'), (dir.path() / "files").string());
    EXPECT_EQ(target.drives.at('D'), "/abs");
    ASSERT_EQ(target.descriptors.size(), 1u);
    const auto& d = target.descriptors[0];
    EXPECT_EQ(d.selector, 0x97);
    EXPECT_EQ(d.base, 0x120000u);
    EXPECT_EQ(d.limit, 0xFFFFFFFFu);
    EXPECT_TRUE(d.granular && d.big && d.available);
    // The line of the block's header is kept with the descriptor, so that an error found later,
    // when the machine is built, can still name it.
    EXPECT_EQ(d.line, 5);
    ASSERT_EQ(target.memory.size(), 1u);
    // The size and the data are kept apart: 16 bytes are asked for, but only the three from the
    // file are held, without padding.
    EXPECT_EQ(target.memory[0].size, 0x10u);
    EXPECT_EQ(target.memory[0].bytes, (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(target.symbols.size(), 1u);
    EXPECT_EQ(target.symbols[0].name, "_Counter");
}

// A base and limit that run past 4 GB wrap on the processor, as they do in the machine.
TEST(TargetFile, DescriptorsThatWrapPast4GBAreKept) {
    // The last byte would be 0xFFFFF000 + 0xFFFFF = 0x1000FEFFF, which wraps to 0xFEFFF. The limit
    // is the largest one possible without granularity.
    auto target = zqhost::parseTarget(
        "[[descriptor]]\nselector = 0x8F\nbase = 0xFFFFF000\nlimit = 0xFFFFF\naccess = 0xF3\n",
        "t.toml", ".");
    ASSERT_EQ(target.descriptors.size(), 1u);
    EXPECT_EQ(target.descriptors[0].base, 0xFFFFF000u);
    EXPECT_EQ(target.descriptors[0].limit, 0xFFFFFu);
}

// Data files: only regular files, and never more of one than its block holds.
TEST(TargetFile, MemoryFilesThatAreNotFilesOrTooLongAreRefusedWithoutBeingRead) {
    zqtest::TempDir dir;
    std::filesystem::create_directories(dir.path() / "folder");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    dir.write("five.bin", "12345");
    auto error = [&](const std::string& block) {
        try {
            zqhost::parseTarget("[[memory]]\n" + block, "t.toml", dir.path().string());
        } catch (const InputError& e) {
            return std::string(e.what());
        }
        return std::string("(accepted)");
    };
    // A FIFO without a writer would block a plain open for ever.
    EXPECT_EQ(error("address = 0x1000\nfile = \"fifo\"\n"),
              "t.toml:3: cannot read the file 'fifo': it is a pipe, not a file");
    EXPECT_EQ(error("address = 0x1000\nfile = \"folder\"\n"),
              "t.toml:3: cannot read the file 'folder': it is a folder, not a file");
    // Five bytes against a size of 4 are refused and not cut short. The next case, with a size of
    // exactly 5, marks the boundary.
    EXPECT_EQ(error("address = 0x1000\nfile = \"five.bin\"\nsize = 4\n"),
              "t.toml:1: the file 'five.bin' holds more than the 'size' of 0x4 bytes");
    EXPECT_EQ(error("address = 0x1000\nfile = \"five.bin\"\nsize = 5\n"), "(accepted)");
    // Without a size the block may reach up to the debugger's own memory, and no further.
    EXPECT_EQ(error("address = 0xFEFFFFFB\nfile = \"five.bin\"\n"), "(accepted)");
    // Five bytes from 0xFEFFFFFB end at 0xFEFFFFFF, the last address allowed. One byte higher, the
    // last of them would land on 0xFF000000.
    EXPECT_EQ(error("address = 0xFEFFFFFC\nfile = \"five.bin\"\n"),
              "t.toml:1: the file 'five.bin' at 0xFEFFFFFC reaches into the debugger's own memory "
              "(0xFF000000 and up)");
}

// The machine a Debugger builds from a target, for each plug-in.
class MachineFromTarget : public ::testing::TestWithParam<int> {
  protected:
    // The test parameter is the build, 16 or 32, and picks the plug-in that the debuggers of this
    // test are built around.
    void SetUp() override {
        plugin_ = zqhost::Plugin::open(GetParam() == 16 ? ZQ_PLUGIN16 : ZQ_PLUGIN32);
    }
    // Building the debugger fills the machine that zqm::machine() returns, which the tests then
    // inspect. They keep the result in a local variable, so it is destroyed before the fixture
    // releases the plug-in it was given.
    std::unique_ptr<zqhost::Debugger> debugger(const std::string& text) {
        return std::make_unique<zqhost::Debugger>(*plugin_,
                                                  zqhost::parseTarget(text, "t.toml", "."));
    }
    // Covers errors from parsing as well as those that appear only while the debugger is built,
    // such as a clash with its own selectors. On success the debugger is destroyed again at once.
    std::string setUpError(const std::string& text) {
        try {
            debugger(text);
        } catch (const InputError& e) {
            return e.what();
        }
        return "(accepted)";
    }
    bool build16() const { return GetParam() == 16; }
    std::unique_ptr<zqhost::Plugin> plugin_;
};

// The two descriptors are local entries 17 (0x8F) and 1 (0x0C), while the debugger's own selectors
// 0x1F and 0x27 take entries 3 and 4. Entry 2 is thus left free, and the allocation test depends
// on it. The raw string keeps the backslashes of the module path, and the single quotes stop TOML
// from reading them as escapes.
constexpr const char* kTarget = R"(
[debugger]
process_handle = 0x5C
code_selector = 0x1F
data_selector = 0x27

[[descriptor]]
selector = 0x8F
base = 0x120000
limit = 0x3FFFFF
access = 0xF3
granular = true
big = true

[[descriptor]]
selector = 0x0C
access = 0x00

[[memory]]
address = 0x120000
text = "AB"
size = 0x1800

[[symbol]]
name = "_Counter"
value = 0x1234

[[module]]
name = "APP.EXE"
file = 'C:\APPS\APP.EXE'
segments = [0x8F]
)";

TEST_P(MachineFromTarget, DescriptorsMemoryAndProcessAreInTheMachine) {
    auto d = debugger(kTarget);
    auto& m = zqm::machine();
    const auto& entry = m.ldt().entry(17);
    // The descriptor holds the limit in pages: 0x3FFFFF shifted right by 12 is 0x3FF. Turned back
    // into bytes it is 0x3FF pages with the low 12 bits set, 0x3FFFFF again.
    EXPECT_EQ(entry, zqm::Descriptor::make(0x120000, 0x3FF, 0xF3, true, true));
    EXPECT_EQ(entry.byteLimit(), 0x3FFFFFu);
    // An entry declared with zero bytes is in use all the same.
    EXPECT_TRUE(m.ldt().inUse(1));
    EXPECT_TRUE(m.ldt().entry(1).isEmpty());
    uint8_t bytes[3] = {};
    // Reads one byte more than the text holds, since the rest of the block must read as zero.
    ASSERT_TRUE(m.memory().read(0x120000, bytes, 3));
    EXPECT_EQ(bytes[0], 'A');
    EXPECT_EQ(bytes[1], 'B');
    EXPECT_EQ(bytes[2], 0);
    // The block's 0x1800 bytes end at 0x1217FF, inside its second page. The page after that, at
    // 0x122000, must stay uncommitted.
    EXPECT_TRUE(m.memory().isCommitted(0x1217FF));
    EXPECT_FALSE(m.memory().isCommitted(0x122000));
    EXPECT_EQ(m.win32().debuggee(), 0x5Cu);
    EXPECT_EQ(d->pluginCodeSelector(), 0x1F);
    EXPECT_EQ(d->pluginDataSelector(), 0x27);
}

TEST_P(MachineFromTarget, DpmiAllocationsStartAtTheLowestFreeEntryWithTheClientsWidth) {
    auto d = debugger(kTarget);
    zqm::RegisterBlock r;
    // DPMI function 0 allocates as many local descriptors as CX says and returns the first
    // selector in AX. A set carry flag means that it failed.
    r.ax = 0x0000;
    r.cx = 1;
    zqm::machine().interrupt(zqm::vector::kDpmi, r);
    ASSERT_FALSE(r.carry());
    // Entry 1 is the target's, 3 and 4 the plug-in's own.
    EXPECT_EQ(r.ax, 0x0017);
    // A new descriptor takes its default size from the client: big for the 32-bit plug-in, not for
    // the 16-bit one.
    EXPECT_EQ(zqm::machine().ldt().entry(2).big(), !build16());
}

// The module list is filled in both builds, but the extender counts as loaded only in the 16-bit
// one, so just that expectation depends on the parameter.
TEST_P(MachineFromTarget, ExtenderKernelKnowsTheModulesInThe16BitBuild) {
    auto d = debugger(kTarget);
    auto& kernel = zqm::machine().kernel();
    EXPECT_EQ(kernel.extenderLoaded(), build16());
    const auto* app = kernel.moduleNamed("APP.EXE");
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->file, "C:\\APPS\\APP.EXE");
    uint16_t module = 0;
    uint8_t segment = 0;
    // The owner is returned through the two references, and 0 is the result for a selector that
    // has one. Segments count from 1, so 0x8F, the first in the module's list, is segment 1.
    EXPECT_EQ(kernel.ownerOf(0x8F, module, segment), 0);
    EXPECT_EQ(module, app->handle);
    EXPECT_EQ(segment, 1);
    // The old debugger must go before the next one is built, because both set up the same machine.
    // The module pointer above belongs to the old setup and is not used after this.
    d.reset();
    auto none = debugger("[debugger]\nextender_kernel = false\n");
    // Must hold for the 16-bit plug-in too, where the extender is otherwise loaded: the setting in
    // the file wins over the build.
    EXPECT_FALSE(zqm::machine().kernel().extenderLoaded());
}

TEST_P(MachineFromTarget, SymbolsReachTheEvaluator) {
    auto d = debugger(kTarget);
    auto& m = zqm::machine();
    // The expression and the result buffer in the debugger's own data, as a plug-in would
    // pass them.
    const char expression[] = "_counter + 1";
    // These are the addresses the test itself uses to reach machine memory. The arguments below
    // name the same two places, at offsets 0x3000 and 0x3100, in the form guest code passes them.
    uint32_t exprAt = zqm::kPlatformBase + 0x3000, resultAt = zqm::kPlatformBase + 0x3100;
    // The size of the array includes the terminating NUL, which marks the end of the expression
    // for the called function.
    m.memory().write(exprAt, expression, sizeof expression);
    uint32_t args[] = {d->guestPointer(0x3000), d->guestPointer(0x3100)};
    uint32_t result = 0;
    // Calls the evaluator through the function address a plug-in would use, so argument passing
    // and the result buffer are tested along with the symbol table.
    ASSERT_TRUE(m.callCode(d->evalFunction(), args, result));
    std::string answer;
    ASSERT_TRUE(m.memory().readString(resultAt, answer));
    // 0x1234 + 1 is 0x1235, in decimal 4661. The target spells the symbol _Counter and the
    // expression _counter, so the match ignores case on this path as well.
    EXPECT_NE(answer.find("4661"), std::string::npos) << answer;
}

// A gigabyte of committed memory costs no storage for the pages nothing has written.
TEST_P(MachineFromTarget, AGigabyteOfMemoryIsCommittedWithoutStorage) {
    auto d = debugger("[[memory]]\naddress = 0x10000000\ntext = \"AB\"\nsize = 0x40000000\n");
    auto& memory = zqm::machine().memory();
    EXPECT_TRUE(memory.isCommittedRange(0x10000000, 0x40000000));
    // Filled with ones so that the zero expected below must come from the read and not from the
    // buffer's first contents.
    uint8_t bytes[4] = {1, 1, 1, 1};
    // The block ends just below 0x50000000, so these are its last four bytes, far away from the
    // text at its start.
    ASSERT_TRUE(memory.read(0x4FFFFFFC, bytes, 4));
    EXPECT_EQ(bytes[3], 0);
    ASSERT_TRUE(memory.read(0x10000000, bytes, 3));
    EXPECT_EQ(bytes[1], 'B');
    // The data's page and the debugger's own pages, not 262144 pages.
    EXPECT_LT(memory.storedPages(), 64u);
}

TEST_P(MachineFromTarget, GlobalOwnSelectorsLiveInTheGlobalTable) {
    // Bit 2 is clear in both selectors, which puts them in the global table: 0x1B is entry 3 and
    // 0x23 is entry 4, each with privilege level 3.
    auto d = debugger("[debugger]\ncode_selector = 0x1B\ndata_selector = 0x23\n");
    // A limit of 0xFFFFF in pages from base 0 spans the full 4 GB. The access bytes differ in the
    // code bit alone: 0xFB is code, 0xF3 data.
    EXPECT_EQ(zqm::machine().gdt().entry(3), zqm::Descriptor::make(0, 0xFFFFF, 0xFB, true, true));
    EXPECT_EQ(zqm::machine().gdt().entry(4), zqm::Descriptor::make(0, 0xFFFFF, 0xF3, true, true));
    EXPECT_TRUE(zqm::verr(0x23));
}

TEST_P(MachineFromTarget, EntriesTheDebuggerUsesAreRefused) {
    // The debugger's data segment takes entry 8191 (selector 0xFFFF).
    EXPECT_EQ(setUpError("\n[[descriptor]]\nselector = 0xFFFC\naccess = 0xF3\n"),
              "t.toml:2: selector 0xFFFC names entry 8191, which the debugger itself uses");
    // The descriptor comes before the section that claims its entry, so the clash can be known
    // only once the whole file is read. The message still points to the descriptor.
    EXPECT_EQ(setUpError("[[descriptor]]\nselector = 0x1F\naccess = 0xF3\n\n"
                         "[debugger]\ncode_selector = 0x1F\n"),
              "t.toml:1: selector 0x1F names entry 3, which the debugger itself uses");
    // 0xFFF7 shifted right by 3 is 8190, an entry taken before the file's own choice of selectors
    // is applied.
    EXPECT_EQ(setUpError("[debugger]\ncode_selector = 0xFFF7\n"),
              "t.toml:2: code_selector 0xFFF7 names entry 8190, which is already in use");
    EXPECT_EQ(setUpError("[debugger]\ncode_selector = 0x27\ndata_selector = 0x27\n"),
              "t.toml:3: data_selector 0x27 names entry 4, which is already in use");
    // With bit 2 clear, 0x03 means entry 0 of the global table, the processor's null descriptor,
    // which no segment can use.
    EXPECT_EQ(setUpError("[debugger]\ncode_selector = 0x03\n"),
              "t.toml:2: code_selector 0x3 is outside the global descriptor table (entries 1 "
              "to 8191)");
}

INSTANTIATE_TEST_SUITE_P(Builds, MachineFromTarget, ::testing::Values(32, 16),
                         [](const auto& info) { return "build" + std::to_string(info.param); });

TEST(Zqhost, AnInvalidTargetEndsWithStatus2AndFileAndLine) {
    zqtest::TempDir dir;
    std::string target = dir.write("bad.toml", "[[memory]]\naddress = 0x1000\nfile = \"nope\"\n");
    // The script is valid, so the target's missing data file is the only thing that can end the
    // run.
    std::string script = dir.write("s.txt", "key F8\n");
    for (const char* build : {"32", "16"}) {
        auto r = zqtest::runProcess(
            {ZQ_HOST_BINARY, "--build", build, "--target", target, "--script", script});
        EXPECT_EQ(r.status, 2);
        // The whole error output is compared, so nothing else may be printed. The message names
        // the target by the path given on the command line.
        EXPECT_EQ(r.err, target + ":3: cannot read the file 'nope': No such file or directory\n");
    }
}

TEST(Zqhost, MachineLogThatCannotBeWrittenIsAUsageError) {
    zqtest::TempDir dir;
    std::string script = dir.write("s.txt", "key F8\n");
    // The folder does not exist, so the log cannot even be created, and the run ends with status 2
    // like other bad arguments. The second run differs only in the log's path, which shows that
    // the path was the cause.
    auto r = zqtest::runProcess(
        {ZQ_HOST_BINARY, "--script", script, "--machine-log", dir.file("no/such/dir/log")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot write the machine log"), std::string::npos) << r.err;
    auto ok =
        zqtest::runProcess({ZQ_HOST_BINARY, "--script", script, "--machine-log", dir.file("log")});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("log")));
}

// Without --script zqhost needs the terminal; in a session of its own (setsid) it has none, and
// says so before it touches anything.
TEST(Zqhost, WithoutATerminalOrAScriptItEndsWithStatus2) {
    // With --wait, setsid stays until the program ends and passes on its exit status. Without it,
    // setsid could return first and the status checked here would be its own.
    auto r = zqtest::runProcess({"/usr/bin/setsid", "--wait", ZQ_HOST_BINARY, "--build", "32"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zqhost: no terminal to run in (without one, run a script with --script)\n");
    EXPECT_EQ(r.out, "");
}

// Target and script names that are not regular files end at once with status 2 and the reason,
// in both builds; nothing waits on a FIFO and a folder is not an empty file.
TEST(Zqhost, TargetsAndScriptsThatAreNotFilesAreRefused) {
    zqtest::TempDir dir;
    // A good script goes with each bad target, so the target alone can be the reason for the
    // refusal.
    std::string script = dir.write("s.zq", "key F8\n");
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string folder = dir.path().string();
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Targets and scripts share the wording of the reason but not the words before it, and each
    // message starts with the path as given.
    const Case cases[] = {
        {{"--target", folder, "--script", script},
         folder + ": cannot read the target file: it is a folder, not a file\n"},
        {{"--target", fifo, "--script", script},
         fifo + ": cannot read the target file: it is a pipe, not a file\n"},
        {{"--target", "/dev/zero", "--script", script},
         "/dev/zero: cannot read the target file: it is a device, not a file\n"},
        {{"--script", folder}, folder + ": cannot read the script: it is a folder, not a file\n"},
        {{"--script", fifo}, fifo + ": cannot read the script: it is a pipe, not a file\n"},
        {{"--script", dir.file("missing.zq")},
         dir.file("missing.zq") + ": cannot read the script: No such file or directory\n"},
    };
    for (const char* build : {"32", "16"}) {
        for (const auto& c : cases) {
            std::vector<std::string> argv{ZQ_HOST_BINARY, "--build", build};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            auto r = zqtest::runProcess(argv);
            EXPECT_EQ(r.status, 2) << c.error;
            EXPECT_EQ(r.err, c.error);
        }
    }
}

// A machine log that fills up is said at the end, and the status is not 0.
TEST(Zqhost, AMachineLogWriteThatFailsIsReported) {
    zqtest::TempDir dir;
    std::string script = dir.write("s.zq", "key Ctrl-Enter Esc\n");
    for (const char* build : {"32", "16"}) {
        auto r = zqtest::runProcess(
            {ZQ_HOST_BINARY, "--build", build, "--script", script, "--machine-log", "/dev/full"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "zqhost: cannot write the machine log /dev/full: No space left on device\n");
    }
    // The plug-in's own trace log stays silent about its writes, as it always has.
    auto r = zqtest::runProcess({ZQ_HOST_BINARY, "--script", script},
                                {{"ZQUSERLOG", "/dev/full"}, {"ZQUSEROPT", "-m"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace
