// The debugger's keys: each goes to the plug-in first; one it hands back unchanged is the
// debugger's own (F8 steps, F9 runs, F10 and Alt-X quit, Ctrl-L repaints: the plug-in's own
// inside its windows, and text-mode programs' repaint key, which none of the others is; F2, F4
// and F6 on a live PC). While the debugger's own dialog is open its keys are the dialog's.
#include "host/debugger/debuggerkeys.h"

#include "host/common/keys.h"
#include "host/debugger/debuggeestate.h"
#include "host/debugger/livecontrol.h"
#include "host/debugger/plugincalls.h"
#include "host/debugger/promptdialog.h"
#include "host/debugger/screen.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

constexpr uint16_t kBreakKey = key::f(2), kRunToKey = key::f(4), kStepOverKey = key::f(6);
constexpr uint16_t kFollowKey = key::f(7);
// F2, F4 and F6 on a target file (the key bar leaves them out there).
constexpr const char* kNeedsLivePc =
    "F2, F4 and F6 need a live PC (--gdb): nothing runs in a target file";

}  // namespace

void DebuggerKeys::key(uint16_t code) {
    pressKey(code);
    uint16_t next = 0;
    while (!quit_ && zqm::machine().keyboard().take(next)) pressKey(next);
}

void DebuggerKeys::pressKey(uint16_t code) {
    if (prompt_.isOpen()) {
        prompt_.promptKey(code);
        return;
    }
    uint16_t result = calls_.keyPressed(code);
    live_.noteLiveError();
    if (result != code) return;  // the plug-in took it
    if (debuggerKey(code)) return;
    switch (code) {
        case key::F8:
            if (debuggee_.live) {
                live_.runLive(LiveControl::LiveRun::Step);
                break;
            }
            calls_.childStart();
            calls_.childStop(zquser::StopReason::Trace);
            break;
        case key::F9:
            if (debuggee_.live) {
                live_.runLive(LiveControl::LiveRun::Run);
                break;
            }
            calls_.childStart();
            for (int i = 0; i < 3; ++i) calls_.pollForKey(0);
            calls_.childStop(zquser::StopReason::Breakpoint);
            break;
        case kFollowKey:
            // Beside gdb: QMP's stop or cont on request. Elsewhere F7 means nothing.
            live_.pauseOrContinue();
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

bool DebuggerKeys::debuggerKey(uint16_t code) {
    if (!debuggee_.live && (code == kBreakKey || code == kRunToKey || code == kStepOverKey)) {
        drawMessage(kNeedsLivePc);
        return true;
    }
    if (live_.following() && (code == kBreakKey || code == kRunToKey)) {
        // Beside gdb no address is asked for: the refusal names gdb's command at once.
        try {
            live_.refuseBesideGdb(code == kBreakKey ? "break *ADDRESS" : "advance *ADDRESS");
        } catch (const PointError& e) {
            drawMessage(e.what());
        }
        return true;
    }
    if (code == kBreakKey || code == kRunToKey) {
        prompt_.openPrompt(code == kBreakKey ? PromptDialog::Prompt::Break
                                             : PromptDialog::Prompt::RunTo);
        return true;
    }
    if (code == kStepOverKey) {
        try {
            live_.stepOver(false);
        } catch (const PointError& e) {
            drawMessage(e.what());
        }
        return true;
    }
    return false;
}

}  // namespace zqhost
