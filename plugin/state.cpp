#include "plugin/state.h"

#include "base/options.h"
#include "base/state.h"
#include "dump/spinner.h"
#include "dump/uidmp.h"
#include "target/descriptor.h"
#include "target/owner.h"
#include "ui/console.h"
#include "ui/input.h"
#include "ui/uiwin.h"

namespace zquser {

// Every program-wide variable that carries something from one call of the plug-in to the next,
// layer by layer, with the value it is defined with (the functions' static text buffers carry
// nothing: each call writes before it hands one out). A new one belongs here too.
void resetPluginState() {
    logFile = nullptr;
    infoBlock = 0;
    debuggerDataSegment = 0;
    ShowPOLL = 0;
    ShowMALLOC = 0;

    console() = TextConsole{};
    topObject = nullptr;
    mouseClickPending = false;
    mouseColumn = 0;
    mouseRow = 0;

    targetProcess = 0;
    ownerModuleHandle = 0;
    ownerService = 0;

    spinnerIndex = 0;
    searchText[0] = '\0';
}

}  // namespace zquser
