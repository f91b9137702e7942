// The code pane and `disasm` through zqhost, both plug-ins: long instructions shown whole or
// cut with a mark on the screen and printed whole by the command, the command's columns, where
// it stops, its failures, and its example in the scripts guide and the manual.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scenarios/inspect_rows.h"
#include "tests/scenarios/snapshot_fixture.h"
#include "tests/support/cases.h"
#include "tests/support/long_encodings.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using zqtest::linesOf;

zqtest::ProcessResult runZqhost(zqtest::TempDir& dir, int build, const std::string& script,
                                std::vector<std::string> extra = {}) {
    std::string path = dir.write("s.zq", script);
    std::vector<std::string> argv{ZQ_HOST_BINARY, "--build",     std::to_string(build), "--script",
                                  path,           "--snapshots", dir.file("shots")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return zqtest::runProcess(
        argv,
        {{"ZQUSER", zqtest::kUnset}, {"ZQUSERLOG", zqtest::kUnset}, {"ZQUSEROPT", zqtest::kUnset}});
}

std::string hex2(uint8_t byte) {
    static const char* digits = "0123456789ABCDEF";
    return {digits[byte >> 4], digits[byte & 15]};
}

std::string hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::string trimmed(std::string text) {
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

class Disasm : public zqtest::SnapshotScenario {
  protected:
    zqtest::ProcessResult run(const std::string& script, std::vector<std::string> extra = {}) {
        return runZqhost(dir, GetParam(), script, std::move(extra));
    }
    // A target stopped at 008F:00001000 in 32-bit code at linear 00201000, the long encodings
    // one after another from there.
    std::string longTarget() {
        std::string bytes;
        for (const auto& row : zqtest::longEncodings())
            for (uint8_t b : row.bytes) bytes += hex2(b) + " ";
        return dir.write("long.toml",
                         "[registers]\ncs = 0x8F\neip = 0x1000\n\n[[descriptor]]\n"
                         "selector = 0x8F\nbase = 0x200000\nlimit = 0xFFFF\naccess = 0xFB\n"
                         "big = true\n\n[[memory]]\naddress = 0x201000\nbytes = \"" +
                             bytes + "\"\n");
    }
};

// The pane's twelve rows and `disasm`'s twelve lines, through the selector and at the linear
// address, against each instruction's whole text.
TEST_P(Disasm, LongInstructionsAreWholeInDisasmAndWholeOrMarkedInThePane) {
    auto r =
        run("snapshot pane\ndisasm 8F:1000 12\ndisasm 201000 12\n", {"--target", longTarget()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto& rows = zqtest::longEncodings();
    auto lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 2 * (rows.size() + 1)) << r.out;
    EXPECT_EQ(lines[0], "ADDRESS       LINEAR   BYTES                    INSTRUCTION");
    EXPECT_EQ(lines[rows.size() + 1], "ADDRESS  BYTES                    INSTRUCTION");
    uint32_t offset = 0x1000;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        std::string address = hex8(offset), linear = hex8(0x200000 + offset), bytes;
        for (uint8_t b : rows[i].bytes) bytes += hex2(b);
        bytes.resize(24, ' ');
        EXPECT_EQ(lines[1 + i],
                  "008F:" + address + " " + linear + " " + bytes + " " + rows[i].text);
        EXPECT_EQ(lines[rows.size() + 2 + i], linear + " " + bytes + " " + rows[i].text);
        // The pane: the offset from column 2, the bytes from 11, the text from 20 to 58.
        std::string pane = row("pane", 3 + static_cast<int>(i)).substr(0, 59);
        EXPECT_EQ(pane.substr(2, 8), address) << shot("pane");
        EXPECT_EQ(trimmed(pane.substr(11, 8)), zqtest::paneBytes(rows[i].bytes)) << shot("pane");
        EXPECT_EQ(trimmed(pane.substr(20)), zqtest::paneText(rows[i].text)) << shot("pane");
        offset += static_cast<uint32_t>(rows[i].bytes.size());
    }
}

// The sample's code: 16-bit code in its segment's width, a stop at the limit, and the count's
// default.
TEST_P(Disasm, TheSegmentGivesTheWidthAndTheLimitEndsTheLines) {
    auto r = run("disasm A7:0 2\ndisasm 47:1FFE 5\ndisasm 47:32\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 3u + 3u + 11u) << r.out;
    EXPECT_EQ(lines[0], "ADDRESS   LINEAR   BYTES  INSTRUCTION");
    EXPECT_EQ(lines[1], "00A7:0000 00170000 B80300 mov ax, 0x03");
    EXPECT_EQ(lines[2], "00A7:0003 00170003 CD10   int 0x10");
    // The limit is 1FFF: the line after the last instruction says so, and nothing follows.
    EXPECT_EQ(lines[4], "0047:00001FFE 00111FFE 0000  add [eax], al");
    EXPECT_EQ(lines[5], "0047:00002000 00112000 ??    (cannot be read)");
    // Ten by default: the sample's sixteen NOPs from 32 on.
    EXPECT_EQ(lines[6], "ADDRESS       LINEAR   BYTES INSTRUCTION");
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(lines[7 + static_cast<size_t>(i)].substr(23), "90    nop");
    EXPECT_EQ(lines[16].substr(0, 13), "0047:0000003B");
}

// An instruction that the end of the debuggee's memory cuts short: its readable bytes, said,
// and nothing after it.
TEST_P(Disasm, AnInstructionThatRunsIntoUnreadableBytesEndsTheLines) {
    std::string target =
        dir.write("cut.toml",
                  "[registers]\ncs = 0x8F\neip = 0x0FFD\n\n[[descriptor]]\nselector = 0x8F\n"
                  "base = 0x200000\nlimit = 0xFFFF\naccess = 0xFB\nbig = true\n\n[[memory]]\n"
                  "address = 0x200FFD\nbytes = \"90 C7 05\"\n");
    auto r = run("disasm 8F:FFD\n", {"--target", target});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "ADDRESS       LINEAR   BYTES INSTRUCTION\n"
              "008F:00000FFD 00200FFD 90    nop\n"
              "008F:00000FFE 00200FFE C705  (runs into unreadable bytes)\n");
}

// Each failure: one line, SCRIPT:LINE: what is wrong, and nothing on standard output.
struct FailureRow {
    const char* name;
    const char* script;
    int status;
    const char* message;
};

class DisasmFailure : public ::testing::Test, public zqtest::BuildTable<FailureRow> {
  protected:
    zqtest::TempDir dir;
};

TEST_P(DisasmFailure, EndsTheScriptWithItsStatusAndOneLine) {
    const FailureRow& row = rowParam();
    auto r = runZqhost(dir, buildParam(), row.script);
    EXPECT_EQ(r.status, row.status) << r.err;
    auto lines = linesOf(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0], dir.file("s.zq") + ":" + row.message);
    EXPECT_EQ(r.out, "");
}

const FailureRow kFailures[] = {
    {"NoMemoryThere", "disasm 200000\n", 5, "1: disasm: nothing at 00200000 can be read"},
    {"FirstByteAtTheLimit", "disasm 47:2000\n", 5,
     "1: disasm: nothing at 47:2000 (00112000) can be read"},
    {"NoSegment", "disasm 1007:0\n", 5,
     "1: disasm: '1007:0': 1007 is not a selector of the debuggee"},
    {"NotAnExpression", "disasm 47:zz\n", 5, "1: disasm: 'zz': unknown name in the expression"},
    {"CountZero", "disasm 47:0 0\n", 2, "1: '0' is out of range (a count of 1 to 1000)"},
    {"CountPastTheMost", "disasm 47:0 1001\n", 2,
     "1: '1001' is out of range (a count of 1 to 1000)"},
    {"NoAddress", "disasm\n", 2, "1: usage: disasm ADDR [COUNT]"},
    {"WhileThePluginHoldsTheScreen", "key Ctrl-Enter\ndisasm 47:0\n", 2,
     "2: disasm: the debugger cannot read the debuggee while the plug-in holds the screen"},
};

INSTANTIATE_TEST_SUITE_P(Rows, DisasmFailure,
                         ::testing::Combine(::testing::Values(32, 16),
                                            ::testing::ValuesIn(kFailures)),
                         zqtest::BuildRowName{});

// The example in the scripts guide (doc/scripts.md) and in the manual's EXAMPLES: the command
// they show, run, prints what they show.
struct ExampleRow {
    const char* name;
    const char* file;
    const char* command;  // as the document writes it
    const char* end;      // where its output ends
};

class DisasmExample : public ::testing::TestWithParam<ExampleRow> {
  protected:
    zqtest::TempDir dir;
};

// The manual's roff escapes as the page shows them.
std::string unroffed(std::string text) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"\\-", "-"}, {"\\(aq", "'"}}) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
            text.replace(at, from.size(), to);
    }
    return text;
}

TEST_P(DisasmExample, PrintsWhatTheDocumentShows) {
    const ExampleRow& row = GetParam();
    std::string document = zqtest::readFile(std::string(ZQ_TEST_DATA "/../") + row.file);
    size_t at = document.find(row.command);
    ASSERT_NE(at, std::string::npos) << row.command;
    // The lines after the command up to the end's, each without the command's indentation.
    size_t indent = at - (document.rfind('\n', at) + 1);
    at = document.find('\n', at) + 1;
    std::string shown;
    for (const auto& line : linesOf(document.substr(at, document.find(row.end, at) - at)))
        shown += unroffed(line.substr(std::min(indent, line.size()))) + "\n";
    while (shown.size() > 1 && shown.substr(shown.size() - 2) == "\n\n") shown.pop_back();
    ASSERT_NE(shown, "\n");
    auto r = zqtest::runProcess({ZQ_HOST_BINARY, "-c", "disasm 47:1B 5"},
                                {{"ZQUSER", zqtest::kUnset}, {"ZQUSEROPT", zqtest::kUnset}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, shown);
}

const ExampleRow kExamples[] = {
    {"ScriptsGuide", "doc/scripts.md", "$ zqhost -c 'disasm 47:1B 5'", "```"},
    {"Manual", "doc/zqhost.1", "zqhost \\-c \\(aqdisasm 47:1B 5\\(aq", ".EE"},
};

INSTANTIATE_TEST_SUITE_P(Rows, DisasmExample, ::testing::ValuesIn(kExamples), zqtest::RowName{});

INSTANTIATE_TEST_SUITE_P(Builds, Disasm, ::testing::Values(32, 16));

}  // namespace
