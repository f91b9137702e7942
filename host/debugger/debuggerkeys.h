// The keys the user presses on the debugger: each goes to the plug-in first; one it hands back
// unchanged is the debugger's own (F8 steps, F9 runs, F10 and Alt-X quit, Ctrl-L repaints; on a
// live PC F2 and F4 open the dialog, F6 steps over; F1 opens the help and F3 the views'
// menu). While the debugger's own dialog is open its keys are the dialog's, and while its
// views are open theirs (but F10 and Alt-X, which quit, and Ctrl-L, which repaints).
#pragma once

#include <cstdint>
#include <utility>

namespace zqhost {

struct DebuggeeState;
class LiveControl;
class PluginCalls;
class PromptDialog;
class DebuggerViews;

class DebuggerKeys {
  public:
    DebuggerKeys(const DebuggeeState& debuggee, PluginCalls& calls, LiveControl& live,
                 PromptDialog& prompt, DebuggerViews& views);

    // A key the user pressed; keys the plug-in leaves in the keyboard buffer are the
    // debugger's to read next, and go the same way.
    void key(uint16_t code);

    bool quitRequested() const { return quit_; }
    // The repaint key was pressed on the debugger's screen since the last call.
    bool takeRepaint() { return std::exchange(repaint_, false); }

  private:
    void pressKey(uint16_t code);
    // F1, F2, F3, F4 and F6; false for a key that is none of them.
    bool debuggerKey(uint16_t code);
    // A key while the views are open.
    void viewsKey(uint16_t code);

    const DebuggeeState& debuggee_;
    PluginCalls& calls_;
    LiveControl& live_;
    PromptDialog& prompt_;
    DebuggerViews& views_;
    bool quit_ = false;
    bool repaint_ = false;
};

}  // namespace zqhost
