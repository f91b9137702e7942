// Addresses in dump and save, through zqhost, both plug-ins: SEL:OFF is what the processor at
// the stop addresses through the selector (a local or a global one, its privilege level not
// looked at; expand-down segments above their limit, up to 64 KiB or 4 GiB by the B bit), and
// every address is an expression of the evaluator's. The target has memory behind every
// offset that the segments' limits refuse, so that a byte shown there is a byte the processor
// would not give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scenarios/inspect_rows.h"
#include "tests/support/cases.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kTarget = R"(name = "addresses"
[registers]
cs = 0x08
eip = 0x2FF020
ds = 0x8F
esi = 0x1800
[[descriptor]]
# expand-down, 16-bit upper bound: offsets 1000 to FFFF
selector = 0x8F
base = 0x200000
limit = 0x0FFF
access = 0xF7
[[descriptor]]
# expand-down, B bit set: offsets 1000 to FFFFFFFF
selector = 0x97
base = 0x300000
limit = 0x0FFF
access = 0xF7
big = true
[[global_descriptor]]
# the kernel's flat code, privilege level 0
selector = 0x08
base = 0
limit = 0xFFFFFFFF
access = 0x9B
granular = true
big = true
[[global_descriptor]]
# the kernel's data, privilege level 0
selector = 0x10
base = 0x100000
limit = 0xFFFF
access = 0x93
[[symbol]]
name = "zq_far"
value = 0x1800
[[memory]]
address = 0x100020
text = "kernel"
size = 0x10
[[memory]]
# 8F:100 and on: below the limit, refused by the processor
address = 0x200100
text = "ZQ"
size = 0xF00
[[memory]]
address = 0x201000
text = "AB"
size = 0x800
[[memory]]
address = 0x201800
text = "ZQ"
size = 0x800
[[memory]]
# 8F:12340: past the 16-bit upper bound
address = 0x212340
text = "NOT"
size = 0x10
[[memory]]
address = 0x312340
text = "BIG"
size = 0x10
[[memory]]
address = 0x2FF020
bytes = "0D 60 0D 60"
size = 0x10
)";

class Addresses : public ::testing::Test {
  protected:
    zqtest::ProcessResult run(int build, const std::string& script) {
        std::string target = dir.write("addresses.toml", kTarget);
        std::string path = dir.write("s.zq", script);
        return zqtest::runProcess({ZQ_HOST_BINARY, "--build", std::to_string(build), "--target",
                                   target, "--script", path},
                                  {{"ZQUSER", zqtest::kUnset},
                                   {"ZQUSERLOG", zqtest::kUnset},
                                   {"ZQUSEROPT", zqtest::kUnset}});
    }
    zqtest::TempDir dir;
};

// The 16-bit build shows offsets with 4 digits where they fit: "008F:00000FF8" as "008F:0FF8".
std::string inBuild(int build, std::string line) {
    size_t colon = line.find(':');
    if (build == 32 || colon != 4) return line;
    size_t zeros = 0;
    while (zeros < 4 && line[colon + 1 + zeros] == '0') ++zeros;
    return line.erase(colon + 1, zeros);
}

struct DumpRow {
    const char* name;
    const char* address;
    const char* length;
    const char* line;  // the one line of bytes, as the 32-bit build shows it
};

class AddressDump : public Addresses, public zqtest::BuildTable<DumpRow> {};

TEST_P(AddressDump, ShowsWhatTheProcessorReadsThere) {
    const DumpRow& row = rowParam();
    auto r = run(buildParam(), std::string("dump ") + row.address + " " + row.length + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = zqtest::linesOf(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[1], inBuild(buildParam(), row.line));
}

const DumpRow kDumps[] = {
    // Expand-down: the limit and the offsets below it are refused, those above it read.
    {"ExpandDownAcrossItsLimit", "8F:FF8", "0x10",
     "008F:00000FF8 -- -- -- -- -- -- -- -- 41 42 00 00 00 00 00 00         AB......"},
    {"ExpandDownAboveItsLimit", "8F:1800", "2",
     "008F:00001800 5A 51                                           ZQ"},
    {"ExpandDownBigPastSixtyFourKilobytes", "97:12340", "3",
     "0097:00012340 42 49 47                                        BIG"},
    // A global selector of privilege level 0 reads as the kernel's code would.
    {"GlobalKernelData", "10:20", "6",
     "0010:00000020 6B 65 72 6E 65 6C                               kernel"},
    {"GlobalKernelCode", "8:2FF020", "4",
     "0008:002FF020 0D 60 0D 60                                     .`.`"},
    // Expressions: registers, symbols and arithmetic on either side; alone, a linear address.
    {"RegistersOnBothSides", "cs:eip", "4",
     "0008:002FF020 0D 60 0D 60                                     .`.`"},
    {"ARegisterAlone", "eip", "4", "002FF020 0D 60 0D 60                                     .`.`"},
    {"ASymbolAsTheOffset", "ds:zq_far", "2",
     "008F:00001800 5A 51                                           ZQ"},
    {"Arithmetic", "\"(ds + 8 - 8):(esi - 800 + 2)\"", "1",
     "008F:00001002 00                                              ."},
    {"ALinearAddress", "0x201800", "2",
     "00201800 5A 51                                           ZQ"},
};

INSTANTIATE_TEST_SUITE_P(Rows, AddressDump,
                         ::testing::Combine(::testing::Values(32, 16), ::testing::ValuesIn(kDumps)),
                         zqtest::BuildRowName{});

// The offsets the processor refuses are nothing to read, however much memory lies behind them.
struct RefusedRow {
    const char* name;
    const char* command;
    const char* message;  // after "s.zq:1: ", as the 32-bit build says it
};

class AddressRefused : public Addresses, public zqtest::BuildTable<RefusedRow> {};

TEST_P(AddressRefused, EndsTheScriptWithStatus5) {
    const RefusedRow& row = rowParam();
    auto r = run(buildParam(), std::string(row.command) + "\nprint regs\n");
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_EQ(r.out, "");
    auto lines = zqtest::linesOf(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    std::string message = row.message;
    size_t at = message.find("008F:");
    if (at != std::string::npos)
        message = message.substr(0, at) + inBuild(buildParam(), message.substr(at));
    EXPECT_EQ(lines[0], dir.file("s.zq") + ":1: " + message);
}

const RefusedRow kRefused[] = {
    {"ExpandDownBelowItsLimit", "dump 8F:0 0x10",
     "dump: nothing of 008F:00000000 (10 bytes) can be read"},
    {"ExpandDownAtTheFirstZQ", "dump 8F:100 2",
     "dump: nothing of 008F:00000100 (2 bytes) can be read"},
    {"ExpandDownPastSixtyFourKilobytes", "save 8F:12340 3 f.bin",
     "save: nothing of 008F:00012340 (3 bytes) can be read"},
};

INSTANTIATE_TEST_SUITE_P(Rows, AddressRefused,
                         ::testing::Combine(::testing::Values(32, 16),
                                            ::testing::ValuesIn(kRefused)),
                         zqtest::BuildRowName{});

class AddressBuilds : public Addresses, public ::testing::WithParamInterface<int> {};

// save writes what dump shows: the refused offsets as zeros, each run of them said.
TEST_P(AddressBuilds, SaveWritesWhatTheProcessorReads) {
    int build = GetParam();
    std::string edge = dir.file("edge.bin"), far = dir.file("far.bin"), big = dir.file("big.bin");
    auto r = run(build, "save 8F:FFE 4 " + edge + "\nsave ds:esi 2 " + far + "\nsave 97:12340 3 " +
                            big + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(zqtest::readFile(edge), std::string("\0\0AB", 4));
    EXPECT_EQ(zqtest::readFile(far), "ZQ");
    EXPECT_EQ(zqtest::readFile(big), "BIG");
    EXPECT_EQ(r.err,
              dir.file("s.zq") + ":1: save: " +
                  inBuild(build, "008F:00000FFE (2 bytes) cannot be read: zeros in the file") +
                  "\n");
}

// A stop in real or virtual-8086 mode addresses paragraphs: SEL * 16 + OFF, OFF up to FFFF,
// whatever the descriptor tables hold for the same number.
TEST_P(AddressBuilds, RealAndVirtual8086ModeStopsAddressParagraphs) {
    int build = GetParam();
    for (const char* mode : {"cr0 = 0x10\n", "cr0 = 0x80000011\n[registers]\neflags = 0x20202\n"}) {
        std::string target = dir.write("real.toml", std::string("name = \"real\"\n"
                                                                "[[memory]]\n"
                                                                "address = 0x8F100\n"
                                                                "text = \"ZQ\"\n"
                                                                "size = 0x10\n"
                                                                "[processor]\n") +
                                                        mode);
        std::string path = dir.write("s.zq", "dump 8F00:100 2\ndump 8F00:10000 2\n");
        auto r = zqtest::runProcess({ZQ_HOST_BINARY, "--build", std::to_string(build), "--target",
                                     target, "--script", path},
                                    {{"ZQUSER", zqtest::kUnset},
                                     {"ZQUSERLOG", zqtest::kUnset},
                                     {"ZQUSEROPT", zqtest::kUnset}});
        EXPECT_EQ(r.status, 5) << mode << r.err;
        auto lines = zqtest::linesOf(r.out);
        ASSERT_EQ(lines.size(), 2u) << mode << r.out << r.err;
        EXPECT_EQ(
            lines[1],
            inBuild(build, "8F00:00000100 5A 51                                           ZQ"))
            << mode;
        EXPECT_EQ(r.err, path + ":2: dump: nothing of " +
                             inBuild(build, "8F00:00010000 (2 bytes) can be read\n"))
            << mode;
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, AddressBuilds, ::testing::Values(32, 16));

}  // namespace
