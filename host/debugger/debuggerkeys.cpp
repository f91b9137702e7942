// The debugger's keys: each goes to the plug-in first; one it hands back unchanged is the
// debugger's own (F8 steps, F9 runs, F10 and Alt-X quit, Ctrl-L repaints: the plug-in's own
// inside its windows, and text-mode programs' repaint key, which none of the others is; F2, F4
// and F6 on a live PC; F1 its help and F3 its views, keys no window of the plug-in's takes; F7
// beside gdb, QMP's stop or cont).
// While the debugger's own dialog is open its keys are the dialog's, and while its views are
// open theirs.
#include "host/debugger/debuggerkeys.h"

#include "host/common/keys.h"
#include "host/debugger/debuggeestate.h"
#include "host/debugger/livecontrol.h"
#include "host/debugger/plugincalls.h"
#include "host/debugger/promptdialog.h"
#include "host/debugger/screen.h"
#include "host/debugger/views.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

constexpr uint16_t kBreakKey = key::f(2), kRunToKey = key::f(4), kStepOverKey = key::f(6);
constexpr uint16_t kHelpKey = key::F1, kViewsKey = key::f(3), kFollowKey = key::f(7);
// F2, F4 and F6 on a target file (the key bar leaves them out there).
constexpr const char* kNeedsLivePc =
    "F2, F4 and F6 need a live PC (--gdb): nothing runs in a target file";

// The first part of F1's help; the views' part is theirs.
constexpr const char* kHelpKeys =
    "The debugger's keys\n"
    "  Ctrl-Enter  the plug-in's Selector Window (or Ctrl-J): inside the plug-in's\n"
    "              windows the keys are theirs, F1 each window's help\n"
    "  F1          this help\n"
    "  F3          the views of the stop: a menu of them\n"
    "  F8          step the debuggee\n"
    "  F9          run it to a breakpoint\n"
    "  F2          live PC: a breakpoint set or taken back; w|a LINEAR LEN watches\n"
    "  F4          live PC: run to an address\n"
    "  F6          live PC: step over\n"
    "  F7          beside gdb (--qmp): QMP stop or cont; gdb is not told\n"
    "  F10 Alt-X   quit\n"
    "  Ctrl-L      draw the screen again\n";

}  // namespace

DebuggerKeys::DebuggerKeys(const DebuggeeState& debuggee, PluginCalls& calls, LiveControl& live,
                           PromptDialog& prompt, DebuggerViews& views)
    : debuggee_(debuggee), calls_(calls), live_(live), prompt_(prompt), views_(views) {
    views_.setHelp(kHelpKeys);
}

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
    if (views_.isOpen()) {
        viewsKey(code);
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

void DebuggerKeys::viewsKey(uint16_t code) {
    if (code == key::F10 || code == key::AltX) {
        quit_ = true;
    } else if (code == key::CtrlL) {
        repaint_ = true;
    } else {
        views_.key(code);
        // A view's text may have read a live guest's memory.
        live_.noteLiveError();
    }
}

bool DebuggerKeys::debuggerKey(uint16_t code) {
    if (code == kHelpKey || code == kViewsKey) {
        if (code == kHelpKey) {
            views_.openHelp();
        } else {
            views_.openMenu();
        }
        live_.noteLiveError();
        return true;
    }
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
