// The debugger's views on the test guest in qemu-system-i386, through the gdb stub: F3's IDT
// and pages views show what print idt and print pages print at the same stop, a screenful at a
// time from the top and at the end, and Esc gives the debugger's screen back as it was. Both
// plug-ins against one boot.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/scenarios/inspect_rows.h"
#include "tests/support/process.h"
#include "tests/support/qemu_guest.h"
#include "tests/support/temp_dir.h"

namespace {

using zqtest::linesOf;

// A text line as a view's row shows it: a blank, then 78 columns, and a mark where it goes on.
std::string shownRow(const std::string& line) {
    std::string row = " " + line.substr(0, 78);
    row.resize(79, ' ');
    return row + (line.size() > 78 ? ">" : " ");
}

std::string rowOf(const std::string& shot, int y) {
    std::vector<std::string> rows = linesOf(shot);
    return y >= 1 && static_cast<size_t>(y) <= rows.size() ? rows[static_cast<size_t>(y) - 1] : "";
}

// The view's rows 2 to 24 against `printed` (a header and its lines) from line `top` on.
void expectLines(const std::string& shot, const std::vector<std::string>& printed, size_t top) {
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(rowOf(shot, 2), shownRow(printed[0])) << shot;
    for (int y = 3; y <= 24; ++y) {
        size_t at = top + static_cast<size_t>(y) - 2;
        EXPECT_EQ(rowOf(shot, y), shownRow(at < printed.size() ? printed[at] : "")) << y;
    }
}

TEST(LiveViews, TheIdtAndPagesViewsShowThePrintCommandsLinesOfTheStop) {
    if (!zqtest::QemuGuest::available()) GTEST_SKIP() << zqtest::QemuGuest::why();
    zqtest::QemuGuest pc;
    ASSERT_TRUE(pc.ready());
    for (int build : {32, 16}) {
        SCOPED_TRACE("build " + std::to_string(build));
        zqtest::TempDir dir;
        std::string script =
            dir.write("s.zq",
                      "print idt\nprint pages\nsnapshot before\n"
                      "key F3\ntype \"i\"\nsnapshot idt\nkey End\nsnapshot idtend\n"
                      "key F3\ntype \"p\"\nkey Enter\nsnapshot pages\nkey End\nsnapshot pagesend\n"
                      "key Esc\nsnapshot closed\n");
        auto r =
            zqtest::runProcess({ZQ_HOST_BINARY, "--build", std::to_string(build), "--gdb",
                                pc.address(), "--script", script, "--snapshots", dir.file("shots")},
                               {{"ZQUSER", zqtest::kUnset},
                                {"ZQUSERLOG", zqtest::kUnset},
                                {"ZQUSEROPT", zqtest::kUnset}});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> printed = linesOf(r.out);
        auto pagesAt = std::find_if(printed.begin(), printed.end(), [](const std::string& l) {
            return l.rfind("LINEAR ", 0) == 0;
        });
        ASSERT_NE(pagesAt, printed.end()) << r.out;
        std::vector<std::string> idt(printed.begin(), pagesAt), pages(pagesAt, printed.end());
        ASSERT_GT(idt.size(), 23u) << r.out;
        auto shot = [&](const std::string& name) {
            return zqtest::readFile(dir.file("shots/" + name + ".txt"));
        };
        expectLines(shot("idt"), idt, 0);
        expectLines(shot("idtend"), idt, idt.size() - 1 - 22);
        expectLines(shot("pages"), pages, 0);
        size_t pageLines = pages.size() - 1;
        expectLines(shot("pagesend"), pages, pageLines > 22 ? pageLines - 22 : 0);
        EXPECT_EQ(shot("closed"), shot("before"));
    }
}

}  // namespace
