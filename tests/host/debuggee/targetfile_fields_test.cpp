// A target file's tables: a value of the wrong kind, out of range or missing and an unknown key,
// each refused with its file and line, and the data a [[memory]] may take.
#include "host/debuggee/targetfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "machine/filemapping.h"
#include "machine/memory.h"
#include "tests/host/debuggee/targetfile_cases.h"
#include "tests/support/cases.h"
#include "tests/support/temp_dir.h"

namespace {

using zqhost::InputError;
using zqhost::parseTarget;
using zqhost::Target;
using zqtest::targetfile::errorOf;
using zqtest::targetfile::ErrorRow;
using zqtest::targetfile::TargetErrors;

// A row here pins only how the message begins, while an ErrorRow pins all of it. That lets
// KeyTwice and UnclosedTableHeader ask for no more than the file and line ("t.toml:3:",
// "t.toml:1:") and leave the rest of the wording open.
struct PrefixRow {
    const char* name;
    const char* text;
    const char* message;  // how the error starts
};

// Holds no state of its own. It ties the row type to the test below, so each row runs as a test by
// itself and one wrong message does not hide the others.
class TargetFieldErrors : public ::testing::TestWithParam<PrefixRow> {};

// Only an InputError counts as a refusal. Any other exception passes the catch by, and gtest
// reports it as a failure of that row.
TEST_P(TargetFieldErrors, NameFileAndLine) {
    const PrefixRow& c = GetParam();
    try {
        parseTarget(c.text, "t.toml", ".");
        // Reached only when parseTarget returns. Without it an accepted text would run no
        // expectation at all, and the row would pass.
        ADD_FAILURE() << "accepted: " << c.text;
    } catch (const InputError& e) {
        // rfind with position 0 can match only at the very start, so it gives 0 when the message
        // begins with the expected text and npos otherwise. A plain find would also accept the
        // text further on in the message. An empty expected text would match every message, so a
        // row must give at least the file and line.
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

// The last argument makes each test's name from its row. gtest wants those names unique within one
// instantiation and made only of letters, digits and underscores, so a new row needs a name of
// that kind that is not yet in the table.
INSTANTIATE_TEST_SUITE_P(Files, TargetFieldErrors, ::testing::ValuesIn(kFieldErrors),
                         zqtest::RowName{});

// The table's one test; targetfile_messages_test.cpp gives it rows too.
TEST_P(TargetErrors, NameFileAndLine) {
    // errorOf turns a parse that throws nothing into "(accepted)", so a row can expect acceptance
    // through this same comparison. The whole text is compared, so any change to a message's
    // wording must be made in its row too. The parse runs with the directory ".", so the
    // FileCannotBeRead row relies on there being no missing.bin in the working directory.
    EXPECT_EQ(errorOf(GetParam().text), GetParam().error);
}

// Each table's faults at a field's line. The rows of a module's segments, here and among the
// global descriptors' below, are cross-checks (targetfile_check.cpp), kept in these tables
// under their names.
INSTANTIATE_TEST_SUITE_P(
    Files, TargetErrors,
    ::testing::Values(
        ErrorRow{"MemoryOverlap",
                 "[[memory]]\naddress = 0x1000\nsize = 0x100\n\n"
                 "[[memory]]\naddress = 0x10FF\nbytes = \"01 02\"\n",
                 "t.toml:5: memory 0x10FF to 0x1100 overlaps the [[memory]] at line 1"},
        // From 0xFF000000 up the memory is the debuggee's too, to the top and no further.
        ErrorRow{"MemoryPastTheTop", "[[memory]]\naddress = 0xFFFFFFFF\nsize = 2\n",
                 "t.toml:1: memory 0xFFFFFFFF to 0x100000000 runs past the top of the linear "
                 "space (0xFFFFFFFF)"},
        ErrorRow{"MemoryOfAllTheLinearSpace", "[[memory]]\naddress = 0\nsize = 0x100000000\n",
                 "t.toml:3: 'size' is out of range (0 to 0xFFFFFFFF)"},
        ErrorRow{"MemoryOverlapAboveThePlatformBase",
                 "[[memory]]\naddress = 0xFF400000\nsize = 0x800\n\n"
                 "[[memory]]\naddress = 0xFEFFF000\nsize = 0x401001\n",
                 "t.toml:5: memory 0xFEFFF000 to 0xFF400000 overlaps the [[memory]] at line 1"},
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

// Data files: only regular files, and never more of one than its block holds.
TEST(TargetFile, MemoryFilesThatAreNotFilesOrTooLongAreRefusedWithoutBeingRead) {
    // Relative names in a [[memory]] are looked up in the directory given to parseTarget, so
    // everything the blocks below name is made in here first.
    zqtest::TempDir dir;
    std::filesystem::create_directories(dir.path() / "folder");
    // An ASSERT, because without the FIFO the first case would meet a missing file and fail with a
    // misleading message. Mode 0600 lets the owner read and write it, so a refusal comes from the
    // kind of file and not from its permissions.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // The numbers below hang on these five bytes: a size of 4 is one too few and 5 fits exactly,
    // and a block at 0xFFFFFFFB ends on the last linear address. Change the length and those sizes
    // and addresses must change with it.
    dir.write("five.bin", "12345");
    auto error = [&](const std::string& block) {
        try {
            zqhost::parseTarget("[[memory]]\n" + block, "t.toml", dir.path().string());
        } catch (const InputError& e) {
            // Copied into a string because the exception, and with it the text what() points to,
            // is gone once the handler ends.
            return std::string(e.what());
        }
        // Spelt out as a std::string because a lambda without a stated return type must return one
        // type throughout. A bare literal here would not agree with the return above and would not
        // compile.
        return std::string("(accepted)");
    };
    // A FIFO without a writer would block a plain open for ever.
    EXPECT_EQ(error("address = 0x1000\nfile = \"fifo\"\n"),
              "t.toml:3: cannot read the file 'fifo': it is a pipe, not a file");
    // POSIX lets a folder be opened for reading and fails only the read after it, so a successful
    // open does not show that the path is a regular file.
    EXPECT_EQ(error("address = 0x1000\nfile = \"folder\"\n"),
              "t.toml:3: cannot read the file 'folder': it is a folder, not a file");
    // Five bytes do not fit a block of four. The file is refused rather than cut to the size, and
    // since the fault lies between two keys the message names the table's line, as SizeBelowData
    // does for data given in the target file.
    EXPECT_EQ(error("address = 0x1000\nfile = \"five.bin\"\nsize = 4\n"),
              "t.toml:1: the file 'five.bin' holds more than the 'size' of 0x4 bytes");
    // The exact fit. With the case above it pins the rule to "more than the size": 5 bytes in 5
    // are accepted, 5 bytes in 4 are not.
    EXPECT_EQ(error("address = 0x1000\nfile = \"five.bin\"\nsize = 5\n"), "(accepted)");
    // Without a size the block may reach up to the top of the linear space (across
    // 0xFF000000, where the debuggee's memory goes on), and no further.
    EXPECT_EQ(error("address = 0xFEFFFFFE\nfile = \"five.bin\"\n"), "(accepted)");
    // The highest place where five bytes fit: 0xFFFFFFFB + 4 = 0xFFFFFFFF, the last address. The
    // end one past the data is 0x100000000, which needs more than 32 bits; a sum kept in 32 bits
    // would wrap to 0.
    EXPECT_EQ(error("address = 0xFFFFFFFB\nfile = \"five.bin\"\n"), "(accepted)");
    // One address higher the fifth byte would lie at 0x100000000. With no 'size' in the block, the
    // length that runs over is the file's own, so the message names the file and its start instead
    // of a range.
    EXPECT_EQ(error("address = 0xFFFFFFFC\nfile = \"five.bin\"\n"),
              "t.toml:1: the file 'five.bin' at 0xFFFFFFFC runs past the top of the linear space "
              "(0xFFFFFFFF)");
}

// A memory file is mapped, and watched: cut while the target is open (its dump on the screen,
// a search running), the pages past its new end read as nothing, as the machine's memory
// holds them, and nothing faults.
TEST(TargetFile, AMemoryFileCutWhileOpenReadsAsNothingPastItsEnd) {
    zqtest::TempDir dir;
    // Four whole pages, so that the cut can keep one and take three. The bytes are not zero, so
    // the file's content can be told from blank memory.
    dir.write("four.bin", std::string(4 * zqm::kPageSize, 'Z'));
    // The block gives no size, so its length comes from the file. The address must be the one used
    // for the guest memory below.
    Target t = parseTarget("[[memory]]\naddress = 0x10000000\nfile = \"four.bin\"\n", "t.toml",
                           dir.path().string());
    // The lines below use memory[0], so the test must stop here if the block was not loaded.
    ASSERT_EQ(t.memory.size(), 1u);
    // The block must hold a mapping of the file, not a copy of its bytes. A copy would still read
    // as four pages of 'Z' after the cut, and the rest of the test would have nothing to show.
    ASSERT_NE(zqm::FileMapping::holding(t.memory[0].filePages.get()), nullptr);
    // Declared after the target, so it is destroyed before it: the target that supplied the file's
    // pages outlives the memory they are laid into.
    zqm::GuestMemory memory;
    // The range is committed first, and the file's pages then cover the same four pages from the
    // same address. The size handed to mapReadOnly is the one found at parsing, before the cut.
    memory.commit(0x10000000, 4 * zqm::kPageSize);
    memory.mapReadOnly(0x10000000, t.memory[0].filePages, t.memory[0].fileSize);
    // Large enough for the longest read below, the four pages before the cut; the read after it
    // asks for three.
    std::vector<uint8_t> out(4 * zqm::kPageSize);
    // The state before the cut: readSome returns the number of bytes it read, and here that is
    // everything asked for. Without this check a short count later could not be laid to the cut.
    ASSERT_EQ(memory.readSome(0x10000000, out.data(), 4 * zqm::kPageSize), 4 * zqm::kPageSize);
    // Shortens the file under its live mapping. On a POSIX system, touching a mapped page that
    // lies wholly past the file's end raises SIGBUS, and that is what the reads below must not run
    // into. The cut falls on a page boundary because the rest of a partly filled last page reads
    // as zeros without a fault. The next read starts 0x800 into the first page and asks for three
    // pages, but only kPageSize - 0x800 bytes are left before the new end, so that is the count
    // expected.
    std::filesystem::resize_file(dir.file("four.bin"), zqm::kPageSize);
    // The dump's read meets the cut; a search's lent pieces stop at it.
    EXPECT_EQ(memory.readSome(0x10000000 + 0x800, out.data(), 3 * zqm::kPageSize),
              zqm::kPageSize - 0x800);
    // lend returns how many of these pieces it filled, and only those may be looked at.
    std::span<const uint8_t> pieces[2];
    // All four pages are asked for and one piece must come back. An ASSERT, since pieces[0] is
    // read below.
    ASSERT_EQ(memory.lend(0x10000000, 4 * zqm::kPageSize, pieces), 1u);
    // The piece must end where the file now ends. Whoever walks it to its end then stays on the
    // page that is still there, with no check of its own for the cut.
    EXPECT_EQ(pieces[0].size(), zqm::kPageSize);
    // Reads through the lent piece itself after the cut: the kept page must still be readable, and
    // a 'Z' can only have come from the file.
    EXPECT_EQ(pieces[0][0], 'Z');
}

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

// A prefix of its own keeps these tests apart from the "Files" rows of the same suite: names such
// as NullSelector, EntryDescribedTwice and LimitNeedsGranularity occur in both tables. A further
// instantiation of TargetErrors in this file needs another prefix again.
INSTANTIATE_TEST_SUITE_P(GlobalDescriptors, TargetErrors,
                         ::testing::ValuesIn(kGlobalDescriptorErrors), zqtest::RowName{});

#undef ZQ_GLOBAL_AT

}  // namespace
