// The selector detail view, run in-process over the Selector Window's tests' machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "selector/selview.h"
#include "tests/selector/selector_fixture.h"
#include "tests/support/temp_dir.h"
#include "ui/input.h"

namespace {

using namespace selectortest;

// Opens the detail view on one selector at a time and reads its rows from the screen. The checks
// and the closing Esc are queued before run(), which carries them out while the view is up; the
// test then deletes the view it created. The general cases cover the descriptor line and the owner
// line, and require the screen to be given back. The 16-bit cases add modules whose files lie in a
// temporary folder standing for drive C, and look at the owner and file lines.
struct DetailCase {
    uint16_t selector;
    // Ends in a blank where the view writes one; the test compares that too.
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
        // The trimmed comparison shows that no other text follows on the row; this one, over the
        // exact length, also covers the trailing blank that trimming removes.
        EXPECT_EQ(textAt(3, 9, static_cast<int>(c.line1.size())), c.line1);
        EXPECT_EQ(trimmed(textAt(3, 10, 75)), c.line2);
        EXPECT_EQ(trimmed(textAt(3, 11, 75)), "") << "no file line";
        EXPECT_EQ(attrAt(3, 9), 0x1B);
        EXPECT_EQ(attrAt(2, 8), 0x1F);
    });
    key('q');  // ignored
    // The view must still be up with the same selector after the ignored key.
    check([&c] { EXPECT_EQ(textAt(3, 9, 4), c.line1.substr(0, 4)); });
    key(KEY_ESC);
    auto* view = new UiSelectorView(c.selector);
    EXPECT_EQ(view->run(), 1);
    delete view;
    // Compared after the delete, so that run() and the destructor together must have restored the
    // screen.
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
    [](const auto& test) { return selectorName(test.param.selector); });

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
        // Compares only the length of the expected text, which includes its trailing blank.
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
    [](const auto& test) { return selectorName(test.param.selector); });

// A missing file and a hidden one: no file line.
class SelectorNoFile : public SelectorOwnerFile, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(SelectorNoFile, SixteenBitViewShowsNoFileLineWithoutTheFile) {
    check([] {
        // The module's path on the owner line proves that the owner was found, so the empty row
        // below it can only come from the file.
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
                         [](const auto& test) { return selectorName(test.param); });
#endif

}  // namespace
