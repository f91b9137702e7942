// The debugger's own one-line dialog on the message line: F2's (an address toggles a
// breakpoint there; `w LINEAR LEN` and `a LINEAR LEN` watch writes or accesses) and F4's (an
// address to run to). While it is open every key is the dialog's: Esc closes it, Backspace
// takes a character back, Enter carries it out on the live PC and says what came of it.
#pragma once

#include <cstdint>
#include <string>

#include "host/debugger/debuggeestate.h"

namespace zqhost {

class LiveControl;

class PromptDialog {
  public:
    enum class Prompt { None, Break, RunTo };

    // Reads a watchpoint's length against `debuggee`'s registers and symbols.
    PromptDialog(const DebuggeeState& debuggee, LiveControl& live)
        : debuggee_(debuggee), live_(live) {}

    bool isOpen() const { return prompt_ != Prompt::None; }
    void openPrompt(Prompt prompt);
    void promptKey(uint16_t code);

  private:
    void drawPrompt();

    const DebuggeeState& debuggee_;
    LiveControl& live_;
    Prompt prompt_ = Prompt::None;
    std::string promptText_;
};

}  // namespace zqhost
