// The host's input side while the plug-in holds the screen. The script and the terminal are two
// implementations, chosen at start, so a script shows exactly what a user gets.
#pragma once

namespace zqhost {

class InputFrontEnd {
  public:
    virtual ~InputFrontEnd() = default;
    // The plug-in is waiting for input: hand the machine the next input event (a key, a click,
    // keys typed ahead) or, when there is nothing to give, return without one. Never lets an
    // exception out: the plug-in is on the stack.
    virtual void waitForInput() = 0;
    // While the debuggee runs: whether the user has asked to stop it (pressed a key, which is
    // taken). Never blocks. A script asks at once, at the first look.
    virtual bool breakRequested() { return true; }
};

}  // namespace zqhost
