// --symbols on a target file, with either plug-in: the code pane's lines and the status line
// named, print sym for names and addresses with the evaluator's rule for a name that reads as
// a number, Ctrl-G in the plug-in's dump window through the evaluator's symbols, and the one
// line a bad symbol file gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// The sample's code segment (0047) is at linear 00110000, its data segment (0057) at 00120000.
constexpr const char* kMap =
    "00110000 T app_start\n"
    "00110040 T report\n"
    "00110060 T add\n"
    "00120040 D counter_data\n";

class Symbols : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        map = dir.write("app.map", kMap);
        std::filesystem::create_directories(dir.file("shots"));
    }
    zqtest::ProcessResult run(const std::vector<std::string>& commands,
                              const std::vector<std::string>& more = {}) {
        std::vector<std::string> args{ZQ_HOST_BINARY,   "--build", std::to_string(GetParam()),
                                      "--symbols",      map,       "--snapshots",
                                      dir.file("shots")};
        args.insert(args.end(), more.begin(), more.end());
        for (const auto& c : commands) args.insert(args.end(), {"-c", c});
        return zqtest::runProcess(args,
                                  {{"ZQUSEROPT", zqtest::kUnset}, {"ZQUSER", zqtest::kUnset}});
    }
    std::vector<std::string> rows(const std::string& shot) {
        std::istringstream in(zqtest::readFile(dir.file("shots/" + shot + ".txt")));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    zqtest::TempDir dir;
    std::string map;
};

TEST_P(Symbols, NameTheCodePanesLinesAndTheStop) {
    auto r = run({"snapshot debugger"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto screen = rows("debugger");
    ASSERT_EQ(screen.size(), 25u);
    // The pane's rows 2 and 3: CS:EIP (0047:00000042, linear 00110042) and the line after it.
    EXPECT_EQ(screen[2].substr(0, 50), "  00000042 report+0x2        int3                 ");
    EXPECT_EQ(screen[3].substr(0, 50), "  00000043 report+0x3        mov eax, [ebp-0x08]  ");
    EXPECT_NE(screen[22].find("Stopped: EP_BKPT at report+0x2 (snapshot: nothing runs)"),
              std::string::npos)
        << screen[22];
}

TEST_P(Symbols, PrintSymAnswersForNamesAndAddresses) {
    auto r = run({"print sym report", "print sym 0x110042", "print sym cs:eip+2", "print sym 'add'",
                  "print sym _main", "print sym COUNTER_DATA"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string head = "ADDRESS  KIND  SIZE     SYMBOL FILE\n";
    EXPECT_EQ(r.out, head + "00110040 code  -        report " + map + "\n" + head +
                         "00110042 code  -        report+0x2 " + map + "\n" + head +
                         "00110044 code  -        report+0x4 " + map + "\n" + head +
                         "00110060 code  -        add " + map + "\n" + head +
                         // The target file's own variable.
                         "00000000 value -        _main <sample>\n" + head +
                         "00120040 data  -        counter_data " + map + "\n");
}

TEST_P(Symbols, ANameThatReadsAsANumberIsTheNumber) {
    // add is 0xADD, below every symbol; 'add' is the symbol.
    auto r = run({"print sym add"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "-c:1: print sym: 'add': no symbol names 00000ADD\n");
    r = run({"dump 'add' 2", "dump report 2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("00110060 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("00110040 "), std::string::npos) << r.out;
}

TEST_P(Symbols, PrintSymRefusesWhatNamesNothing) {
    auto r = run({"print sym nosuch"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "-c:1: print sym: 'nosuch': no symbol has that name\n");
    r = run({"print sym 0x100000"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "-c:1: print sym: '0x100000': no symbol names 00100000\n");
}

// The plug-in's Ctrl-G asks the debugger's evaluator, which knows the files' symbols: in the
// flat segment 001F an offset is the linear address.
TEST_P(Symbols, CtrlGInTheDumpWindowGoesToASymbol) {
    auto r = run({"key Ctrl-Enter Ctrl-S", "type \"1F\"", "key Enter Enter Ctrl-G",
                  "type \"counter_data+8\"", "key Enter", "snapshot dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto screen = rows("dump");
    ASSERT_GT(screen.size(), 15u);
    // The 16-bit build's offsets are 16-bit: it takes the value's low word.
    std::string offset = GetParam() == 16 ? "║:0048 " : "║:00120048 00 00";
    EXPECT_NE(screen[14].find(offset), std::string::npos) << screen[14];
}

TEST_P(Symbols, ABadSymbolFileEndsZqhostInOneLine) {
    std::string bad = dir.write("bad.map", "00110000 T app_start\nnot a symbol line at all\n");
    auto r = run({"print regs"}, {"--symbols", bad});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, bad + ":2: 'not' is not a hexadecimal address\n");
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Builds, Symbols, ::testing::Values(32, 16));

}  // namespace
