// zqhost's print and save-target commands on the test guest in qemu-system-i386, both
// plug-ins: print ldt against the Selector Window over the guest's table, and a stop saved as a
// target file that opens again offline with the same Selector Window, detail views and dumps,
// and with the same global table.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/scenarios/inspect_rows.h"
#include "tests/scenarios/snapshot_fixture.h"
#include "tests/support/process.h"
#include "tests/support/qemu_guest.h"
#include "tests/support/temp_dir.h"

namespace {

class LiveInspect : public zqtest::SnapshotScenario {
  protected:
    void SetUp() override {
        if (!zqtest::QemuGuest::available()) GTEST_SKIP() << zqtest::QemuGuest::why();
        pc = std::make_unique<zqtest::QemuGuest>();
        ASSERT_TRUE(pc->ready());
    }
    // The script with the debuggee from `source` (--gdb ADDRESS or --target FILE), its
    // snapshots into `shots`.
    zqtest::ProcessResult run(const std::string& script, std::vector<std::string> source,
                              const std::string& shots = "shots") {
        std::filesystem::create_directories(dir.file(shots));
        std::string path = dir.write("s.zq", script);
        std::vector<std::string> argv{ZQ_HOST_BINARY, "--build", std::to_string(GetParam())};
        argv.insert(argv.end(), source.begin(), source.end());
        argv.insert(argv.end(), {"--script", path, "--snapshots", dir.file(shots)});
        return zqtest::runProcess(argv, {{"ZQUSER", zqtest::kUnset},
                                         {"ZQUSERLOG", zqtest::kUnset},
                                         {"ZQUSEROPT", zqtest::kUnset}});
    }
    std::vector<std::string> live() { return {"--gdb", pc->address()}; }
    // The zoomed window's part of a snapshot: rows 1 to 24, columns 1 to 78.
    std::string window(const std::string& shots, const std::string& name) {
        auto rows = zqtest::linesOf(zqtest::readFile(dir.file(shots + "/" + name + ".txt")));
        std::string out;
        for (size_t y = 0; y < 24 && y < rows.size(); ++y)
            out += zqtest::leading(rows[y], 78) + "\n";
        return out;
    }

    std::unique_ptr<zqtest::QemuGuest> pc;
};

// Printed before the window opens and after it closes: the same rows as the window's, and the
// entries the OWN column marks are the screen's `Own selectors`.
TEST_P(LiveInspect, PrintLdtRowsAreTheSelectorWindowRows) {
    auto r =
        run("snapshot screen\nprint ldt\nprint gdt\n"
            "key Ctrl-Enter F5\nsnapshot low\nkey Ctrl-S\ntype \"B7\"\nkey Enter\nsnapshot mid\n"
            "key Ctrl-S\ntype \"FF57\"\nkey Enter\nsnapshot high\nkey Esc\nprint ldt\n",
            live());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> tables = zqtest::printedTables(r.out);
    ASSERT_EQ(tables.size(), 3u) << r.out;
    EXPECT_EQ(tables[2], tables[0]) << "the window changed the table";
    auto printed = zqtest::windowRowsOf(tables[0], GetParam() == 32);
    // The guest's table has entries of every kind, and the debugger's own are at the top.
    EXPECT_GE(printed.size(), 12u) << r.out;
    std::map<std::string, std::string> shown;
    for (const char* shot : {"low", "mid", "high"}) {
        for (int y = 2; y <= 23; ++y) {
            std::string text = inside(shot, y);
            text = text.substr(0, text.rfind("\u2551"));
            while (!text.empty() && text.back() == ' ') text.pop_back();
            ASSERT_GE(text.size(), 5u) << this->shot(shot);
            shown[text.substr(0, 4)] = text;
        }
    }
    zqtest::expectSameRows(shown, printed);
    std::set<std::string> own = zqtest::ownOf(tables[0]);
    for (const auto& s : zqtest::ownOf(tables[1])) own.insert(s);
    EXPECT_FALSE(own.empty()) << r.out;
    EXPECT_EQ(own, zqtest::ownOnScreen(shot("screen"))) << r.out << shot("screen");
}

TEST_P(LiveInspect, ASavedStopOpensAgainWithTheSameScreens) {
    // The list, detail views of a remapped data segment, an expand-down one and a call gate,
    // dumps of the remapped segment and of the 16 MiB one, and the printed table and bytes.
    const std::string looks =
        "key Ctrl-Enter F5\nsnapshot list\n"
        "key Ctrl-S\ntype \"F\"\nkey Enter Ctrl-D\nsnapshot viewF\nkey Esc\n"
        "key Ctrl-S\ntype \"17\"\nkey Enter Ctrl-D\nsnapshot view17\nkey Esc\n"
        "key Ctrl-S\ntype \"67\"\nkey Enter Ctrl-D\nsnapshot view67\nkey Esc\n"
        "key Ctrl-S\ntype \"F\"\nkey Enter Enter\nsnapshot dumpF\nkey PgDn\nsnapshot dumpF2\n"
        "key Esc\n"
        "key Ctrl-S\ntype \"3F\"\nkey Enter Enter\nsnapshot dump3F\nkey Esc Esc\n"
        "print ldt\ndump F:0 0x40\ndump 3F:FFF0 0x20\n";
    std::string saved = dir.file("stop/guest.toml");
    std::filesystem::create_directories(dir.file("stop"));
    auto first = run("save-target " + saved + "\n" + looks, live(), "live");
    ASSERT_EQ(first.status, 0) << first.err;
    // The guest is gone: the reopened stop needs nothing of it.
    pc->kill();
    auto again = run(looks, {"--target", saved}, "offline");
    ASSERT_EQ(again.status, 0) << again.err << zqtest::readFile(saved);
    EXPECT_EQ(again.out, first.out) << zqtest::readFile(saved);
    for (const char* shot : {"list", "viewF", "view17", "view67", "dumpF", "dumpF2", "dump3F"})
        EXPECT_EQ(window("offline", shot), window("live", shot)) << shot;
    // The memory files sit beside the target file.
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("stop/guest.mem")));
    // The stop opened again is titled by its file, not by the connection it was saved from.
    auto titled = run("snapshot title\n", {"--target", saved}, "title");
    ASSERT_EQ(titled.status, 0) << titled.err;
    std::string title = zqtest::linesOf(zqtest::readFile(dir.file("title/title.txt"))).at(0);
    EXPECT_NE(title.find("target: guest.toml "), std::string::npos) << title;
    EXPECT_EQ(title.find("gdb"), std::string::npos) << title;
}

TEST_P(LiveInspect, ASavedStopsGlobalTableOpensAgain) {
    // The printed table, and the Selector Window from global entry 1 on.
    const std::string looks =
        "print gdt\nkey Ctrl-Enter F5\nkey Ctrl-S\ntype \"B\"\nkey Enter\nsnapshot gdt\n"
        "key Esc Esc\n";
    std::string saved = dir.file("stop/guest.toml");
    std::filesystem::create_directories(dir.file("stop"));
    auto first = run("save-target " + saved + "\n" + looks, live(), "live");
    ASSERT_EQ(first.status, 0) << first.err;
    std::string text = zqtest::readFile(saved);
    pc->kill();
    auto again = run(looks, {"--target", saved}, "offline");
    ASSERT_EQ(again.status, 0) << again.err << text;
    EXPECT_EQ(again.out, first.out) << text;
    EXPECT_EQ(window("offline", "gdt"), window("live", "gdt")) << text;
    // Every entry the guest's table holds is a [[global_descriptor]] of the file. The guest's
    // tables leave the debugger room at the top of the local table, so that none of its
    // entries clashes with the debugger's own and none is left out.
    auto printed = zqtest::windowRowsOf(first.out, GetParam() == 32);
    ASSERT_FALSE(printed.empty()) << first.out;
    size_t tables = 0;
    for (size_t at = 0; (at = text.find("[[global_descriptor]]", at)) != std::string::npos; ++at)
        ++tables;
    EXPECT_EQ(tables, printed.size()) << text;
    for (const auto& [selector, row] : printed)
        EXPECT_NE(text.find("[[global_descriptor]]\nselector = 0x" + selector + "\n"),
                  std::string::npos)
            << selector << "\n"
            << text;
    EXPECT_EQ(text.find("global entry"), std::string::npos) << text;
}

// dump addresses the guest as its processor does at the stop: the kernel's code and data
// selectors (privilege level 0, global) reach the done flag the guest wrote, as its linear
// address does; registers are expressions; 0xFF000000 and up is the guest's, where it maps
// nothing, never the debugger's own memory.
TEST_P(LiveInspect, DumpAddressesTheGuestAsItsProcessorDoes) {
    auto r =
        run("dump 8:2FF000 4\ndump \"ds:2FF000\" 4\ndump 2FF000 4\ndump eip 4\n"
            "dump cs:eip 4\n",
            live());
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = zqtest::linesOf(r.out);
    ASSERT_EQ(lines.size(), 10u) << r.out;
    // The 16-bit build writes offsets with four digits or as many as they need.
    const std::string offset = GetParam() == 32 ? "002FF000" : "2FF000";
    const std::string done = " 0D 60 0D 60";
    auto bytes = [](const std::string& line) { return line.substr(line.find(' ')); };
    EXPECT_EQ(lines[1].substr(0, 5 + offset.size() + done.size()), "0008:" + offset + done)
        << r.out;
    EXPECT_EQ(lines[3].substr(0, 5 + offset.size() + done.size()), "0010:" + offset + done)
        << r.out;
    EXPECT_EQ(lines[5].substr(0, 8 + done.size()), "002FF000" + done) << r.out;
    // EIP alone and CS:EIP are the same bytes (the guest's code segment is flat).
    EXPECT_EQ(bytes(lines[7]), bytes(lines[9])) << r.out;
    auto far = run("dump FF000000 0x10\n", live());
    EXPECT_EQ(far.status, 5) << far.err;
    EXPECT_NE(far.err.find("dump: nothing of FF000000 (10 bytes) can be read"), std::string::npos)
        << far.err;
}

INSTANTIATE_TEST_SUITE_P(Builds, LiveInspect, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

}  // namespace
