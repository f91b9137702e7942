// zqhost --gdb on the guest laid out as an operating system's process (tests/pc/osguest.asm),
// both plug-ins: an LDT of all 8192 entries with the top two in use, Linux's flat GDT
// selectors, memory mapped from 0xFF000000 up. The debugger's own entries lie beside the
// guest's, every dump shows the guest's bytes or blanks, and the screen says where the stop is.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scenarios/snapshot_fixture.h"
#include "tests/support/cases.h"
#include "tests/support/process.h"
#include "tests/support/qemu_guest.h"
#include "tests/support/temp_dir.h"

namespace {

class OsPcRun : public zqtest::SnapshotFiles {
  protected:
    void SetUp() override {
        if (!zqtest::QemuGuest::available()) GTEST_SKIP() << zqtest::QemuGuest::why();
        pc = std::make_unique<zqtest::QemuGuest>(ZQ_PC_OSGUEST);
        ASSERT_TRUE(pc->ready());
        std::filesystem::create_directories(dir.file("shots"));
    }
    zqtest::ProcessResult run(const std::string& script) {
        std::string path = dir.write("s.zq", script);
        return zqtest::runProcess({ZQ_HOST_BINARY, "--build", build(), "--gdb", pc->address(),
                                   "--script", path, "--snapshots", dir.file("shots")},
                                  {{"ZQUSER", zqtest::kUnset},
                                   {"ZQUSEROPT", zqtest::kUnset},
                                   {"ZQUSERLOG", dir.file("trace.log")}});
    }
    virtual int buildNumber() const = 0;
    std::string build() const { return std::to_string(buildNumber()); }
    bool b16() const { return buildNumber() == 16; }
    // The debugger's screen line that lists its own selectors.
    std::string ownLine(const std::string& name) {
        for (int y = 1; y <= 25; ++y) {
            std::string r = row(name, y);
            if (r.find("Own selectors:") != std::string::npos) return r;
        }
        ADD_FAILURE() << "no own selectors on the screen\n" << shot(name);
        return "";
    }
    // The script that opens the dump of `selector` at `offset`.
    static std::string dumpAt(const std::string& selector, const std::string& offset) {
        return "key Ctrl-Enter Ctrl-S\ntype \"" + selector + "\"\nkey Enter Enter Ctrl-G\ntype \"" +
               offset + "\"\nkey Enter\n";
    }

    std::unique_ptr<zqtest::QemuGuest> pc;
};

class OsPc : public OsPcRun, public ::testing::WithParamInterface<int> {
  protected:
    int buildNumber() const override { return GetParam(); }
};

TEST_P(OsPc, TheScreenSaysWhereTheStopIsAndWhichSelectorsAreTheDebuggers) {
    auto r = run("snapshot screen\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string screen = shot("screen");
    for (const char* text : {"32-bit protected mode, paging", "CPL 3  CR0 80000011  CR3 00200000",
                             "LDTR 0018 00400000 0000FFFF  TR 0020", " 00FF  IDTR ",
                             "Stopped: at attach, where the gdb stub holds the guest", "CS 0073"})
        EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
    // The spin loop the guest runs at CPL 3 is where the stop is.
    EXPECT_EQ(screen.find("no LDT"), std::string::npos) << screen;
    std::string own = ownLine("screen");
    EXPECT_NE(own.find("FFEF"), std::string::npos) << own;
    // None of the guest's entries in use is the debugger's, and none of them is hidden.
    for (const char* guests : {"FFFF", "FFF7", "000F", "0017", "!"})
        EXPECT_EQ(own.find(guests), std::string::npos) << guests << "\n" << own;
}

TEST_P(OsPc, EveryRowOfTheFullLdtIsTheGuestsOrListedAsTheDebuggers) {
    auto r =
        run("snapshot screen\nkey Ctrl-Enter F5 Ctrl-S\ntype \"FFD7\"\nkey Enter\n"
            "snapshot top\nkey Ctrl-S\ntype \"0007\"\nkey Enter\nsnapshot bottom\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string top = shot("top"), bottom = shot("bottom"), own = ownLine("screen");
    for (std::string row : {"FFF7:[01001000](00000FFF)<F3>", "FFFF:[01002000](00000FFF)<F3>"})
        EXPECT_NE(top.find(row), std::string::npos) << row << "\n" << top;
    for (std::string row : {"000F:[01000000](00000FFF)<F3>", "0017:[01003000](00000FFF)<F7>",
                            "001F:<Invalid Selector>", "0007:<Invalid Selector>"})
        EXPECT_NE(bottom.find(row), std::string::npos) << row << "\n" << bottom;
    // The rows below the guest's two at the top are the debugger's own, said on its screen.
    for (const char* selector : {"FFD7", "FFDF", "FFE7", "FFEF"}) {
        EXPECT_NE(top.find(std::string(selector) + ":["), std::string::npos) << selector;
        EXPECT_NE(own.find(selector), std::string::npos) << selector << "\n" << own;
    }
}

// The guest's rows of `print ldt` (OWN "-"), without the debugger's own.
std::vector<std::string> guestRows(const std::string& printed) {
    std::vector<std::string> rows;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.size() >= 9 && w[0] != "SEL" && w[8] == "-") rows.push_back(line);
    }
    return rows;
}

// A stop saved from the guest whose LDT is full opens again offline: the debugger's own entries
// take entries the file leaves free, and the guest's entries (8190 and 8191 among them) are the
// same rows as live.
TEST_P(OsPc, AStopSavedWithAFullLdtOpensAgain) {
    std::string saved = dir.file("full.toml");
    auto live = run("save-target " + saved + "\nprint ldt\n");
    ASSERT_EQ(live.status, 0) << live.err;
    auto again = zqtest::runProcess(
        {ZQ_HOST_BINARY, "--build", build(), "--target", saved, "-c", "print ldt"},
        {{"ZQUSER", zqtest::kUnset}, {"ZQUSEROPT", zqtest::kUnset}, {"ZQUSERLOG", zqtest::kUnset}});
    ASSERT_EQ(again.status, 0) << again.err;
    auto rows = guestRows(live.out);
    EXPECT_EQ(guestRows(again.out), rows) << again.out;
    auto top = std::find_if(rows.begin(), rows.end(),
                            [](const std::string& r) { return r.rfind("FFFF ", 0) == 0; });
    EXPECT_NE(top, rows.end()) << live.out;
}

// A dump through a selector at an offset: the text that must show, or the text that must not
// (the line at the offset then shows no byte at all).
struct DumpRow {
    const char* name;
    const char* selector;
    const char* offset;
    const char* shows;     // null: the line at the offset is blank
    const char* notShown;  // bytes that are not the segment's
};

const DumpRow kDumps[] = {
    {"TopEntryFFFF", "FFFF", "0", "ZQLDTFFF", nullptr},
    {"EntryFFF7", "FFF7", "0", "ZQLDTFF7", nullptr},
    {"Entry000F", "000F", "0", "ZQLDT001", nullptr},
    // Offsets up to the limit of an expand-down segment lie outside it.
    {"ExpandDownBelowItsLimit", "0017", "0", nullptr, "OUTSIDE!"},
    {"ThreadBlock0033", "0033", "0", "ZQTHREAD", nullptr},
    {"Flat007BLow", "007B", "9000", "ZQFLAT16", nullptr},
};

// Offsets past 16 bits: the 32-bit build's alone.
const DumpRow kDumps32[] = {
    {"Flat007BAtFF000000", "007B", "FF000000", "ZQHIGHMK", nullptr},
    // Where the guest maps nothing the debugger's own memory must not show through.
    // (0xFF001000 lies in the debugger's own data segment.)
    {"Flat007BUnmappedHigh", "007B", "FF001000", nullptr, nullptr},
};

class OsPcDump : public OsPcRun, public zqtest::BuildTable<DumpRow> {
  protected:
    int buildNumber() const override { return buildParam(); }
};

TEST_P(OsPcDump, ShowsTheGuestsBytesOrBlanks) {
    const DumpRow& d = rowParam();
    auto r = run(dumpAt(d.selector, d.offset) + "snapshot dump\nkey Esc Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string dump = shot("dump");
    uint32_t offset = static_cast<uint32_t>(std::stoul(d.offset, nullptr, 16));
    char label[16];
    std::snprintf(label, sizeof label, b16() ? ":%04X " : ":%08X ", offset);
    size_t at = dump.find(label);
    ASSERT_NE(at, std::string::npos) << label << "\n" << dump;
    std::string bytes = dump.substr(at + std::string(label).size(), 24);
    if (d.shows) {
        EXPECT_NE(dump.find(d.shows), std::string::npos) << dump;
    } else {
        EXPECT_EQ(bytes, std::string(24, ' ')) << dump;
    }
    if (d.notShown) {
        EXPECT_EQ(dump.find(d.notShown), std::string::npos) << dump;
    }
}

INSTANTIATE_TEST_SUITE_P(Dumps, OsPcDump,
                         ::testing::Combine(::testing::Values(32, 16), ::testing::ValuesIn(kDumps)),
                         zqtest::BuildRowName{});
INSTANTIATE_TEST_SUITE_P(Dumps32, OsPcDump,
                         ::testing::Combine(::testing::Values(32), ::testing::ValuesIn(kDumps32)),
                         zqtest::BuildRowName{});

TEST_P(OsPc, SearchesReportTheMarkersTrueOffsets) {
    struct Search {
        const char* selector;
        const char* from;
        const char* pattern;
        const char* found;  // the dump's first line afterwards
    };
    std::vector<Search> searches = {{"FFFF", "0", "'LDTFFF'", b16() ? ":0002 " : ":00000002 "}};
    if (b16()) {
        searches.push_back({"007B", "8000", "'ZQFLAT16'", ":9000 5A 51 46 4C"});
    } else {
        searches.push_back({"007B", "011FF000", "'ZQFLAT7B'", ":01200000 5A 51 46 4C"});
    }
    for (const auto& s : searches) {
        SCOPED_TRACE(s.pattern);
        auto r = run(dumpAt(s.selector, s.from) + "key Ctrl-N\ntype \"" + s.pattern +
                     "\"\nkey Enter\nsnapshot found\nkey Esc Esc\n");
        ASSERT_EQ(r.status, 0) << r.err;
        std::string found = shot("found");
        EXPECT_NE(found.find(s.found), std::string::npos) << found;
    }
}

TEST_P(OsPc, TheFlatGdtSelectorAgreesWithTheGuestInListAndDetail) {
    auto r =
        run("key Ctrl-Enter Ctrl-S\ntype \"7B\"\nkey Enter\nsnapshot list\nkey Ctrl-D\n"
            "snapshot detail\nkey Esc Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string limit = b16() ? "0000FFFF" : "FFFFFFFF";
    EXPECT_NE(shot("list").find("007B:[00000000](" + limit + ")<F3>"), std::string::npos)
        << shot("list");
    EXPECT_NE(shot("detail").find("007B Base:[00000000] Limit:(" + limit + ")"), std::string::npos)
        << shot("detail");
}

// After a step the guest's tables are read again and the debugger's entries chosen again; the
// guest is still in its ring-3 loop.
TEST_P(OsPc, AfterAStepTheGuestsEntriesAreStillItsOwn) {
    auto r = run("key F8\nsnapshot after\n" + dumpAt("FFF7", "0") + "snapshot dump\nkey Esc Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(shot("after").find("Stopped: EP_TRACE"), std::string::npos) << shot("after");
    EXPECT_NE(shot("after").find("CPL 3"), std::string::npos) << shot("after");
    std::string own = ownLine("after");
    EXPECT_EQ(own.find("FFF7"), std::string::npos) << own;
    EXPECT_NE(shot("dump").find("ZQLDTFF7"), std::string::npos) << shot("dump");
}

INSTANTIATE_TEST_SUITE_P(Builds, OsPc, ::testing::Values(32, 16),
                         ::testing::PrintToStringParamName());

}  // namespace
