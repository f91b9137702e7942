// The Selector Window and the detail view through zqhost, both plug-ins: the screens as
// snapshots, typed-ahead and pending keys, and the allocation lines of the window.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "tests/scenarios/snapshot_fixture.h"
#include "tests/support/cases.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// zqhost over the selector target, for the build the test gives.
class SelectorsRun : public zqtest::SnapshotFiles {
  protected:
    // Left to the derived fixtures because each takes the build from a different parameter: a
    // plain int for Selectors, the build half of a build-and-row pair for SampleRows. Everything
    // here reaches the build through this call, so the helpers work for both.
    virtual int buildNumber() const = 0;
    // Writes the script to s.zq in the test's own folder and runs zqhost on the selector target.
    // The snapshots land in shots, where shot(), row() and inside() look for them, and the trace
    // in trace.log, where log() reads it.
    zqtest::ProcessResult run(const std::string& script, const std::string& options = "") {
        std::string path = dir.write("s.zq", script);
        std::map<std::string, std::string> env{{"ZQUSER", zqtest::kUnset},
                                               {"ZQUSERLOG", dir.file("trace.log")}};
        // Options are passed through ZQUSEROPT; a test that gives none passes kUnset instead of an
        // empty value.
        env["ZQUSEROPT"] = options.empty() ? zqtest::kUnset : options;
        return zqtest::runProcess(
            {ZQ_HOST_BINARY, "--build", build(), "--target", data("selector.target.toml"),
             "--script", path, "--snapshots", dir.file("shots")},
            env);
    }
    std::string build() const { return std::to_string(buildNumber()); }
    static std::string data(const std::string& name) {
        return std::string(ZQ_TEST_DATA) + "/scenarios/" + name;
    }
    // Has something to read only after run(): runSample() passes kUnset for ZQUSERLOG, so it names
    // no trace file.
    std::string log() { return zqtest::readFile(dir.file("trace.log")); }
    // The built-in sample: zqhost without a target.
    zqtest::ProcessResult runSample(const std::string& script) {
        std::string path = dir.write("s.zq", script);
        return zqtest::runProcess({ZQ_HOST_BINARY, "--build", build(), "--script", path,
                                   "--snapshots", dir.file("shots")},
                                  {{"ZQUSER", zqtest::kUnset}, {"ZQUSERLOG", zqtest::kUnset}});
    }
};

class Selectors : public SelectorsRun, public ::testing::WithParamInterface<int> {
  protected:
    int buildNumber() const override { return GetParam(); }
};

TEST_P(Selectors, ZoomedListOfEveryKindOfDescriptor) {
    auto r = run("key Ctrl-Enter F5\nsnapshot zoom\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(shot("zoom"), zqtest::readFile(data("golden/selector_zoom." + build() + ".txt")));
    // The builds differ in the rows' text, never in their colours: one attribute file.
    EXPECT_EQ(shot("zoom", "attr"), zqtest::readFile(data("golden/selector_zoom.attr")));
}

TEST_P(Selectors, DetailViewOverTheListAndBothCloseLeavingTheScreenAsItWas) {
    // The zoomed list starts at selector 0007 and moves 8 per row, so 17 Downs reach 7 + 17 * 8 =
    // 143 = 0x8F.
    std::string down17;
    for (int i = 0; i < 17; ++i) down17 += " Down";
    auto r =
        run("snapshot before\n"
            "key Ctrl-Enter F5" +
            down17 +
            "\n"  // the highlight on 0x008F
            "key Ctrl-D\n"
            "snapshot view\n"
            "key F1\n"
            "snapshot help\n"
            "key Esc\n"
            "snapshot back\n"
            "key Esc Down Ctrl-Enter\n"  // execute-only code: it fails VERR
            "snapshot invalid\n"
            "key Esc Esc\n"
            "snapshot after\n");
    // Status 0 is asserted before the snapshots are read, so a failed run stops here with zqhost's
    // own error text rather than with mismatches in files it may not have written.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(row("view", 9).find(
                  "008F Base:[00120000] Limit:(0000FFFF) Rights:<F3> Data R/W Up Acc Pres  "),
              std::string::npos)
        << shot("view");
    // Only the 16-bit build names the owning module; the 32-bit one shows <Unknown> for the same
    // selector.
    std::string owner = GetParam() == 16 ? "#1:C:\\APP.EXE " : "<Unknown> ";
    EXPECT_NE(row("view", 10).find(owner), std::string::npos) << shot("view");
    EXPECT_NE(shot("help").find("This is a list of the attributes of the current selector."),
              std::string::npos);
    // Compares two truth values, so the module sentence must be present in the 16-bit build's help
    // and absent from the 32-bit build's.
    EXPECT_EQ(shot("help").find("module information is also listed") != std::string::npos,
              GetParam() == 16);
    EXPECT_EQ(shot("back"), shot("view")) << "the help window put back what it covered";
    // One Down from 008F gives 0097. Its base, limit and rights are all shown as zero, and the
    // line below says <Invalid> in place of an owner.
    EXPECT_NE(row("invalid", 9).find("0097 Base:[00000000] Limit:(00000000) Rights:<00>  "),
              std::string::npos)
        << shot("invalid");
    EXPECT_NE(row("invalid", 10).find("<Invalid> "), std::string::npos) << shot("invalid");
    EXPECT_EQ(shot("after"), shot("before"));
    // The text snapshot holds characters only; a cell put back in the wrong colour would show up
    // just here.
    EXPECT_EQ(shot("after", "attr"), shot("before", "attr"));
}

// The built-in sample's program from the first row of the zoomed list, each with its owner.
struct SampleRow {
    // Has to be 7 plus a multiple of 8, since the test derives the screen row from it by division.
    uint16_t selector;
    // Matched as the beginning of the client row, so whatever follows the rights byte is left to
    // the owner check.
    const char* shown;
    const char* owner;  // 16-bit build
};

class SampleRows : public SelectorsRun, public zqtest::BuildTable<SampleRow> {
  protected:
    int buildNumber() const override { return buildParam(); }
};

TEST_P(SampleRows, TheBuiltInSampleShowsItsProgramFromTheFirstRowWithEveryOwnerRight) {
    auto r = runSample("key Ctrl-Enter F5\nsnapshot zoom\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const SampleRow& want = rowParam();
    // Client rows start at screen row 2 with selector 0007. For 0x47 that gives 2 + (71 - 7) / 8 =
    // row 10.
    std::string text = inside("zoom", 2 + (want.selector - 7) / 8);
    SCOPED_TRACE(text);
    // rfind with position 0 can match only at the start of the text, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind(want.shown, 0), 0u);
    if (buildNumber() == 16) {
        EXPECT_NE(text.find(want.owner), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Selectors, SampleRows,
    ::testing::Combine(
        ::testing::Values(32, 16),
        ::testing::Values(
            SampleRow{0x0F, "000F:[0001E100](000000FF)<F3>", "<Unknown>"},
            SampleRow{0x17, "0017:[0001E000](000000FF)<F3>", "<Unknown>"},
            SampleRow{0x47, "0047:[00110000](00001FFF)<FB>", "#1:C:\\APPS\\APP.EXE"},
            SampleRow{0x4F, "004F:[00110000](00001FFF)<F3>", "#1:C:\\APPS\\APP.EXE"},
            SampleRow{0x57, "0057:[00120000](0000FFFF)<F3>", "#2:C:\\APPS\\APP.EXE"},
            SampleRow{0x5F, "005F:<Invalid Selector>", ""},
            SampleRow{0x67, "0067:[00130000](00000FFF)<F7>", "#3:C:\\APPS\\APP.EXE"},
            SampleRow{0x6F, "006F:[00190000](00000000)<F9>", "<Unknown>"},
            SampleRow{0x77, "0077:[00140000](000007FF)<FB>", "#1:C:\\APPS\\HELPER.DLL"},
            SampleRow{0x87, "0087:[00150000](00000FFF)<F3>", "#2:C:\\APPS\\HELPER.DLL"},
            SampleRow{0x97, "0097:[00160000](00000FFF)<73>", "#3:C:\\APPS\\HELPER.DLL"},
            SampleRow{0xA7, "00A7:[00170000](000003FF)<FB>", "#1:C:\\APPS\\DRIVERS\\VIDEO.DRV"})),
    [](const auto& test) {
        char name[16];
        std::snprintf(name, sizeof name, "build%d_sel%04X", std::get<0>(test.param),
                      unsigned{std::get<1>(test.param).selector});
        return std::string(name);
    });

TEST_P(Selectors, TheBuiltInSampleShowsTheOwnersFileInTheDetailView) {
    // Eight Downs from 0007 reach 7 + 8 * 8 = 71 = 0x47, the first segment of APP.EXE.
    auto r = runSample(
        "key Ctrl-Enter F5\n"
        "key Down Down Down Down Down Down Down Down Ctrl-D\n"
        "snapshot app\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // In the 32-bit build the test asks only that the detail view opens and the script ends with
    // status 0.
    if (GetParam() == 16) {
        // The module's file on the sample's drive C: its size, date and time.
        EXPECT_NE(shot("app").find("#1:C:\\APPS\\APP.EXE"), std::string::npos) << shot("app");
        EXPECT_NE(shot("app").find(" bytes) "), std::string::npos) << shot("app");
    }
}

TEST_P(Selectors, ABurstMovesTheListOnceAndAPendingKeyDuringARepaintIsDropped) {
    auto r =
        run("key Ctrl-Enter\n"
            "burst Down Down Down\n"
            "snapshot burst\n"
            "key Down\n"
            "pending Esc\n"  // pressed while the list repaints: the drain drops it
            "snapshot pending\n"
            "key Esc\n"
            "key F8\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The list went from 0007 to 000F, one row for three Downs; had each key counted, the row
    // would show 001F.
    EXPECT_NE(row("burst", 13).find("000F:"), std::string::npos) << shot("burst");
    // The single Down moved on to 0017. An Esc that survived the repaint would have closed the
    // window, and its row would be gone from the snapshot.
    EXPECT_NE(row("pending", 13).find("0017:"), std::string::npos) << shot("pending");
    // The window was still open for the last Esc, and F8 went to the debugger afterwards.
    std::string trace = log();
    // Only a closed window lets F8 through, so this line also shows that the last Esc was taken by
    // the window.
    EXPECT_NE(trace.find("UserAPIKeyPressed:   4200"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Mode: EP_TRACE"), std::string::npos) << trace;
}

TEST_P(Selectors, AllocationLinesOfTheWindowFollowTheInvokeLine) {
    auto r = run("key Ctrl-Enter Esc\n", "-m");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string trace = log();
    // The leading newline pins the match to the start of a trace line. No line break stands
    // between (Invoke) and Malloc, so the window's first allocation must follow on the same line.
    const std::string invoke = "\nUserAPIKeyPressed:   1C0A (Invoke)Malloc: size:";
    auto at = trace.find(invoke);
    ASSERT_NE(at, std::string::npos) << trace;
    // The window object, its title (" Selector Window " and a terminator) and the cells under
    // (2, 12)-(80, 15): 79 x 4 x 2 + 2 bytes.
    auto title = trace.find("Malloc: size:0012  ptr:", at);
    // Columns 2 to 80 and rows 12 to 15 make 79 * 4 * 2 = 632 bytes, and 2 more give 634 = 0x27A.
    // The title's 17 characters and terminator make 18 = 0x12. Moving the window or renaming it
    // changes these sizes.
    auto save = trace.find("Malloc: size:027A  ptr:", at);
    ASSERT_NE(title, std::string::npos) << trace;
    ASSERT_NE(save, std::string::npos) << trace;
    EXPECT_LT(title, save);
    // Takes the text after the next ptr: from the given position, up to a blank or carriage
    // return. The Free lines are then found by that text.
    auto pointerOf = [&](size_t line) {
        size_t p = trace.find("ptr:", line) + 4;
        return trace.substr(p, trace.find_first_of(" \r", p) - p);
    };
    // The search starts at the invoke line, so the first ptr: it meets belongs to the allocation
    // written on that line, the window object.
    std::string object = pointerOf(at + 1);
    // Released in reverse: the save buffer, the title, the window.
    auto freeSave = trace.find("Free:              ptr:" + pointerOf(save));
    auto freeTitle = trace.find("Free:              ptr:" + pointerOf(title));
    auto freeObject = trace.find("Free:              ptr:" + object);
    ASSERT_NE(freeSave, std::string::npos) << trace;
    ASSERT_NE(freeTitle, std::string::npos) << trace;
    ASSERT_NE(freeObject, std::string::npos) << trace;
    // The Free lines are searched from the start of the trace, so an earlier release of the same
    // address would be found first and fail here.
    EXPECT_LT(save, freeSave);
    EXPECT_LT(freeSave, freeTitle);
    EXPECT_LT(freeTitle, freeObject);
}

TEST_P(Selectors, MachineLogShowsTheDpmiCallsOfEveryRow) {
    // Builds its own command line because run() has no way to pass --machine-log. No snapshots are
    // taken, so no folder is given for them.
    std::string path = dir.write("s.zq", "key Ctrl-Enter F5 Esc\n");
    std::string machineLog = dir.file("machine.log");
    auto r = zqtest::runProcess({ZQ_HOST_BINARY, "--build", build(), "--target",
                                 data("selector.target.toml"), "--script", path, "--machine-log",
                                 machineLog});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = zqtest::readFile(machineLog);
    // A selector the client does not own, and one of the debuggee's.
    EXPECT_NE(text.find("int31 AX=0006 BX=0007 CX=0000 DX=0000 -> CF=1 AX=8022 BX=0007 CX=0000 "
                        "DX=0000\n"),
              std::string::npos)
        << text;
    // DPMI function 0006h returns a segment's base in CX:DX. Here 0012:0000 is 00120000, the base
    // the detail view shows for 008F. The failing call above sets the carry flag and returns error
    // 8022h, invalid selector.
    EXPECT_NE(text.find("int31 AX=0006 BX=008F CX=0000 DX=0000 -> CF=0 AX=0006 BX=008F CX=0012 "
                        "DX=0000\n"),
              std::string::npos)
        << text;
    // Looks at the keyboard that found nothing are left out.
    std::istringstream lines(text);
    int looks = 0;
    for (std::string line; std::getline(lines, line);) {
        // Interrupt 16h function 01h looks for a key without taking it, and a clear zero flag
        // means one is waiting. Other lines of the log are passed over.
        if (line.rfind("int16 AX=0100", 0) != 0) continue;
        ++looks;
        EXPECT_NE(line.find("ZF=0"), std::string::npos) << line;
    }
    // Pins the number of successful looks as well, since the loop alone would pass on a log that
    // has none.
    EXPECT_EQ(looks, 2) << "one look found F5, one found Esc";
    // The read returns the scan code 01 in the high byte and the character 1B in the low byte,
    // which is Esc.
    EXPECT_NE(text.find("int16 AX=0000 -> AX=011B"), std::string::npos) << "the Esc read";
}

INSTANTIATE_TEST_SUITE_P(Builds, Selectors, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

}  // namespace
