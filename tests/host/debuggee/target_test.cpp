// Target files: every table read with its values, and each kind of invalid file refused with
// its file and line.
#include "host/debuggee/target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/cases.h"
#include "tests/support/temp_dir.h"

namespace {

using zqhost::InputError;
using zqhost::parseTarget;

TEST(TargetTest, ReadsEveryTableOfTheFile) {
    zqtest::TempDir dir;
    // Parsing looks for a module's file in its drive's folder, so the folder and file that the
    // text below names must exist first.
    std::filesystem::create_directories(dir.path() / "c" / "APPS");
    dir.write("c/APPS/APP.EXE", "MZ");
    auto t = parseTarget(R"(name = "demo"
[debugger]
process_handle = 0x5C
thread_id = 0x1F4
screen_selector = 0xB8
api_version = 0x0200
code_selector = 0x1F
data_selector = 0x27
extender_kernel = false
stop_reason = 3
[registers]
eax = 0x1234
cs = 0x87
eflags = 0x246
[[module]]
name = "APP.EXE"
value = 0x1000
file = 'C:\APPS\APP.EXE'
segments = [0x87, 0x8F]
[[module]]
name = "B.DLL"
value = 0x2000
[[descriptor]]
selector = 0x87
access = 0xFB
base = 0x110000
limit = 0xFFF
[[descriptor]]
selector = 0x8F
access = 0xF3
base = 0x120000
limit = 0xFFFF
[drives]
C = "c"
)",
                         "demo.toml", dir.path().string());
    EXPECT_EQ(t.name, "demo");
    EXPECT_EQ(t.processHandle, 0x5Cu);
    EXPECT_EQ(t.threadId, 0x1F4u);
    EXPECT_EQ(t.screenSelector, 0xB8);
    EXPECT_EQ(t.apiVersion, 0x0200);
    EXPECT_EQ(t.codeSelector, 0x1F);
    EXPECT_EQ(t.dataSelector, 0x27);
    EXPECT_FALSE(t.extenderKernel);
    EXPECT_EQ(t.stopReason, 3);
    EXPECT_EQ(t.registers.eax, 0x1234u);
    EXPECT_EQ(t.registers.cs, 0x87);
    EXPECT_EQ(t.registers.eflags, 0x246u);
    ASSERT_EQ(t.modules.size(), 2u);
    EXPECT_EQ(t.modules[0].name, "APP.EXE");
    // The DOS path is kept as the file gives it and not replaced by the host path it was found at.
    EXPECT_EQ(t.modules[0].file, "C:\\APPS\\APP.EXE");
    EXPECT_EQ(t.modules[0].segments, (std::vector<uint16_t>{0x87, 0x8F}));
    EXPECT_EQ(t.modules[1].name, "B.DLL");
    // An entry's line is that of its [[module]] header, counted from 1 over the whole text. Adding
    // or removing a line above it in the text changes this number.
    EXPECT_EQ(t.modules[1].line, 20);
    // Descriptors keep the order of the file: entry 0 is selector 0x87 and entry 1 is 0x8F.
    EXPECT_EQ(t.descriptors.at(0).base, 0x110000u);
    EXPECT_EQ(t.descriptors.at(1).limit, 0xFFFFu);
}

// For errors whose end is not fixed here. Where the TOML parser itself finds the mistake, as with
// a key given twice, a row states only the file and line and leaves the wording open.
struct PrefixRow {
    const char* name;
    const char* text;
    const char* message;  // how the error starts
};

class TargetFieldErrors : public ::testing::TestWithParam<PrefixRow> {};

// A text that is accepted is a failure as much as a wrong message is, so the line after the call
// reports it. An exception of another type is not caught here and fails the test as well.
TEST_P(TargetFieldErrors, NameFileAndLine) {
    const PrefixRow& c = GetParam();
    try {
        parseTarget(c.text, "t.toml", ".");
        ADD_FAILURE() << "accepted: " << c.text;
    } catch (const InputError& e) {
        // Searching backwards from position 0 can only match at the very start, so this is a test
        // for a prefix: a message that merely contains the expected words does not pass.
        EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u)
            << c.text << "\n gave: " << e.what();
    }
}

const PrefixRow kFieldErrors[] = {
    {"UnknownKey", "name = \"x\"\ncolour = 3\n", "t.toml:2: unknown key 'colour'"},
    {"SelectorOutOfRange", "[debugger]\n\nscreen_selector = 0x10000\n",
     "t.toml:3: 'screen_selector' is out of range (0 to 0xFFFF)"},
    {"NegativeStopReason", "[debugger]\nstop_reason = -1\n",
     "t.toml:2: 'stop_reason' is out of range (0 to 0xFF)"},
    {"FlagNotABoolean", "[debugger]\nextender_kernel = 1\n",
     "t.toml:2: 'extender_kernel' must be true or false"},
    {"UnknownDebuggerKey", "[debugger]\nspeed = 1\n",
     "t.toml:2: unknown key 'speed' in [debugger]"},
    {"UnknownRegister", "[registers]\nrax = 1\n",
     "t.toml:2: unknown register 'rax' in [registers]"},
    {"RegisterOutOfRange", "[registers]\neax = 0x100000000\n",
     "t.toml:2: 'eax' is out of range (0 to 0xFFFFFFFF)"},
    {"ModuleWithoutName", "name = 'a'\n[[module]]\nvalue = 1\n",
     "t.toml:2: [[module]] needs a 'name'"},
    {"SegmentsNotAList", "[[module]]\nname = 'A'\nsegments = 5\n",
     "t.toml:3: 'segments' must be a list of selectors"},
    {"SegmentOutOfRange", "[[module]]\nname = 'A'\nsegments = [0x87, 0x1FFFF]\n",
     "t.toml:3: 'segments' is out of range (0 to 0xFFFF)"},
    {"TableGivenAsAValue", "debugger = 3\n", "t.toml:1: 'debugger' must be a table ([debugger])"},
    {"KeyTwice", "name = \"a\"\n\nname = \"b\"\n", "t.toml:3:"},
    {"UnclosedTableHeader", "[debugger\n", "t.toml:1:"},
    // [processor]
    {"ProcessorUnknownKey", "[processor]\ncr2 = 0\n", "t.toml:2: unknown key 'cr2' in [processor]"},
    {"ProcessorCplPastThree", "[processor]\ncpl = 4\n",
     "t.toml:2: 'cpl' is out of range (0 to 0x3)"},
    {"ProcessorLdtrPastASelector", "[processor]\nldtr = 0x10000\n",
     "t.toml:2: 'ldtr' is out of range (0 to 0xFFFF)"},
    {"ProcessorGdtLimitPast16Bits", "[processor]\ngdt_limit = 0x10000\n",
     "t.toml:2: 'gdt_limit' is out of range (0 to 0xFFFF)"},
    {"ProcessorNotAnInteger", "[processor]\ncr0 = \"on\"\n", "t.toml:2: 'cr0' must be an integer"},
    {"ProcessorGivenAsAValue", "processor = 1\n",
     "t.toml:1: 'processor' must be a table ([processor])"},
};

INSTANTIATE_TEST_SUITE_P(Files, TargetFieldErrors, ::testing::ValuesIn(kFieldErrors),
                         zqtest::RowName{});

TEST(TargetTest, UnreadableFileIsAnError) {
    try {
        zqhost::loadTargetFile("/nonexistent/t.toml");
        ADD_FAILURE() << "accepted a missing file";
    } catch (const InputError& e) {
        // The message ends with the system's own text for a missing file, and has no line number
        // because nothing was parsed.
        EXPECT_EQ(std::string(e.what()),
                  "/nonexistent/t.toml: cannot read the target file: No such file or directory");
    }
}

TEST(TargetTest, TheBuiltInSampleIsValid) {
    // Its drive C is the folder targets/sample beside it.
    auto t = parseTarget(zqhost::sampleTargetText(), "<sample>", ZQ_TEST_DATA "/../targets");
    // The first warning is only evaluated when the check fails, that is when there is one, so
    // front() is not called on an empty list.
    EXPECT_TRUE(t.warnings.empty()) << t.warnings.front();
    EXPECT_EQ(t.name, "sample");
    EXPECT_FALSE(t.modules.empty());
}

// The example of the target-file guide (doc/target-files.md), as a user would copy it: it
// loads, and its segment registers name entries it declares.
TEST(TargetTest, TheGuideExampleIsValid) {
    std::string guide = zqtest::readFile(ZQ_TEST_DATA "/../doc/target-files.md");
    // The search for the example starts at this heading, so a TOML block earlier in the guide
    // would not be taken for it. Renaming the heading in the guide makes this test fail.
    size_t section = guide.find("## The format");
    ASSERT_NE(section, std::string::npos);
    size_t begin = guide.find("```toml\n", section);
    ASSERT_NE(begin, std::string::npos);
    // Skips the opening fence, the word toml and the line's end: 3 + 4 + 1 characters.
    begin += 8;
    size_t end = guide.find("```", begin);
    ASSERT_NE(end, std::string::npos);
    zqtest::TempDir dir;
    // The example's module lies on a drive whose folder is checked while parsing, so the tree the
    // guide describes is built here first.
    std::filesystem::create_directories(dir.path() / "files" / "APPS");
    dir.write("files/APPS/APP.EXE", "MZ");
    auto t = parseTarget(guide.substr(begin, end - begin), "target-files.md", dir.path().string());
    EXPECT_TRUE(t.warnings.empty()) << t.warnings.front();
    // With no selectors of the debugger's own given, the example's segment registers must be
    // covered by what the example itself declares.
    EXPECT_NO_THROW(zqhost::checkSegmentRegisters(t, {}));
    EXPECT_EQ(t.name, "sample");
    EXPECT_EQ(t.modules.size(), 1u);
    EXPECT_EQ(t.globalDescriptors.size(), 1u);
}

// Turns the outcome into one string, so that a table can hold accepted texts beside refused ones
// and compare both in the same way. The folder matters only to texts that name files or drives.
std::string errorOf(const std::string& text, const std::string& directory = ".") {
    try {
        zqhost::parseTarget(text, "t.toml", directory);
    } catch (const InputError& e) {
        return e.what();
    }
    return "(accepted)";
}

// Unlike PrefixRow, the whole message is compared, so a change of wording in the parser has to be
// made in these tables too.
struct ErrorRow {
    const char* name;
    const char* text;
    const char* error;  // the whole message: "t.toml:LINE: ..."
};

// Three tables run through this one fixture, under the prefixes Files, Hints and
// GlobalDescriptors.
class TargetErrors : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(TargetErrors, NameFileAndLine) {
    EXPECT_EQ(errorOf(GetParam().text), GetParam().error);
}

// Many rows sit right at a boundary. The first memory block covers 0x1000 to 0x10FF and the second
// starts on that last byte, so they share one byte. Two bytes at 0xFEFFFFFF end on 0xFF000000, the
// first address of the debugger's own memory. Selectors are compared by table and index without
// the privilege bits: 0x8F and 0x8C are both local entry 17, while 0x80 and 0x84 differ in bit 2
// and so lie in different tables.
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
                 "[[descriptor]]\nselector = 0x8F\naccess = 0xF3\nlimit = 0x100000\nbase = 0\n",
                 "t.toml:4: limit 0x100000 needs granular = true (above 0xFFFFF)"},
        ErrorRow{"GranularLimitNotWholePages",
                 "[[descriptor]]\nselector = 0x8F\naccess = 0xF3\nlimit = 0x1FFFFE\n"
                 "granular = true\nbase = 0\n",
                 "t.toml:4: a granular limit counts whole pages: 0x1FFFFE must end in 0xFFF"},
        ErrorRow{"SelectorOutsideTheTable", "[[descriptor]]\nselector = 0x10000\naccess = 0xF3\n",
                 "t.toml:2: selector 0x10000 is outside the descriptor table (selectors 0 to "
                 "0xFFFF)"},
        // 0x8C and 0x8F name the same entry.
        ErrorRow{"EntryDescribedTwice",
                 "[[descriptor]]\nselector = 0x8F\naccess = 0xF3\nbase = 0\nlimit = 0\n\n"
                 "[[descriptor]]\nselector = 0x8C\naccess = 0xF3\nbase = 0\nlimit = 0\n",
                 "t.toml:7: selector 0x8C names entry 17, already described at line 1"},
        ErrorRow{"FileCannotBeRead", "[[memory]]\naddress = 0x1000\nfile = \"missing.bin\"\n",
                 "t.toml:3: cannot read the file 'missing.bin': No such file or directory"},
        ErrorRow{"TwoSources", "[[memory]]\naddress = 0x1000\ntext = \"a\"\nbytes = \"01\"\n",
                 "t.toml:1: [[memory]] takes only one of 'bytes', 'text' and 'file'"},
        ErrorRow{"SizeBelowData", "[[memory]]\naddress = 0x1000\ntext = \"abcd\"\nsize = 3\n",
                 "t.toml:1: 'size' 0x3 is smaller than the 4 bytes of data"},
        ErrorRow{"EmptyMemory", "[[memory]]\naddress = 0x1000\n",
                 "t.toml:1: [[memory]] holds nothing: give data or a 'size'"},
        ErrorRow{"BadByte", "[[memory]]\naddress = 0x1000\nbytes = \"01 2G\"\n",
                 "t.toml:3: '2G' is not a byte in 'bytes': each byte is two hexadecimal digits "
                 "without 0x, blanks between (bytes = \"55 AA 0F\")"},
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
                 "t.toml:4: unknown key 'type' in [[descriptor]] (the keys are selector, "
                 "access, base, limit, granular, big, available)"},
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
                 "[[descriptor]] is a local-table entry, such as 0xC (global entries are "
                 "[[global_descriptor]])"},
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
                 "[[descriptor]]\nselector = 0x87\naccess = 0xFB\nbase = 0\nlimit = 0\n\n"
                 "[[module]]\nname = \"A\"\nsegments = [0x87, 0x8F]\n",
                 "t.toml:7: segment 2 of module 'A', selector 0x8F, names no [[descriptor]]"},
        // 0x84 and 0x87 name the same local entry; 0x80 names the global one.
        ErrorRow{"ModuleSegmentInTheGlobalTable",
                 "[[descriptor]]\nselector = 0x87\naccess = 0xFB\nbase = 0\nlimit = 0\n\n"
                 "[[module]]\nname = \"A\"\nsegments = [0x84, 0x80]\n",
                 "t.toml:7: segment 2 of module 'A', selector 0x80, names no "
                 "[[global_descriptor]]"},
        ErrorRow{"MemoryFileIsADevice", "[[memory]]\naddress = 0x1000\nfile = \"/dev/zero\"\n",
                 "t.toml:3: cannot read the file '/dev/zero': it is a device, not a file"}),
    zqtest::RowName{});

TEST(TargetFile, SectionsAreReadWithTheirValues) {
    zqtest::TempDir dir;
    std::filesystem::create_directories(dir.path() / "data");
    std::filesystem::create_directories(dir.path() / "files");
    std::filesystem::create_directories(dir.path() / "abs");
    dir.write("data/seg.bin", std::string("\x01\x02\x03", 3));
    // Mixes the forms a path may take: drive c is in lower case with a relative folder, D has an
    // absolute one, and the memory block's file is relative to the target file's folder.
    auto target = zqhost::parseTarget(
        "[drives]\nc = \"files\"\nD = \"" + (dir.path() / "abs").string() +
            "\"\n\n"
            "[[descriptor]]\nselector = 0x97\nbase = 0x120000\nlimit = 0xFFFFFFFF\naccess = 0xF3\n"
            "granular = true\nbig = true\navailable = true\n\n"
            "[[memory]]\naddress = 0x2000\nfile = \"data/seg.bin\"\nsize = 0x10\n\n"
            "[[symbol]]\nname = \"_Counter\"\nvalue = 0x1234\n",
        "t.toml", dir.path().string());
    // The letter is stored in upper case and the relative folder is joined to the folder given to
    // parseTarget, so later code need not know where the target file was.
    EXPECT_EQ(target.drives.at('C'), (dir.path() / "files").string());
    EXPECT_EQ(target.drives.at('D'), (dir.path() / "abs").string());
    ASSERT_EQ(target.descriptors.size(), 1u);
    const auto& d = target.descriptors[0];
    EXPECT_EQ(d.selector, 0x97);
    EXPECT_EQ(d.base, 0x120000u);
    // A granular limit is written and kept in bytes, as the last offset, and not as a count of
    // pages. It is valid here because it ends in 0xFFF.
    EXPECT_EQ(d.limit, 0xFFFFFFFFu);
    EXPECT_TRUE(d.granular && d.big && d.available);
    EXPECT_EQ(d.line, 5);
    ASSERT_EQ(target.memory.size(), 1u);
    // The size may be larger than the data: the block is 16 bytes long and only the first three
    // come from the file.
    EXPECT_EQ(target.memory[0].size, 0x10u);
    auto data = target.memory[0].data();
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(target.symbols.size(), 1u);
    // The name keeps its case, although two symbols that differ only in case are refused as the
    // same.
    EXPECT_EQ(target.symbols[0].name, "_Counter");
}

// A base and limit that run past 4 GB wrap on the processor, as they do in the machine.
TEST(TargetFile, DescriptorsThatWrapPast4GBAreKept) {
    // The last byte is at 0xFFFFF000 + 0xFFFFF, which wraps to 0x000FEFFF. The limit is also the
    // largest one allowed without granular = true.
    auto target = zqhost::parseTarget(
        "[[descriptor]]\nselector = 0x8F\nbase = 0xFFFFF000\nlimit = 0xFFFFF\naccess = 0xF3\n",
        "t.toml", ".");
    ASSERT_EQ(target.descriptors.size(), 1u);
    // Both numbers stay as written: the parser neither cuts the segment at 4 GB nor refuses it.
    EXPECT_EQ(target.descriptors[0].base, 0xFFFFF000u);
    EXPECT_EQ(target.descriptors[0].limit, 0xFFFFFu);
}

// Data files: only regular files, and never more of one than its block holds.
TEST(TargetFile, MemoryFilesThatAreNotFilesOrTooLongAreRefusedWithoutBeingRead) {
    zqtest::TempDir dir;
    std::filesystem::create_directories(dir.path() / "folder");
    // If the pipe could not be made, the check below would see a missing file and fail for the
    // wrong reason, so the test stops here.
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
    // A folder can be opened on some systems and fails only when it is read, so it is told apart
    // by its kind and gets its own words.
    EXPECT_EQ(error("address = 0x1000\nfile = \"folder\"\n"),
              "t.toml:3: cannot read the file 'folder': it is a folder, not a file");
    // The file has five bytes: a size of 4 is refused rather than cutting the data short, and a
    // size of 5 just fits.
    EXPECT_EQ(error("address = 0x1000\nfile = \"five.bin\"\nsize = 4\n"),
              "t.toml:1: the file 'five.bin' holds more than the 'size' of 0x4 bytes");
    EXPECT_EQ(error("address = 0x1000\nfile = \"five.bin\"\nsize = 5\n"), "(accepted)");
    // Without a size the block may reach up to the debugger's own memory, and no further.
    EXPECT_EQ(error("address = 0xFEFFFFFB\nfile = \"five.bin\"\n"), "(accepted)");
    // Five bytes from 0xFEFFFFFC end on 0xFF000000, one byte too far. One address lower, the last
    // byte is 0xFEFFFFFF and the block is accepted.
    EXPECT_EQ(error("address = 0xFEFFFFFC\nfile = \"five.bin\"\n"),
              "t.toml:1: the file 'five.bin' at 0xFEFFFFFC reaches into the debugger's own memory "
              "(0xFF000000 and up)");
}

// The parser's words for the usual slips replaced by the project's, and an unknown name
// answered with the names there are and the nearest one.
const ErrorRow kHints[] = {
    {"AssemblerHexadecimal", "[[descriptor]]\nselector = 0x8F\nbase = 200000h\n",
     "t.toml:3: '200000h' is no TOML number: write hexadecimal numbers as 0x200000"},
    {"AssemblerHexadecimalUpperCase", "[debugger]\nprocess_handle = 5CH # the handle\n",
     "t.toml:2: '5CH' is no TOML number: write hexadecimal numbers as 0x5C"},
    {"DosPathInDoubleQuotes", "[[module]]\nname = \"A\"\nfile = \"C:\\PROG\"\n",
     "t.toml:3: in double quotes a backslash starts an escape: write 'C:\\PROG' in single "
     "quotes"},
    {"MissingDoubleQuote", "[[module]]\nname = \"A\nvalue = 1\n",
     "t.toml:2: the text \"A has no closing quote (\") on its line"},
    {"MissingSingleQuote", "[[module]]\nname = 'A\nvalue = 1\n",
     "t.toml:2: the text 'A has no closing quote (') on its line"},
    {"TextWithoutQuotes", "[[module]]\nname = A.EXE\n",
     "t.toml:2: 'A.EXE' is no value: a text is written in quotes (\"A.EXE\"), a number as 0x1F "
     "or 31, a flag as true or false"},
    // Other parser errors keep the parser's words.
    {"BadHexDigit", "[debugger]\nprocess_handle = 0x5G\n",
     "t.toml:2: Error while parsing hexadecimal integer: expected digit, saw 'G'"},
    {"KeyMisspelt", "[[descriptor]]\nselector = 0x8F\nacess = 0xF3\n",
     "t.toml:3: unknown key 'acess' in [[descriptor]]: did you mean 'access'? (the keys are "
     "selector, access, base, limit, granular, big, available)"},
    {"RegisterCutShort", "[registers]\nefl = 0x202\n",
     "t.toml:2: unknown register 'efl' in [registers]: did you mean 'eflags'? (the registers are "
     "eax, ebx, ecx, edx, esi, edi, ebp, esp, eip, eflags, cs, ds, es, fs, gs, ss)"},
    {"RegisterInUpperCase", "[registers]\nEAX = 1\n",
     "t.toml:2: unknown register 'EAX' in [registers]: did you mean 'eax'? (the registers are "
     "eax, ebx, ecx, edx, esi, edi, ebp, esp, eip, eflags, cs, ds, es, fs, gs, ss)"},
    // "e" begins too many registers, and is all of one edit from "es".
    {"RegisterTooShortToGuess", "[registers]\ne = 1\n",
     "t.toml:2: unknown register 'e' in [registers] (the registers are eax, ebx, ecx, edx, esi, "
     "edi, ebp, esp, eip, eflags, cs, ds, es, fs, gs, ss)"},
    {"ProcessorKeySwapped", "[processor]\ngdt_limti = 0xFF\n",
     "t.toml:2: unknown key 'gdt_limti' in [processor]: did you mean 'gdt_limit'? (the keys are "
     "cpl, cr0, cr3, cr4, gdt_base, gdt_limit, idt_base, idt_limit, ldtr, ldt_base, ldt_limit, "
     "tr, tr_base, tr_limit)"},
    {"StopReasonMisspelt", "[debugger]\nstop_reason = \"ep_bkpt\"\n",
     "t.toml:2: unknown stop reason 'ep_bkpt': did you mean 'EP_BKPT'? (the stop reasons are "
     "EP_NONE, EP_CTRLBRK, EP_TRACE, EP_BKPT, EP_TERM, EP_LOADED, EP_RUNNING, EP_SWAPPED, "
     "EP_STEP, EP_KEYINTR, EP_SYSBKPT, EP_GLOBAL, EP_NMI, EP_HARDBKP, EP_EXCEPTION, EP_FPERROR, "
     "EP_ALLFROZEN, EP_THREADTERM, EP_SIGNAL, EP_NEWPROCESS, EP_WINBKPT, EP_EXCEPFIRSTTRY, "
     "EP_EXCEPUNEXPECTED, EP_EXCEPTERMINATE, EP_SYSERROR); or give its number, 0 to 0xFF"},
    // A byte written as C or an assembler writes it.
    {"ByteWithTheCPrefix", "[[memory]]\naddress = 0x1000\nbytes = \"0x55\"\n",
     "t.toml:3: '0x55' is not a byte in 'bytes': write it as 55; each byte is two hexadecimal "
     "digits without 0x, blanks between (bytes = \"55 AA 0F\")"},
    {"BytesWithCommas", "[[memory]]\naddress = 0x1000\nbytes = \"55, AA\"\n",
     "t.toml:3: '55,' is not a byte in 'bytes': write it as 55; each byte is two hexadecimal "
     "digits without 0x, blanks between (bytes = \"55 AA 0F\")"},
    {"ByteWithTheAssemblersSuffix", "[[memory]]\naddress = 0x1000\nbytes = \"0FFh\"\n",
     "t.toml:3: '0FFh' is not a byte in 'bytes': write it as FF; each byte is two hexadecimal "
     "digits without 0x, blanks between (bytes = \"55 AA 0F\")"},
    // A descriptor renumbered onto the plug-in's own entry, which a module still names by its
    // old selector: the descriptor's own line is said first.
    {"RenumberedOntoThePluginsEntry",
     "[debugger]\ncode_selector = 0x1F\n[[descriptor]]\nselector = 0x1F\naccess = 0xF3\n"
     "base = 0\nlimit = 0\n[[module]]\nname = \"A\"\nsegments = [0x8F]\n",
     "t.toml:3: selector 0x1F names entry 3, which the debugger itself uses for the plug-in's "
     "code: change code_selector at line 2 or this selector"},
    // Renumbered onto the top entry, which is the target's to take: only the module is wrong.
    {"RenumberedOntoTheTopEntry",
     "[[descriptor]]\nselector = 0xFFFC\naccess = 0xF3\nbase = 0\nlimit = 0\n[[module]]\n"
     "name = \"A\"\nsegments = [0x8F]\n",
     "t.toml:6: segment 1 of module 'A', selector 0x8F, names no [[descriptor]]"},
    // A list's table written with one bracket, in each order, and an ordinary table given twice.
    {"ListTableWithOneBracket",
     "[[descriptor]]\nselector = 0x0F\n\n[descriptor]\nselector = 0x17\n",
     "t.toml:4: write [[descriptor]], with two brackets, as at line 1: each descriptor is one "
     "table of the [[descriptor]] list"},
    {"ListTableWithOneBracketTwice", "[memory]\naddress = 0x1000\n\n[ memory ]\nsize = 1\n",
     "t.toml:4: write [[memory]], with two brackets (here and at line 1): each memory is one "
     "table of the [[memory]] list"},
    {"ListTableWithOneBracketFirst", "[module]\nname = \"A\"\n# more\n[[module]]\nname = \"B\"\n",
     "t.toml:1: write [[module]], with two brackets, as at line 4: each module is one table of "
     "the [[module]] list"},
    {"TableGivenTwice", "[debugger]\nthread_id = 1\n[registers]\neax = 1\n[debugger]\n",
     "t.toml:5: [debugger] is given twice (first at line 1): write all its keys under one "
     "[debugger]"},
    {"TopLevelKeyFarFromAll", "colour = 3\n",
     "t.toml:1: unknown key 'colour' (the keys are name, debugger, registers, drives, processor, "
     "descriptor, global_descriptor, memory, symbol, module)"},
};

// The prefix becomes part of the test names, which lets this table use the fixture again without
// clashing with the rows under Files.
INSTANTIATE_TEST_SUITE_P(Hints, TargetErrors, ::testing::ValuesIn(kHints), zqtest::RowName{});

// [[global_descriptor]] reads the fields of [[descriptor]] by the same rules, for the other
// table: its own selectors, entries and messages.
#define ZQ_GLOBAL_AT(selector) \
    "[[global_descriptor]]\nselector = " selector "\naccess = 0xF3\nbase = 0\nlimit = 0\n"

const ErrorRow kGlobalDescriptorErrors[] = {
    {"LocalSelector", ZQ_GLOBAL_AT("0x0C"),
     "t.toml:2: selector 0xC names the local descriptor table (bit 2 set); a "
     "[[global_descriptor]] is a global-table entry, such as 0x8 (local entries are "
     "[[descriptor]])"},
    {"NullSelector", ZQ_GLOBAL_AT("0"),
     "t.toml:2: selector 0x0 names global entry 0, the null selector, which holds no descriptor"},
    {"NullSelectorAtRing3", ZQ_GLOBAL_AT("3"),
     "t.toml:2: selector 0x3 names global entry 0, the null selector, which holds no descriptor"},
    // 0x10 and 0x13 name one entry.
    {"EntryDescribedTwice", ZQ_GLOBAL_AT("0x10") "\n" ZQ_GLOBAL_AT("0x13"),
     "t.toml:7: selector 0x13 names global entry 2, already described at line 1"},
    {"SelectorOutsideTheTable", ZQ_GLOBAL_AT("0x10000"),
     "t.toml:2: selector 0x10000 is outside the descriptor table (selectors 0 to 0xFFFF)"},
    {"WithoutSelector", "[[global_descriptor]]\naccess = 0xF3\nbase = 0\nlimit = 0\n",
     "t.toml:1: [[global_descriptor]] needs a 'selector'"},
    {"WithoutAccess", "[[global_descriptor]]\nselector = 0x8\nbase = 0\nlimit = 0\n",
     "t.toml:1: [[global_descriptor]] needs an 'access' byte"},
    {"WithoutBase", "[[global_descriptor]]\nselector = 0x8\naccess = 0xF3\nlimit = 0\n",
     "t.toml:1: [[global_descriptor]] needs a 'base' (0 for a gate)"},
    {"WithoutLimit", "[[global_descriptor]]\nselector = 0x8\naccess = 0xF3\nbase = 0\n",
     "t.toml:1: [[global_descriptor]] needs a 'limit' (its last offset, 0 for a gate)"},
    {"UnknownKey", ZQ_GLOBAL_AT("0x8") "type = 3\n",
     "t.toml:6: unknown key 'type' in [[global_descriptor]] (the keys are selector, access, "
     "base, limit, granular, big, available)"},
    {"KeyMisspelt", "[[global_descriptor]]\nselector = 0x8\nacess = 0xF3\n",
     "t.toml:3: unknown key 'acess' in [[global_descriptor]]: did you mean 'access'? (the keys "
     "are selector, access, base, limit, granular, big, available)"},
    {"LimitNeedsGranularity",
     "[[global_descriptor]]\nselector = 0x8\naccess = 0xF3\nlimit = 0x100000\nbase = 0\n",
     "t.toml:4: limit 0x100000 needs granular = true (above 0xFFFFF)"},
    {"GranularLimitNotWholePages",
     "[[global_descriptor]]\nselector = 0x8\naccess = 0xF3\nlimit = 0x1FFFFE\n"
     "granular = true\nbase = 0\n",
     "t.toml:4: a granular limit counts whole pages: 0x1FFFFE must end in 0xFFF"},
    {"AccessOutOfRange", "[[global_descriptor]]\nselector = 0x8\naccess = 0x1F3\n",
     "t.toml:3: 'access' is out of range (0 to 0xFF)"},
    {"FlagNotABoolean", ZQ_GLOBAL_AT("0x8") "big = 1\n", "t.toml:6: 'big' must be true or false"},
    {"GivenAsOneTable", "[global_descriptor]\nselector = 0x8\n",
     "t.toml:1: write [[global_descriptor]], with two brackets: each global_descriptor is one "
     "table of the [[global_descriptor]] list"},
    // A module's segments may be global entries the file declares: the owner service answers
    // for a selector of either table.
    {"ModuleSegmentOnAGlobalEntry",
     ZQ_GLOBAL_AT("0x88") "\n[[module]]\nname = \"A\"\nsegments = [0x88]\n", "(accepted)"},
    // The local entry of a global one's index is another entry, and the other way round.
    {"ModuleSegmentOnTheLocalEntryOfAGlobalIndex",
     ZQ_GLOBAL_AT("0x88") "\n[[module]]\nname = \"A\"\nsegments = [0x8C]\n",
     "t.toml:7: segment 1 of module 'A', selector 0x8C, names no [[descriptor]]"},
    {"ModuleSegmentOnTheGlobalEntryOfALocalIndex",
     "[[descriptor]]\nselector = 0x8C\naccess = 0xF3\nbase = 0\nlimit = 0\n\n"
     "[[module]]\nname = \"A\"\nsegments = [0x8C, 0x8B]\n",
     "t.toml:7: segment 2 of module 'A', selector 0x8B, names no [[global_descriptor]]"},
    // One index in both tables is two entries, each a segment of its own module.
    {"LocalAndGlobalSegmentsOfOneIndexInTwoModules",
     ZQ_GLOBAL_AT("0x88") "\n[[descriptor]]\nselector = 0x8C\naccess = 0xF3\nbase = 0\n"
                          "limit = 0\n\n[[module]]\nname = \"A\"\nvalue = 1\nsegments = [0x8C]\n\n"
                          "[[module]]\nname = \"B\"\nvalue = 2\nsegments = [0x8B]\n",
     "(accepted)"},
    {"OneGlobalSegmentInTwoModules",
     ZQ_GLOBAL_AT("0x88") "\n[[module]]\nname = \"A\"\nvalue = 1\nsegments = [0x88]\n\n"
                          "[[module]]\nname = \"B\"\nvalue = 2\nsegments = [0x8B]\n",
     "t.toml:12: selector 0x8B is a segment of module 'B' and of module 'A' (line 7)"},
    {"LocalAndGlobalOfOneIndex",
     ZQ_GLOBAL_AT("0x88") "\n[[descriptor]]\nselector = 0x8F\naccess = 0xF3\nbase = 0\n"
                          "limit = 0\n",
     "(accepted)"},
};

// Some rows have the names of rows in the first table, such as NullSelector, and the prefix keeps
// the two apart.
INSTANTIATE_TEST_SUITE_P(GlobalDescriptors, TargetErrors,
                         ::testing::ValuesIn(kGlobalDescriptorErrors), zqtest::RowName{});

#undef ZQ_GLOBAL_AT

// The text alternates between the two kinds of table, so the test also shows that each list holds
// only its own kind, in file order.
TEST(TargetTest, ReadsGlobalDescriptorsIntoTheirOwnList) {
    auto t = parseTarget(R"([[global_descriptor]]
selector = 0x1B
access = 0x9A
base = 0x110000
limit = 0xFFFFFFFF
granular = true
big = true
available = true

[[descriptor]]
selector = 0x1F
access = 0xF3
base = 0x2000
limit = 0xFF

[[global_descriptor]]
selector = 0x20
access = 0x89
base = 0x3000
limit = 0x67
)",
                         "t.toml", ".");
    ASSERT_EQ(t.globalDescriptors.size(), 2u);
    ASSERT_EQ(t.descriptors.size(), 1u);
    const auto& code = t.globalDescriptors[0];
    // The selector is kept with its privilege bits, not reduced to an index. 0x1B is global entry
    // 3 and the 0x1F below is local entry 3, so one index is used in both tables without a
    // conflict.
    EXPECT_EQ(code.selector, 0x1B);
    EXPECT_EQ(code.access, 0x9A);
    EXPECT_EQ(code.base, 0x110000u);
    // The limit is the full 4 GB in bytes, which the granular flag in the same table makes valid.
    EXPECT_EQ(code.limit, 0xFFFFFFFFu);
    EXPECT_TRUE(code.granular);
    EXPECT_TRUE(code.big);
    EXPECT_TRUE(code.available);
    EXPECT_EQ(code.line, 1);
    const auto& tss = t.globalDescriptors[1];
    EXPECT_EQ(tss.selector, 0x20);
    EXPECT_EQ(tss.access, 0x89);
    // This table leaves the flags out, so this also checks that a missing flag reads as false and
    // does not carry over from the table before.
    EXPECT_FALSE(tss.granular);
    EXPECT_FALSE(tss.big);
    EXPECT_EQ(tss.line, 16);
    EXPECT_EQ(t.descriptors[0].selector, 0x1F);
}

// A stop reason by name, as scripts give it, or by number.
struct StopReasonRow {
    const char* name;
    // TOML source, put after the equals sign as it is: a name therefore carries its own double
    // quotes inside the string, and a number has none.
    const char* value;
    int reason;
};

class StopReasons : public ::testing::TestWithParam<StopReasonRow> {};

TEST_P(StopReasons, AreReadByNameOrNumber) {
    auto t = parseTarget(std::string("[debugger]\nstop_reason = ") + GetParam().value + "\n",
                         "t.toml", ".");
    EXPECT_EQ(t.stopReason, GetParam().reason);
}

// A reason's number is not its place in the list of names: EP_FPERROR is the sixteenth name in the
// parser's own message and has the number 17. A number needs no name, and 0xFF is the largest one
// accepted.
const StopReasonRow kStopReasonRows[] = {
    {"Breakpoint", "\"EP_BKPT\"", 3},     {"FirstName", "\"EP_NONE\"", 0},
    {"FpError", "\"EP_FPERROR\"", 17},    {"Number", "3", 3},
    {"NumberAboveTheNames", "0xFF", 255},
};

INSTANTIATE_TEST_SUITE_P(Files, StopReasons, ::testing::ValuesIn(kStopReasonRows),
                         zqtest::RowName{});

// The mistakes that load but leave blanks or wrong answers later: each refused at its line. The
// files sit in a folder with drive C's folder c/ and c/APPS/APP.EXE in it.
struct MistakeRow {
    const char* name;
    const char* text;
    // The prefix is left out because it is the same for each refused row, and the test adds it
    // back. The marker for an accepted text gets no prefix, as errorOf returns it bare.
    const char* error;  // after "t.toml:"; "(accepted)" for none
};

class TargetMistakes : public ::testing::TestWithParam<MistakeRow> {};

// Each row gets a fresh folder with the same small tree, so rows do not depend on each other or on
// the order they run in.
TEST_P(TargetMistakes, AreRefusedAtTheirLine) {
    zqtest::TempDir dir;
    std::filesystem::create_directories(dir.path() / "c" / "APPS");
    dir.write("c/APPS/APP.EXE", "MZ");
    // A plain file inside drive C's folder. Rows use it where a folder is needed, as a step in a
    // module's path and as a drive's folder, to show that existing is not enough.
    dir.write("c/NOTES.TXT", "x");
    std::string error = errorOf(GetParam().text, dir.path().string());
    std::string expected = GetParam().error;
    if (expected != "(accepted)") expected = "t.toml:" + expected;
    // The folders in a message are the test's own.
    auto at = error.find(dir.path().string());
    // The temporary folder has another path on each run, so it is replaced by a fixed word before
    // comparing. One replacement is enough, as the messages in the table name the folder once.
    if (at != std::string::npos) error.replace(at, dir.path().string().size(), "DIR");
    EXPECT_EQ(error, expected);
}

#define ZQ_DRIVES "[drives]\nC = \"c\"\n\n"
#define ZQ_CODE "[[descriptor]]\nselector = 0x87\nbase = 0x1000\nlimit = 0xFFF\naccess = 0xFB\n\n"
#define ZQ_DATA "[[descriptor]]\nselector = 0x97\nbase = 0x2000\nlimit = 0xFFF\naccess = 0xF3\n\n"

// A module's path must stay inside its drive's folder: the one that climbs out with .. and comes
// back to an existing file is refused all the same. A module without a value has the handle 0, so
// two such modules clash like two that give the same number. The screen's selector is compared by
// table and index: 0x94 and 0x97 are one local entry, while 0x90 is the global entry of that index
// and is free.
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
    // The text of a TOML list, in the order the module gives its segments. The warning counts
    // segments from 1 in this order.
    const char* segments;
    // The complete list expected, so an empty one states that the file loads without a single
    // warning.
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
    // A shared pair is no error: the parser must return normally here, and an exception would fail
    // the row.
    auto target = parseTarget(text, "t.toml", ".");
    EXPECT_EQ(target.warnings, GetParam().warnings);
}

// Two entries are a pair when half their index, rounded down, is the same: 16 and 17 both give 8,
// and 18 gives 9. Being neighbours is therefore not enough, nor do the two segments have to be
// next to each other in the list. One entry named twice, as by 0x87 and 0x84, brings no warning.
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
    // The lines that follow the [registers] header. A row may go on with further tables, such as
    // [processor], after its registers.
    const char* registers;
    const char* error;  // "" for none
};

class SegmentRegisters : public ::testing::TestWithParam<RegisterRow> {};

// The check is a second step after parsing, because the debugger's selectors are passed in and are
// not part of the file. A register that names nothing therefore does not stop parseTarget itself.
TEST_P(SegmentRegisters, NameADescriptorOrTheDebuggersOwn) {
    auto target =
        parseTarget(std::string(ZQ_CODE) + "[registers]\n" + GetParam().registers, "t.toml", ".");
    // Local entries 3 and 4, for the debugger's code and data. The messages list them in this
    // order.
    const uint16_t own[] = {0x1F, 0x27};
    std::string error;
    try {
        // Throws for a register that names nothing known and otherwise returns without a result,
        // so the string stays empty for a good set.
        zqhost::checkSegmentRegisters(target, own);
    } catch (const InputError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, GetParam().error);
}

// Starts with a blank line to close the registers before it, and declares global entry 2.
#define ZQ_GLOBAL \
    "\n[[global_descriptor]]\nselector = 0x10\nbase = 0\nlimit = 0xFFF\naccess = 0xF3\n"

// Privilege bits are ignored: 0x84 is the declared 0x87, 0x24 is the debugger's 0x27, and 3 is a
// null selector like 0. A gdt_limit of 0x17 is 24 bytes, entries 0 to 2, so 0x13 (entry 2) is
// covered and 0x18 (entry 3) is not. A declared global entry covers itself alone: with 0x10
// declared, 0x13 passes, while 0x1B is the next entry and 0x14 is the local one of the same index.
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
