// The plug-in's program-wide variables, every layer's, back as a freshly loaded library has
// them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "base/options.h"
#include "base/state.h"
#include "dump/spinner.h"
#include "dump/uidmp.h"
#include "plugin/state.h"
#include "target/descriptor.h"
#include "target/owner.h"
#include "ui/console.h"
#include "ui/input.h"
#include "ui/uiwin.h"

namespace {

// Gives each variable a value unlike its fresh one, calls resetPluginState once, then compares
// them all with what a newly loaded library holds. A new variable needs a line in both halves:
// without the assignment its check would pass even if the reset skipped it.
TEST(PluginStateTest, ResetPutsEveryLayersVariablesBack) {
    // A real open stream, not a made-up pointer, because the test writes to it after the reset.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    zquser::logFile = file;
    zquser::infoBlock = 0x1234;
    zquser::debuggerDataSegment = 0x4F;
    zquser::ShowPOLL = 1;
    zquser::ShowMALLOC = 1;
    zquser::console().setWindow(10, 5, 20, 8);
    zquser::console().setAttribute(0x1E);
    zquser::console().setWrapAdvance(1);
    // Only a non-null value is needed here. No UiObject lives at this address, so the reset may
    // clear the pointer but must not follow it.
    zquser::UiObject* object = reinterpret_cast<zquser::UiObject*>(&file);
    zquser::topObject = object;
    zquser::mouseClickPending = true;
    zquser::mouseColumn = 7;
    zquser::mouseRow = 9;
    zquser::targetProcess = 0x5C;
    zquser::ownerModuleHandle = 0x77;
    zquser::ownerService = 0x1000;
    zquser::spinnerIndex = 3;
    std::strcpy(zquser::searchText, "'abc'");

    zquser::resetPluginState();

    EXPECT_EQ(zquser::logFile, nullptr);
    EXPECT_EQ(zquser::infoBlock, 0u);
    EXPECT_EQ(zquser::debuggerDataSegment, 0);
    EXPECT_EQ(zquser::ShowPOLL, 0);
    EXPECT_EQ(zquser::ShowMALLOC, 0);
    EXPECT_EQ(zquser::console().window(), zquser::kScreenRect);
    EXPECT_EQ(zquser::console().attribute(), 0x07);
    EXPECT_EQ(zquser::console().wrapAdvance(), 0);
    EXPECT_EQ(zquser::topObject, nullptr);
    EXPECT_FALSE(zquser::mouseClickPending);
    EXPECT_EQ(zquser::mouseColumn, 0);
    EXPECT_EQ(zquser::mouseRow, 0);
    EXPECT_EQ(zquser::targetProcess, 0u);
    EXPECT_EQ(zquser::ownerModuleHandle, 0);
    EXPECT_EQ(zquser::ownerService, 0u);
    EXPECT_EQ(zquser::spinnerIndex, 0);
    EXPECT_STREQ(zquser::searchText, "");
    // The log is forgotten, not closed: it is still the opener's to close.
    EXPECT_EQ(std::fputs("x", file), 1);
    // The test opened the stream and closes it itself, which also deletes the temporary file.
    std::fclose(file);
}

}  // namespace
