// Target files read: every table with its values, the built-in sample and the README's example,
// and a file that cannot be read.
#include "host/debuggee/targetfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cases.h"
#include "tests/support/temp_dir.h"

namespace {

using zqhost::InputError;
using zqhost::parseTarget;

TEST(TargetTest, ReadsEveryTableOfTheFile) {
    // The parse below gets this folder as its base, and `C = "c"` is relative to it, so the DOS
    // path C:\APPS\APP.EXE stands for c/APPS/APP.EXE here.
    zqtest::TempDir dir;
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
    // An ASSERT, not an EXPECT: with fewer modules the indexing below would run past the end of
    // the list.
    ASSERT_EQ(t.modules.size(), 2u);
    EXPECT_EQ(t.modules[0].name, "APP.EXE");
    // The path stays as the target wrote it, drive letter and backslashes included, and is not
    // replaced by the host's path.
    EXPECT_EQ(t.modules[0].file, "C:\\APPS\\APP.EXE");
    EXPECT_EQ(t.modules[0].segments, (std::vector<uint16_t>{0x87, 0x8F}));
    EXPECT_EQ(t.modules[1].name, "B.DLL");
    EXPECT_EQ(t.modules[1].line, 20);
    // The index is the place in the file, not the selector's table entry: 0x87 names entry 16
    // (0x87 >> 3) but is descriptor 0 here.
    EXPECT_EQ(t.descriptors.at(0).base, 0x110000u);
    EXPECT_EQ(t.descriptors.at(1).limit, 0xFFFFu);
}

TEST(TargetTest, UnreadableFileIsAnError) {
    try {
        zqhost::loadTargetFile("/nonexistent/t.toml");
        // Reached only when nothing was thrown. An exception of another type passes the handler
        // below and fails the test too.
        ADD_FAILURE() << "accepted a missing file";
    } catch (const InputError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "/nonexistent/t.toml: cannot read the target file: No such file or directory");
    }
}

TEST(TargetTest, TheBuiltInSampleIsValid) {
    // Its drive C is the folder targets/sample beside it.
    auto t = parseTarget(zqhost::sampleTargetText(), "<sample>", ZQ_TEST_DATA "/../targets");
    // gtest evaluates the streamed part only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(t.warnings.empty()) << t.warnings.front();
    EXPECT_EQ(t.name, "sample");
    EXPECT_FALSE(t.modules.empty());
}

// The example of the target-file guide (doc/target-files.md), as a user would copy it: it
// loads, and its segment registers name entries it declares.
TEST(TargetTest, TheGuideExampleIsValid) {
    std::string guide = zqtest::readFile(ZQ_TEST_DATA "/../doc/target-files.md");
    size_t section = guide.find("## The format");
    ASSERT_NE(section, std::string::npos);
    // The search starts at the heading, so a toml block earlier in the guide is not taken for the
    // example.
    size_t begin = guide.find("```toml\n", section);
    ASSERT_NE(begin, std::string::npos);
    // Steps over the 8 characters of the opening fence and its line break. Without the check
    // above, npos + 8 would wrap to 7 and cut out the wrong text.
    begin += 8;
    size_t end = guide.find("```", begin);
    ASSERT_NE(end, std::string::npos);
    zqtest::TempDir dir;
    std::filesystem::create_directories(dir.path() / "files" / "APPS");
    dir.write("files/APPS/APP.EXE", "MZ");
    auto t = parseTarget(guide.substr(begin, end - begin), "target-files.md", dir.path().string());
    EXPECT_TRUE(t.warnings.empty()) << t.warnings.front();
    EXPECT_NO_THROW(zqhost::checkSegmentRegisters(t, {}));
    EXPECT_EQ(t.name, "sample");
    EXPECT_EQ(t.modules.size(), 1u);
    EXPECT_EQ(t.globalDescriptors.size(), 1u);
}

TEST(TargetFile, SectionsAreReadWithTheirValues) {
    zqtest::TempDir dir;
    std::filesystem::create_directories(dir.path() / "data");
    std::filesystem::create_directories(dir.path() / "files");
    std::filesystem::create_directories(dir.path() / "abs");
    dir.write("data/seg.bin", std::string("\x01\x02\x03", 3));
    auto target = zqhost::parseTarget(
        "[drives]\nc = \"files\"\nD = \"" + (dir.path() / "abs").string() +
            "\"\n\n"
            "[[descriptor]]\nselector = 0x97\nbase = 0x120000\nlimit = 0xFFFFFFFF\naccess = 0xF3\n"
            "granular = true\nbig = true\navailable = true\n\n"
            "[[memory]]\naddress = 0x2000\nfile = \"data/seg.bin\"\nsize = 0x10\n\n"
            "[[symbol]]\nname = \"_Counter\"\nvalue = 0x1234\n",
        "t.toml", dir.path().string());
    // The file writes this drive as a lower-case c, yet it is found under 'C'. Its relative folder
    // is joined to the base folder, while D's absolute one is kept as it is.
    EXPECT_EQ(target.drives.at('C'), (dir.path() / "files").string());
    EXPECT_EQ(target.drives.at('D'), (dir.path() / "abs").string());
    ASSERT_EQ(target.descriptors.size(), 1u);
    const auto& d = target.descriptors[0];
    EXPECT_EQ(d.selector, 0x97);
    EXPECT_EQ(d.base, 0x120000u);
    // The limit is kept as written: granular = true does not scale it.
    EXPECT_EQ(d.limit, 0xFFFFFFFFu);
    EXPECT_TRUE(d.granular && d.big && d.available);
    EXPECT_EQ(d.line, 5);
    ASSERT_EQ(target.memory.size(), 1u);
    // The size may be larger than the file: 0x10 is kept here, while data() gives just the three
    // bytes that seg.bin holds.
    EXPECT_EQ(target.memory[0].size, 0x10u);
    auto data = target.memory[0].data();
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(target.symbols.size(), 1u);
    EXPECT_EQ(target.symbols[0].name, "_Counter");
}

// A base and limit that run past 4 GB wrap on the processor, as they do in the machine.
TEST(TargetFile, DescriptorsThatWrapPast4GBAreKept) {
    // The last byte would be 0xFFFFF000 + 0xFFFFF = 0x1000FEFFF, which wraps to 0x000FEFFF. The
    // parser must neither refuse nor shorten such a segment.
    auto target = zqhost::parseTarget(
        "[[descriptor]]\nselector = 0x8F\nbase = 0xFFFFF000\nlimit = 0xFFFFF\naccess = 0xF3\n",
        "t.toml", ".");
    ASSERT_EQ(target.descriptors.size(), 1u);
    EXPECT_EQ(target.descriptors[0].base, 0xFFFFF000u);
    EXPECT_EQ(target.descriptors[0].limit, 0xFFFFFu);
}

TEST(TargetTest, ReadsGlobalDescriptorsIntoTheirOwnList) {
    // A local descriptor stands between the two global ones, so each list must keep its own
    // entries and order. Selectors 0x1B and 0x1F both have index 3 and differ in the table bit
    // (4).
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
    EXPECT_EQ(code.selector, 0x1B);
    EXPECT_EQ(code.access, 0x9A);
    EXPECT_EQ(code.base, 0x110000u);
    EXPECT_EQ(code.limit, 0xFFFFFFFFu);
    EXPECT_TRUE(code.granular);
    EXPECT_TRUE(code.big);
    EXPECT_TRUE(code.available);
    EXPECT_EQ(code.line, 1);
    const auto& tss = t.globalDescriptors[1];
    EXPECT_EQ(tss.selector, 0x20);
    EXPECT_EQ(tss.access, 0x89);
    // This table leaves out granular and big, so they are false and do not carry over from the
    // first global descriptor.
    EXPECT_FALSE(tss.granular);
    EXPECT_FALSE(tss.big);
    EXPECT_EQ(tss.line, 16);
    EXPECT_EQ(t.descriptors[0].selector, 0x1F);
}

// A stop reason by name, as scripts give it, or by number.
struct StopReasonRow {
    // Becomes part of the test's name, so it must be unique among the rows and hold only letters,
    // digits and underscores.
    const char* name;
    // Pasted into the TOML as it stands, so a reason given by name carries its own double quotes.
    const char* value;
    int reason;
};

class StopReasons : public ::testing::TestWithParam<StopReasonRow> {};

TEST_P(StopReasons, AreReadByNameOrNumber) {
    auto t = parseTarget(std::string("[debugger]\nstop_reason = ") + GetParam().value + "\n",
                         "t.toml", ".");
    EXPECT_EQ(t.stopReason, GetParam().reason);
}

// A name's number is not its place in the list of names: EP_FPERROR is 17, though counting from
// EP_NONE as 0 in the parser's error message gives 15. 0xFF is the largest number that message
// allows.
const StopReasonRow kStopReasonRows[] = {
    {"Breakpoint", "\"EP_BKPT\"", 3},     {"FirstName", "\"EP_NONE\"", 0},
    {"FpError", "\"EP_FPERROR\"", 17},    {"Number", "3", 3},
    {"NumberAboveTheNames", "0xFF", 255},
};

INSTANTIATE_TEST_SUITE_P(Files, StopReasons, ::testing::ValuesIn(kStopReasonRows),
                         zqtest::RowName{});

}  // namespace
