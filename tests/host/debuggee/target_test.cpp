#include "host/debuggee/target.h"

#include <gtest/gtest.h>

namespace {

using zqhost::InputError;
using zqhost::parseTarget;

TEST(TargetTest, ReadsEveryTableOfTheFile) {
    auto t = parseTarget(R"(name = "demo"
[debugger]
process_handle = 0x5C
thread_id = 0x1F4
screen_selector = 0xB8
api_version = 0x0200
code_selector = 0x1F
data_selector = 0x27
extender_kernel = false
stop_reason = 3
[registers]
eax = 0x1234
cs = 0x87
eflags = 0x246
[[module]]
name = "APP.EXE"
value = 0x1000
file = 'C:\APPS\APP.EXE'
segments = [0x87, 0x8F]
[[module]]
name = "B.DLL"
[[descriptor]]
selector = 0x87
access = 0xFB
[[descriptor]]
selector = 0x8F
access = 0xF3
)",
                         "demo.toml", ".");
    EXPECT_EQ(t.name, "demo");
    EXPECT_EQ(t.processHandle, 0x5Cu);
    EXPECT_EQ(t.threadId, 0x1F4u);
    EXPECT_EQ(t.screenSelector, 0xB8);
    EXPECT_EQ(t.apiVersion, 0x0200);
    EXPECT_EQ(t.codeSelector, 0x1F);
    EXPECT_EQ(t.dataSelector, 0x27);
    EXPECT_FALSE(t.extenderKernel);
    EXPECT_EQ(t.stopReason, 3);
    EXPECT_EQ(t.registers.eax, 0x1234u);
    EXPECT_EQ(t.registers.cs, 0x87);
    EXPECT_EQ(t.registers.eflags, 0x246u);
    ASSERT_EQ(t.modules.size(), 2u);
    EXPECT_EQ(t.modules[0].name, "APP.EXE");
    EXPECT_EQ(t.modules[0].file, "C:\\APPS\\APP.EXE");
    EXPECT_EQ(t.modules[0].segments, (std::vector<uint16_t>{0x87, 0x8F}));
    EXPECT_EQ(t.modules[1].name, "B.DLL");
    EXPECT_EQ(t.modules[1].line, 20);
}

TEST(TargetTest, ErrorsNameFileAndLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"name = \"x\"\ncolour = 3\n", "t.toml:2: unknown key 'colour'"},
        {"[debugger]\n\nscreen_selector = 0x10000\n",
         "t.toml:3: 'screen_selector' is out of range (0 to 0xFFFF)"},
        {"[debugger]\nstop_reason = -1\n", "t.toml:2: 'stop_reason' is out of range (0 to 0xFF)"},
        {"[debugger]\nextender_kernel = 1\n", "t.toml:2: 'extender_kernel' must be true or false"},
        {"[debugger]\nspeed = 1\n", "t.toml:2: unknown key 'speed' in [debugger]"},
        {"[registers]\nrax = 1\n", "t.toml:2: unknown register 'rax' in [registers]"},
        {"[registers]\neax = 0x100000000\n", "t.toml:2: 'eax' is out of range (0 to 0xFFFFFFFF)"},
        {"name = 'a'\n[[module]]\nvalue = 1\n", "t.toml:2: [[module]] needs a 'name'"},
        {"[[module]]\nname = 'A'\nsegments = 5\n",
         "t.toml:3: 'segments' must be a list of selectors"},
        {"[[module]]\nname = 'A'\nsegments = [0x87, 0x1FFFF]\n",
         "t.toml:3: 'segments' is out of range (0 to 0xFFFF)"},
        {"debugger = 3\n", "t.toml:1: 'debugger' must be a table ([debugger])"},
        {"name = \"a\"\n\nname = \"b\"\n", "t.toml:3:"},
        {"[debugger\n", "t.toml:1:"},
    };
    for (const auto& c : cases) {
        try {
            parseTarget(c.text, "t.toml", ".");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u)
                << c.text << "\n gave: " << e.what();
        }
    }
}

TEST(TargetTest, UnreadableFileIsAnError) {
    try {
        zqhost::loadTargetFile("/nonexistent/t.toml");
        ADD_FAILURE() << "accepted a missing file";
    } catch (const InputError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "/nonexistent/t.toml: cannot read the target file: No such file or directory");
    }
}

TEST(TargetTest, TheBuiltInSampleIsValid) {
    auto t = parseTarget(zqhost::sampleTargetText(), "<sample>", ".");
    EXPECT_EQ(t.name, "sample");
    EXPECT_FALSE(t.modules.empty());
}

}  // namespace
