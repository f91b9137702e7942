// The debugger's keys: each goes to the plug-in first; one it hands back unchanged is the
// debugger's own (F8 steps, F9 runs, F10 and Alt-X quit, Ctrl-L repaints: the plug-in's own
// inside its windows, and text-mode programs' repaint key, which none of the others is; F2, F4
// and F6 are in debuggerpoints.cpp). While the debugger's own dialog is open its keys are the
// dialog's.
#include "host/common/keys.h"
#include "host/debugger/debugger.h"
#include "machine/machine.h"

namespace zqhost {

void Debugger::key(uint16_t code) {
    pressKey(code);
    uint16_t next = 0;
    while (!quit_ && zqm::machine().keyboard().take(next)) pressKey(next);
}

void Debugger::pressKey(uint16_t code) {
    if (prompt_ != Prompt::None) {
        promptKey(code);
        return;
    }
    beforeCall();
    holdingScreen_ = true;
    uint16_t result = plugin_.keyPressed(code);
    holdingScreen_ = false;
    noteLiveError();
    if (result != code) return;  // the plug-in took it
    if (debuggerKey(code)) return;
    switch (code) {
        case key::F8:
            if (live_) {
                runLive(LiveRun::Step);
                break;
            }
            childStart();
            childStop(zquser::StopReason::Trace);
            break;
        case key::F9:
            if (live_) {
                runLive(LiveRun::Run);
                break;
            }
            childStart();
            for (int i = 0; i < 3; ++i) pollForKey(0);
            childStop(zquser::StopReason::Breakpoint);
            break;
        case key::F10:
        case key::AltX:
            quit_ = true;
            break;
        case key::CtrlL:
            repaint_ = true;
            break;
        default:
            break;
    }
}

}  // namespace zqhost
