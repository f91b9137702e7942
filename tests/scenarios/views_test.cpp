// The debugger's views through zqhost, both plug-ins: F3's menu, each view's lines against the
// print command that makes them, scrolled, closed to the screen as it was and opened again
// where it was left; a new stop opens them at their top; the keys are theirs while they are
// open; F1's help lists them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scenarios/snapshot_fixture.h"
#include "tests/support/cases.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// A target with tables larger than a screen: 1500 local entries and 400 global ones.
std::string largeTarget() {
    std::ostringstream text;
    text << "name = \"large\"\n[debugger]\nprocess_handle = 0x5C\ncode_selector = 0x1F\n"
            "data_selector = 0x27\n";
    for (unsigned i = 0; i < 1500; ++i)
        text << "[[descriptor]]\nselector = " << 0x47 + 8 * i
             << "\nbase = " << 0x100000 + 0x1000 * i
             << "\nlimit = 0xFFF\naccess = " << (i % 3 ? 0xF3 : 0xFB) << "\n";
    for (unsigned k = 8; k < 408; ++k)
        text << "[[global_descriptor]]\nselector = " << (k << 3)
             << "\nbase = " << 0x800000 + 0x10000 * k << "\nlimit = 0xFFFF\naccess = 0xF3\n";
    return text.str();
}

// A target with an IDT of 256 gates (32-bit interrupt and trap gates, task gates, some not
// present) and a busy 32-bit TSS that TR names.
std::string tablesTarget() {
    std::ostringstream gates, tss;
    gates << std::hex;
    tss << std::hex;
    for (unsigned v = 0; v < 256; ++v) {
        unsigned offset = 0x1000 + v * 0x10, type = v % 4 == 0 ? 0x8E : v % 4 == 1 ? 0x8F : 0x85;
        if (v % 7 == 0) type &= 0x7F;
        unsigned bytes[8] = {offset & 0xFF, offset >> 8 & 0xFF, 0x47, 0, 0, type, 0, 0};
        for (unsigned b : bytes) gates << b << ' ';
    }
    for (unsigned i = 0; i < 104; ++i) tss << i << ' ';
    return "name = \"tables\"\n[debugger]\nprocess_handle = 0x5C\ncode_selector = 0x1F\n"
           "data_selector = 0x27\n[processor]\nidt_base = 0x300000\nidt_limit = 0x7FF\n"
           "tr = 0x30\ntr_base = 0x301000\ntr_limit = 0x67\ntr_access = 0x8B\n"
           "[[memory]]\naddress = 0x300000\nsize = 0x1000\nbytes = \"" +
           gates.str() + "\"\n[[memory]]\naddress = 0x301000\nsize = 0x1000\nbytes = \"" +
           tss.str() +
           "\"\n[[global_descriptor]]\nselector = 0x30\nbase = 0x301000\nlimit = 0x67\n"
           "access = 0x8B\n";
}

void putEntry(std::string& bytes, size_t at, uint32_t value) {
    if (bytes.size() < at + 4) bytes.resize(at + 4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// Two-level tables from physical 1000 (the file beside the target, t.bin): the directory maps
// 00000000-003FFFFF through the page table at 2000, whose 1024 pages are writable and read-only
// by turns, so that the map has a run a page; 0x8F is a data segment over 3000-4FFF.
std::string pagesTarget(zqtest::TempDir& dir) {
    std::string tables(0x2000, '\0');
    putEntry(tables, 0, 0x2007);
    for (uint32_t i = 0; i < 1024; ++i)
        putEntry(tables, 0x1000 + i * 4, (0x100000 + i * 0x1000) | (i % 2 ? 0x5 : 0x7));
    dir.write("t.bin", tables);
    return "name = \"pages\"\n[debugger]\nprocess_handle = 0x5C\ncode_selector = 0x1F\n"
           "data_selector = 0x27\n[processor]\ncpl = 0\ncr0 = 0x80000011\ncr3 = 0x1000\n"
           "[[descriptor]]\nselector = 0x8F\nbase = 0x3000\nlimit = 0x1FFF\naccess = 0xF3\n"
           "big = true\n[[page_table]]\naddress = 0x1000\nfile = \"t.bin\"\n";
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A text line as a view's row shows it from column `left`: a blank, then 78 columns; a mark at
// either end where the line goes on.
std::string shownRow(const std::string& line, size_t left = 0) {
    std::string row = left > 0 && !line.empty() ? "<" : " ";
    row += left < line.size() ? line.substr(left, 78) : "";
    row.resize(79, ' ');
    row += line.size() > left + 78 ? ">" : " ";
    return row;
}

class Views : public zqtest::SnapshotScenario {
  protected:
    zqtest::ProcessResult run(const std::string& script, bool large = false,
                              const std::string& log = "", bool tables = false,
                              bool pages = false) {
        std::string path = dir.write("s.zq", script);
        std::map<std::string, std::string> env{{"ZQUSER", zqtest::kUnset},
                                               {"ZQUSEROPT", zqtest::kUnset}};
        env["ZQUSERLOG"] = log.empty() ? zqtest::kUnset : log;
        std::vector<std::string> argv{ZQ_HOST_BINARY,   "--build", std::to_string(GetParam()),
                                      "--script",       path,      "--snapshots",
                                      dir.file("shots")};
        if (pages)
            argv.insert(argv.end(), {"--target", dir.write("pages.target.toml", pagesTarget(dir))});
        if (tables)
            argv.insert(argv.end(), {"--target", dir.write("tables.target.toml", tablesTarget())});
        if (large)
            argv.insert(argv.end(), {"--target", dir.write("large.target.toml", largeTarget())});
        return zqtest::runProcess(argv, env);
    }
    // Rows 2 to 24 of a snapshot (the view's header and lines).
    void expectLines(const std::string& shot, const std::vector<std::string>& printed, size_t top,
                     size_t left = 0) {
        EXPECT_EQ(row(shot, 2), shownRow(printed[0], left)) << shot;
        for (int y = 3; y <= 24; ++y) {
            size_t at = top + static_cast<size_t>(y) - 2;
            EXPECT_EQ(row(shot, y), shownRow(at < printed.size() ? printed[at] : "", left))
                << shot << " row " << y;
        }
    }
    void expectSameScreen(const std::string& a, const std::string& b) {
        EXPECT_EQ(shot(a), shot(b));
        EXPECT_EQ(shot(a, "attr"), shot(b, "attr"));
    }
};

TEST_P(Views, TheTablesViewsShowPrintsLinesScrolledAndOpenAgainWhereTheyWereLeft) {
    auto r =
        run("print gdt\n"
            "snapshot before\n"
            "key F3\nsnapshot menu\ntype \"g\"\nsnapshot top\n"
            "key PgDn Down\nsnapshot scrolled\n"
            "key End\nsnapshot end\n"
            "key Esc\nsnapshot closed\n"
            "key F3\ntype \"G\"\nsnapshot again\n"
            "key Up Esc\n",
            true);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> printed = linesOf(r.out);
    ASSERT_EQ(printed.size(), 401u);
    EXPECT_NE(shot("menu").find("G  GDT"), std::string::npos) << shot("menu");
    EXPECT_NE(row("top", 1).find("GDT"), std::string::npos) << row("top", 1);
    EXPECT_NE(row("top", 1).find("lines 1-22 of 400"), std::string::npos) << row("top", 1);
    expectLines("top", printed, 0);
    expectLines("scrolled", printed, 23);
    expectLines("end", printed, 400 - 22);
    EXPECT_NE(row("end", 1).find("lines 379-400 of 400"), std::string::npos) << row("end", 1);
    EXPECT_NE(row("end", 25).find("Esc Close"), std::string::npos);
    expectSameScreen("closed", "before");
    expectSameScreen("again", "end");
}

// The sample's LDT: the 16-bit build's OWNER column makes its lines wider than the screen, the
// 32-bit build's lines fit and Right leaves them.
TEST_P(Views, TheLdtViewMovesAcrossLinesWiderThanTheScreen) {
    auto r =
        run("print ldt\nkey F3\ntype \"l\"\nkey Right\nsnapshot right\n"
            "key Esc F3\ntype \"l\"\nsnapshot again\nkey Left\nsnapshot left\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> printed = linesOf(r.out);
    ASSERT_GT(printed.size(), 10u);
    size_t width = 0;
    for (const auto& line : printed) width = std::max(width, line.size());
    size_t left = width > 78 ? 8 : 0;
    EXPECT_EQ(GetParam() == 16, left == 8) << width;
    expectLines("right", printed, 0, left);
    expectSameScreen("again", "right");
    expectLines("left", printed, 0, 0);
}

// The large target's LDT, a screenful down from its end and back.
TEST_P(Views, TheLdtViewOfALargeTableEndsAtItsLastEntry) {
    auto r = run("print ldt\nkey F3\ntype \"l\"\nkey End PgUp Up\nsnapshot up\n", true);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> printed = linesOf(r.out);
    ASSERT_GT(printed.size(), 1500u);
    size_t lines = printed.size() - 1;
    expectLines("up", printed, lines - 22 - 22 - 1);
}

TEST_P(Views, TheIdtAndTssViewsShowTheirPrintsLines) {
    auto r =
        run("print idt\nkey F3\ntype \"i\"\nsnapshot idt\nkey End\nsnapshot end\n"
            "key Esc F3\ntype \"I\"\nsnapshot again\n",
            false, "", true);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> idt = linesOf(r.out);
    ASSERT_EQ(idt.size(), 257u) << r.out;
    EXPECT_NE(row("idt", 1).find("IDT"), std::string::npos) << row("idt", 1);
    expectLines("idt", idt, 0);
    expectLines("end", idt, 256 - 22);
    expectSameScreen("again", "end");

    r = run("print tss\nkey F3\ntype \"t\"\nsnapshot tss\n", false, "", true);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> tss = linesOf(r.out);
    ASSERT_GT(tss.size(), 23u) << r.out;
    EXPECT_NE(row("tss", 1).find("TSS"), std::string::npos) << row("tss", 1);
    expectLines("tss", tss, 0);
}

// In real mode the IDT view shows the vector table: the line that says so and the table's
// header both stay at the top.
TEST_P(Views, TheRealModeVectorTableKeepsItsNoteAndHeaderAtTheTop) {
    std::string target = dir.write("real.target.toml",
                                   "name = \"real\"\n[debugger]\nprocess_handle = 0x5C\n"
                                   "code_selector = 0x1F\ndata_selector = 0x27\n"
                                   "[processor]\ncr0 = 0x10\nidt_limit = 0x3FF\n");
    std::string path =
        dir.write("s.zq", "print idt\nkey F3\ntype \"i\"\nkey PgDn\nsnapshot down\n");
    auto r = zqtest::runProcess(
        {ZQ_HOST_BINARY, "--build", std::to_string(GetParam()), "--target", target, "--script",
         path, "--snapshots", dir.file("shots")},
        {{"ZQUSER", zqtest::kUnset}, {"ZQUSEROPT", zqtest::kUnset}, {"ZQUSERLOG", zqtest::kUnset}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> printed = linesOf(r.out);
    ASSERT_EQ(printed.size(), 258u) << r.out;
    ASSERT_EQ(printed[0].rfind("real mode", 0), 0u) << printed[0];
    EXPECT_EQ(row("down", 2), shownRow(printed[0]));
    EXPECT_EQ(row("down", 3), shownRow(printed[1]));
    for (int y = 4; y <= 24; ++y)
        EXPECT_EQ(row("down", y), shownRow(printed[static_cast<size_t>(y) - 4 + 2 + 21])) << y;
}

// The pages view asks first: Enter alone is the whole map, a range or a segment as print pages
// takes them; each answer has its own place, and the question offers the last answer again.
TEST_P(Views, ThePagesViewAsksForARangeOrASelectorAsPrintPagesTakesThem) {
    auto r =
        run("print pages\nprint pages 0x3000 0x2800\nprint pages --selector 0x8F\n"
            "snapshot before\nkey F3\ntype \"p\"\nsnapshot asked\nkey Enter\n"
            "snapshot all\nkey PgDn PgDn\nsnapshot down\nkey Esc\nsnapshot closed\n"
            "key F3\ntype \"P\"\nkey Enter\nsnapshot again\n"
            "key F3\ntype \"p\"\ntype \"0x3000 0x2800\"\nkey Enter\nsnapshot range\n"
            "key F3\ntype \"p\"\nsnapshot offered\n"
            "key Esc Esc F3\ntype \"p\"\n",
            false, "", false, true);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> printed = linesOf(r.out);
    // The whole map (a header and 1024 runs), the range's (3 runs), the segment's (2 runs).
    ASSERT_EQ(printed.size(), 1025u + 4u + 3u) << r.out;
    std::vector<std::string> all(printed.begin(), printed.begin() + 1025);
    std::vector<std::string> range(printed.begin() + 1025, printed.begin() + 1029);
    EXPECT_NE(row("asked", 24).find("Pages (Enter: all; ADDR LEN; --selector SEL): _"),
              std::string::npos)
        << shot("asked");
    EXPECT_NE(row("all", 1).find("Pages"), std::string::npos) << row("all", 1);
    expectLines("all", all, 0);
    expectLines("down", all, 44);
    expectSameScreen("closed", "before");
    expectSameScreen("again", "down");
    EXPECT_NE(row("range", 1).find("(0x3000 0x2800)"), std::string::npos) << row("range", 1);
    expectLines("range", range, 0);
    EXPECT_NE(row("offered", 24).find("--selector SEL): 0x3000 0x2800_"), std::string::npos)
        << shot("offered");
}

TEST_P(Views, ThePagesViewOfASegmentAndTheWalkOfAnAddress) {
    auto r =
        run("print pages --selector 0x8F\ntranslate 0x8F:0x123\n"
            "key F3\ntype \"p\"\ntype \"--selector 0x8F\"\nkey Enter\nsnapshot segment\n"
            "key F3\ntype \"a\"\ntype \"0x8F:0x123\"\nkey Enter\nsnapshot walk\n"
            "key Esc\nsnapshot closed\n"
            "key F3\ntype \"a\"\n",
            false, "", false, true);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> printed = linesOf(r.out);
    ASSERT_GT(printed.size(), 4u) << r.out;
    auto walk = std::find_if(printed.begin(), printed.end(),
                             [](const std::string& line) { return line.rfind("LEVEL", 0) == 0; });
    ASSERT_NE(walk, printed.end()) << r.out;
    expectLines("segment", std::vector<std::string>(printed.begin(), walk), 0);
    expectLines("walk", std::vector<std::string>(walk, printed.end()), 0);
    EXPECT_NE(row("walk", 1).find("Translate"), std::string::npos) << row("walk", 1);
    EXPECT_EQ(row("closed", 1).substr(0, 7), " zqhost");
}

// An answer print pages would refuse says why on the message line, the screen otherwise as it
// was; so does a map whose tables the target does not keep (the sample's).
TEST_P(Views, APagesAnswerThatDoesNotReadSaysWhy) {
    auto r =
        run("snapshot before\nkey F3\ntype \"p\"\ntype \"nowhere 1\"\nkey Enter\n"
            "snapshot refused\nkey F3\ntype \"p\"\n",
            false, "", false, true);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(row("refused", 24).find("nowhere"), std::string::npos) << shot("refused");
    for (int y = 1; y <= 25; ++y) {
        if (y != 24) {
            EXPECT_EQ(row("refused", y), row("before", y)) << y;
        }
    }
    r = run("key F3\ntype \"p\"\nkey Enter\nsnapshot sample\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(row("sample", 24).find("page tables"), std::string::npos) << shot("sample");
    EXPECT_EQ(row("sample", 1).substr(0, 7), " zqhost");
}

// The sample's TR is null: the TSS view's text cannot be made, and the message line says why
// over the screen as it was.
TEST_P(Views, AViewWhoseTextCannotBeMadeSaysWhyOnTheMessageLine) {
    auto r = run("snapshot before\nkey F3\ntype \"t\"\nsnapshot failed\nkey F8\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(row("failed", 24).find("TR is 0000"), std::string::npos) << shot("failed");
    for (int y = 1; y <= 25; ++y) {
        if (y != 24) {
            EXPECT_EQ(row("failed", y), row("before", y)) << y;
        }
    }
}

struct ViewRow {
    const char* name;
    const char* letter;
    const char* title;     // in the title line
    const char* printing;  // the print command that makes its text
};

const ViewRow kViewRows[] = {
    {"Gdt", "g", "GDT", "print gdt"},
    {"Ldt", "l", "LDT", "print ldt"},
    {"Registers", "r", "Registers", "print regs"},
    {"Idt", "i", "IDT", "print idt"},
};

class EachView : public zqtest::SnapshotFiles, public zqtest::BuildTable<ViewRow> {
  protected:
    zqtest::ProcessResult run(const std::string& script) {
        std::string path = dir.write("s.zq", script);
        return zqtest::runProcess({ZQ_HOST_BINARY, "--build", std::to_string(buildParam()),
                                   "--script", path, "--snapshots", dir.file("shots")},
                                  {{"ZQUSER", zqtest::kUnset},
                                   {"ZQUSEROPT", zqtest::kUnset},
                                   {"ZQUSERLOG", zqtest::kUnset}});
    }
};

// On the sample: each view's first screen is its print command's, a line down it stays there
// when closed and opened, and after a step (a new stop) it opens at its top again.
TEST_P(EachView, OpensAtItsTextClosesToTheScreenAndIsFoundAgainUntilTheNextStop) {
    const ViewRow& v = rowParam();
    std::string open = std::string("key F3\ntype \"") + v.letter + "\"\n";
    auto r = run(std::string(v.printing) + "\nsnapshot before\n" + open + "snapshot top\n" +
                 "key Down\nsnapshot down\nkey Esc\nsnapshot closed\n" + open +
                 "snapshot again\nkey Esc F8\nsnapshot stepped\n" + open + "snapshot next\n" +
                 "key Esc\nsnapshot after\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> printed = linesOf(r.out);
    ASSERT_FALSE(printed.empty());
    EXPECT_NE(row("top", 1).find(v.title), std::string::npos) << row("top", 1);
    for (int y = 2; y <= 24; ++y) {
        size_t at = static_cast<size_t>(y) - 2;
        std::string line = at < printed.size() ? printed[at] : "";
        // A table without entries (the sample's GDT) says so under its header.
        if (printed.size() == 1 && y == 3) line = "(nothing to show)";
        EXPECT_EQ(row("top", y), shownRow(line)) << y;
    }
    EXPECT_EQ(shot("closed"), shot("before"));
    EXPECT_EQ(shot("closed", "attr"), shot("before", "attr"));
    EXPECT_EQ(shot("again"), shot("down"));
    // A view shorter than the screen does not move.
    bool scrolls = printed.size() > 23;
    EXPECT_EQ(shot("down") != shot("top"), scrolls);
    // At its top again, with the new stop's text (the registers' STOP line says EP_TRACE).
    EXPECT_EQ(row("next", 1), row("top", 1));
    EXPECT_EQ(row("next", 3), row("top", 3));
    EXPECT_NE(row("stepped", 23).find("EP_TRACE"), std::string::npos) << shot("stepped");
    EXPECT_EQ(shot("after"), shot("stepped"));
}

INSTANTIATE_TEST_SUITE_P(Rows, EachView,
                         ::testing::Combine(::testing::Values(32, 16),
                                            ::testing::ValuesIn(kViewRows)),
                         zqtest::BuildRowName{});

TEST_P(Views, WhileAViewIsOpenItsKeysAreItsOwnAndAStopClosesIt) {
    std::string log = dir.file("trace.log");
    auto r =
        run("key F3\ntype \"r\"\nkey F8 F9 Ctrl-Enter F2\nsnapshot view\n"
            "print regs\nstop EP_TRACE\nsnapshot stopped\n",
            false, log);
    ASSERT_EQ(r.status, 0) << r.err;
    // F3 went to the plug-in first, as every key on the debugger's screen does, and it gave it
    // back; not a key after it reached the plug-in, nothing ran, no window or dialog opened.
    std::string trace = zqtest::readFile(log);
    size_t f3 = trace.find("UserAPIKeyPressed:   3D00");
    ASSERT_NE(f3, std::string::npos) << trace;
    EXPECT_EQ(trace.find("UserAPIKeyPressed", f3 + 1), std::string::npos) << trace;
    EXPECT_NE(row("view", 1).find("Registers"), std::string::npos) << shot("view");
    EXPECT_NE(r.out.find("STOP EP_BKPT"), std::string::npos) << r.out;
    // The stop closed the view: the debugger's screen, with the stop.
    EXPECT_EQ(row("stopped", 1).substr(0, 7), " zqhost");
    EXPECT_NE(row("stopped", 23).find("EP_TRACE"), std::string::npos) << shot("stopped");
}

TEST_P(Views, F1sHelpListsTheKeysAndTheViewsWithinTheScreen) {
    auto r =
        run("snapshot before\nkey F1\nsnapshot help\nkey End\nsnapshot end\nkey Esc\n"
            "snapshot closed\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string help = shot("help") + shot("end");
    for (const char* item : {"F3 ", "F8 ", "Ctrl-Enter", "G  GDT", "L  LDT", "R  Registers",
                             "I  IDT", "T  TSS", "P  Pages...", "A  Translate...", "Esc "})
        EXPECT_NE(help.find(item), std::string::npos) << item << "\n" << help;
    for (int y = 2; y <= 24; ++y) {
        EXPECT_EQ(row("help", y).back(), ' ') << row("help", y);
        EXPECT_EQ(row("end", y).back(), ' ') << row("end", y);
    }
    EXPECT_EQ(shot("closed"), shot("before"));
}

INSTANTIATE_TEST_SUITE_P(Builds, Views, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

}  // namespace
