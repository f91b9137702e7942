// The Selector Window and the selector detail view, run in-process over a machine holding a
// debuggee with a mix of descriptors; keys come one per wait, as a person types them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "selector/selview.h"
#include "selector/uisel.h"
#include "tests/support/screen_fixture.h"
#include "tests/support/target_fixture.h"
#include "tests/support/temp_dir.h"
#include "ui/input.h"

namespace {

using zqm::Descriptor;
using zqtest::attrAt;
using zqtest::TargetFixture;
using zqtest::textAt;
using zquser::kBuild16;

constexpr uint16_t kData = 0x008F;      // entry 17: read/write data, accessed
constexpr uint16_t kCode = 0x0097;      // readable code
constexpr uint16_t kExecOnly = 0x009F;  // execute-only code: fails VERR
constexpr uint16_t kAbsent = 0x00A7;    // not present data
constexpr uint16_t kLdtDesc = 0x00AF;   // a system descriptor (an LDT)
constexpr uint16_t kGate = 0x00B7;      // a call gate

class SelectorTest : public zqtest::ScreenFixture {
  protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        TargetFixture::prepare();
        TargetFixture::place(kData, Descriptor::make(0x00120000, 0xFFFF, 0xF3));
        TargetFixture::place(kCode, Descriptor::make(0x00130000, 0x0FFF, 0xFB));
        TargetFixture::place(kExecOnly, Descriptor::make(0x00140000, 0x07FF, 0xF9));
        TargetFixture::place(kAbsent, Descriptor::make(0x00150000, 0x0FFF, 0x73));
        TargetFixture::place(kLdtDesc, Descriptor::make(0x00160000, 0x00FF, 0xE2));
        TargetFixture::place(kGate, Descriptor::make(0x00000000, 0x0000, 0xEC));
        TargetFixture::fill(0x00120000, 0x1000);
    }

    // The text of client row `row` (1-based) of a window whose client area starts at column 3.
    static std::string row(int y, int length = 75) { return textAt(3, y, length); }
    static std::string trimmed(std::string text) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
};

// A selector as a test name: "sel008F".
std::string selectorName(uint16_t selector) {
    char name[8];
    std::snprintf(name, sizeof name, "sel%04X", unsigned{selector});
    return name;
}

struct RowCase {
    uint16_t selector;
    const char* text;
    bool owned;  // the 16-bit build names the owner after the text
};

class SelectorRows : public SelectorTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(SelectorRows, RowsOfEveryKindOfDescriptor) {
    zquser::UiSelectorWindow window({1, 1, 80, 25}, " Selector Window ");
    std::string owner = kBuild16 ? "<Unknown>" : "";
    const RowCase& c = GetParam();
    EXPECT_EQ(window.lineText(c.selector), std::string(c.text) + (c.owned ? owner : ""))
        << c.selector;
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, SelectorRows,
    ::testing::Values(RowCase{kData, "008F:[00120000](0000FFFF)<F3> ", true},
                      RowCase{kCode, "0097:[00130000](00000FFF)<FB> ", true},
                      // Not readable: the limit reads 0.
                      RowCase{kExecOnly, "009F:[00140000](00000000)<F9> ", true},
                      // Not present: LSL does not look at the present bit.
                      RowCase{kAbsent, "00A7:[00150000](00000FFF)<73> ", true},
                      RowCase{kLdtDesc, "00AF:[00160000](00000000)<E2> ", true},
                      RowCase{kGate, "00B7:[00000000](00000000)<EC> ", true},
                      // Entries the client does not own: the DPMI host refuses their base.
                      RowCase{0x0007, "0007:<Invalid Selector>", false},
                      RowCase{0x00BF, "00BF:<Invalid Selector>", false},
                      RowCase{0x0008, "0008:<Invalid Selector>", false}),
    [](const auto& info) { return selectorName(info.param.selector); });

TEST_F(SelectorTest, OpensOneRowHighOverTheScreenAndEscGivesEverythingBack) {
    check([] {
        // Frame (2, 12)-(78, 14), the one client row from column 3 to 77.
        EXPECT_EQ(zqtest::charAt(2, 12), 0xC9);
        EXPECT_EQ(zqtest::charAt(78, 14), 0xBC);
        EXPECT_EQ(textAt(31, 12, 19), "[ Selector Window ]");
        EXPECT_EQ(trimmed(row(13)), "0007:<Invalid Selector>");
        EXPECT_EQ(attrAt(3, 13), 0x1E) << "the highlighted row";
        EXPECT_EQ(attrAt(77, 13), 0x1E) << "the highlight spans the row";
        EXPECT_EQ(attrAt(2, 12), 0x3F);
        EXPECT_EQ(attrAt(80, 15), 0x08 | 0) << "shadow";
    });
    key(zquser::KEY_ESC);
    auto cursorX = zqm::machine().video().cursorColumn();
    auto cursorY = zqm::machine().video().cursorRow();
    zquser::runSelectorPopup(TargetFixture::kProcess);
    EXPECT_EQ(zqtest::screenCells(), original()) << differences(original());
    EXPECT_EQ(zqm::machine().video().cursorColumn(), cursorX);
    EXPECT_EQ(zqm::machine().video().cursorRow(), cursorY);
    EXPECT_EQ(zquser::console().window(), zquser::kScreenRect);
}

// The key table, in the one-row window and in the zoomed one (22 rows).
TEST_F(SelectorTest, ScrollingKeys) {
    using namespace zquser;
    auto top = [](const char* text) { return [text] { EXPECT_EQ(row(13, 4), text); }; };
    key(KEY_UP);  // row 0 of 7: the list scrolls to 0xFFFF
    check(top("FFFF"));
    key(KEY_DOWN);
    check(top("0007"));
    keys({KEY_PGDN, KEY_PGDN});  // 8 x 1 each
    check(top("0017"));
    key(KEY_PGUP);
    check(top("000F"));
    key(KEY_SHIFT_DOWN);
    check(top("0010"));
    keys({KEY_SHIFT_UP, KEY_SHIFT_UP});
    check(top("000E"));
    key(KEY_CTRL_PGDN);
    check(top("010E"));
    keys({KEY_CTRL_PGUP, KEY_CTRL_PGUP});
    check(top("FF0E"));
    key(KEY_CTRL_HOME);
    check(top("0007"));
    // Zoomed: 22 rows; Down moves the highlight, then scrolls at the last row.
    key(KEY_F5);
    check([] {
        EXPECT_EQ(textAt(2, 2, 4), "0007");
        EXPECT_EQ(textAt(2, 23, 4), "00AF");
        EXPECT_EQ(attrAt(2, 2), 0x1E);
    });
    keys({KEY_DOWN, KEY_DOWN});
    check([] {
        EXPECT_EQ(attrAt(2, 4), 0x1E);
        EXPECT_EQ(attrAt(2, 2), 0x30);
        EXPECT_EQ(textAt(2, 2, 4), "0007");
    });
    key(KEY_PGDN);  // 8 x 22, highlight stays on its row
    check([] {
        EXPECT_EQ(textAt(2, 2, 4), "00B7");
        EXPECT_EQ(attrAt(2, 4), 0x1E);
    });
    key(KEY_CTRL_HOME);
    for (int i = 0; i < 22; ++i) key(KEY_DOWN);
    check([] {
        EXPECT_EQ(textAt(2, 2, 4), "000F") << "the 22nd Down scrolls by one entry";
        EXPECT_EQ(attrAt(2, 23), 0x1E);
    });
    key(KEY_ESC);
    runSelectorPopup(TargetFixture::kProcess);
}

TEST_F(SelectorTest, HighlightClampsAfterUnzoomAndCommandsActOnItsRow) {
    using namespace zquser;
    key(KEY_F5);
    keys({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN});  // highlight on 0x002F
    key(KEY_F5);                                               // back to one row
    check([] {
        EXPECT_EQ(row(13, 4), "0007");
        EXPECT_EQ(attrAt(3, 13), 0x1E) << "the highlight moved to the last (only) row";
    });
    key(KEY_CTRL_D);
    check([] { EXPECT_EQ(textAt(3, 9, 5), "0007 ") << "the view shows that row's selector"; });
    keys({KEY_ESC, KEY_ESC});
    runSelectorPopup(TargetFixture::kProcess);
}

TEST_F(SelectorTest, RowsLongerThanTheClientAreCutNotWrapped) {
    using namespace zquser;
    // A window 25 columns wide (the narrowest) shows 21 characters of each row.
    auto* window = new UiSelectorWindow({2, 5, 26, 9}, " Selector Window ");
    window->topSelector = kData;
    check([] {
        EXPECT_EQ(textAt(3, 6, 21), "008F:[00120000](0000F");
        EXPECT_EQ(textAt(3, 7, 21), "0097:[00130000](00000");
        // Nothing spilled into the frame or onto the next row's start.
        EXPECT_EQ(zqtest::charAt(24, 6), 0xBA);
        EXPECT_EQ(zqtest::charAt(24, 7), 0xBA);
    });
    key(KEY_ESC);
    window->run();
    delete window;
}

TEST_F(SelectorTest, HelpClosesOnAnyKeyWithoutARepaint) {
    using namespace zquser;
    key(KEY_F1);
    check([] {
        bool shown = false;
        for (int y = 1; y <= 25; ++y)
            shown = shown || textAt(1, y, 80).find("[ Selector Window Help ]") != std::string::npos;
        EXPECT_TRUE(shown);
        zqm::machine().log().startCapture();
    });
    key('x');
    check([] {
        EXPECT_TRUE(TargetFixture::logLines("lar").empty()) << "the list was painted again";
        EXPECT_EQ(row(13, 4), "0007");
        zqm::machine().log().stopCapture();
    });
    key(KEY_ESC);
    runSelectorPopup(TargetFixture::kProcess);
}

struct DetailCase {
    uint16_t selector;
    std::string line1;
    std::string line2;
};

class SelectorDetail : public SelectorTest, public ::testing::WithParamInterface<DetailCase> {};

TEST_P(SelectorDetail, DetailViewOfDataCodeAndInvalidSelectors) {
    using namespace zquser;
    const DetailCase& c = GetParam();
    check([&c] {
        // Outer (2, 8)-(80, 13): frame to (78, 12), client rows 9 to 11 from column 3.
        EXPECT_EQ(textAt(32, 8, 17), "[ Selector View ]");
        EXPECT_EQ(trimmed(textAt(3, 9, 75)), trimmed(c.line1));
        EXPECT_EQ(textAt(3, 9, static_cast<int>(c.line1.size())), c.line1);
        EXPECT_EQ(trimmed(textAt(3, 10, 75)), c.line2);
        EXPECT_EQ(trimmed(textAt(3, 11, 75)), "") << "no file line";
        EXPECT_EQ(attrAt(3, 9), 0x1B);
        EXPECT_EQ(attrAt(2, 8), 0x1F);
    });
    key('q');  // ignored
    check([&c] { EXPECT_EQ(textAt(3, 9, 4), c.line1.substr(0, 4)); });
    key(KEY_ESC);
    auto* view = new UiSelectorView(c.selector);
    EXPECT_EQ(view->run(), 1);
    delete view;
    EXPECT_EQ(zqtest::screenCells(), original()) << differences(original());
}

INSTANTIATE_TEST_SUITE_P(
    Selectors, SelectorDetail,
    ::testing::Values(
        DetailCase{kData, "008F Base:[00120000] Limit:(0000FFFF) Rights:<F3> Data R/W Up Acc Pres ",
                   "<Unknown>"},
        DetailCase{kCode, "0097 Base:[00130000] Limit:(00000FFF) Rights:<FB> Code R/O Acc Pres ",
                   "<Unknown>"},
        DetailCase{kExecOnly, "009F Base:[00000000] Limit:(00000000) Rights:<00> ", "<Invalid>"},
        DetailCase{kLdtDesc, "00AF Base:[00000000] Limit:(00000000) Rights:<00> ", "<Invalid>"}),
    [](const auto& info) { return selectorName(info.param.selector); });

#ifdef ZQ_BUILD16
// The 16-bit view names the owner's module file, with its size and time when the file is there.
class SelectorOwnerFile : public SelectorTest {
  protected:
    void SetUp() override {
        SelectorTest::SetUp();
        std::filesystem::create_directories(drive.path() / "APPS");
        std::string exe = (drive.path() / "APPS" / "APP.EXE").string();
        std::ofstream(exe) << std::string(1234, 'x');
        std::ofstream((drive.path() / "APPS" / ".HIDDEN.EXE").string()) << "x";
        // 7 March 1994, 09:05 local time.
        std::tm when{};
        when.tm_year = 94;
        when.tm_mon = 2;
        when.tm_mday = 7;
        when.tm_hour = 9;
        when.tm_min = 5;
        when.tm_isdst = -1;
        utimbuf times{std::mktime(&when), std::mktime(&when)};
        ASSERT_EQ(utime(exe.c_str(), &times), 0);
        auto& m = zqm::machine();
        m.drives().set('C', drive.path().string());
        ASSERT_TRUE(m.kernel().loadExtenderModule());
        m.kernel().addModule("APP.EXE", "C:\\APPS\\APP.EXE", {0x0087, kData, kCode});
        m.kernel().addModule("GONE.DLL", "C:\\APPS\\GONE.DLL", {kAbsent});
        // A missing file and a hidden one. The not-present segment fails VERR and is invalid
        // anyway, so the missing file is asked through a readable selector of GONE.DLL.
        m.kernel().addModule("GONE2.DLL", "C:\\APPS\\GONE.DLL", {0x00C7});
        TargetFixture::place(0x00C7, Descriptor::make(0x00170000, 0xFF, 0xF3));
        TargetFixture::place(0x00D7, Descriptor::make(0x00180000, 0xFF, 0xF3));
        m.kernel().addModule("SECRET.DLL", "C:\\APPS\\.HIDDEN.EXE", {0x00D7});
    }

    zqtest::TempDir drive;
};

struct OwnerFileCase {
    uint16_t selector;
    const char* owner;
    const char* file;
};

class SelectorOwnersFile : public SelectorOwnerFile,
                           public ::testing::WithParamInterface<OwnerFileCase> {};

TEST_P(SelectorOwnersFile, SixteenBitViewShowsTheOwnersFile) {
    const OwnerFileCase& c = GetParam();
    check([&c] {
        EXPECT_EQ(trimmed(textAt(3, 10, 75)), c.owner);
        EXPECT_EQ(textAt(3, 11, static_cast<int>(std::strlen(c.file))), c.file);
    });
    key(zquser::KEY_ESC);
    auto* view = new zquser::UiSelectorView(c.selector);
    view->run();
    delete view;
}

INSTANTIATE_TEST_SUITE_P(
    Selectors, SelectorOwnersFile,
    ::testing::Values(
        OwnerFileCase{kCode, "#3:C:\\APPS\\APP.EXE", "(0001234 bytes)  3/07/1994  9:05 "},
        // 0x008F and 0x0087 are one even/odd pair: the owner service is asked for 0x0087.
        OwnerFileCase{kData, "#1:C:\\APPS\\APP.EXE", "(0001234 bytes)  3/07/1994  9:05 "}),
    [](const auto& info) { return selectorName(info.param.selector); });

// A missing file and a hidden one: no file line.
class SelectorNoFile : public SelectorOwnerFile, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(SelectorNoFile, SixteenBitViewShowsNoFileLineWithoutTheFile) {
    check([] {
        EXPECT_NE(trimmed(textAt(3, 10, 75)).find(":C:\\APPS\\"), std::string::npos);
        EXPECT_EQ(trimmed(textAt(3, 11, 75)), "");
    });
    key(zquser::KEY_ESC);
    auto* view = new zquser::UiSelectorView(GetParam());
    view->run();
    delete view;
}

INSTANTIATE_TEST_SUITE_P(Selectors, SelectorNoFile,
                         ::testing::Values(uint16_t{0x00C7}, uint16_t{0x00D7}),
                         [](const auto& info) { return selectorName(info.param); });
#endif

}  // namespace
