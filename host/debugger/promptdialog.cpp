#include "host/debugger/promptdialog.h"

#include "host/common/keys.h"
#include "host/debugger/evaluator.h"
#include "host/debugger/livecontrol.h"
#include "host/debugger/screen.h"
#include "host/live/breakpoints.h"

namespace zqhost {
namespace {

// The dialog's text: an address expression and a watchpoint's few words.
constexpr size_t kPromptMost = 60;

std::string trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

}  // namespace

void PromptDialog::openPrompt(Prompt prompt) {
    prompt_ = prompt;
    promptText_.clear();
    drawPrompt();
}

void PromptDialog::drawPrompt() {
    drawMessage(promptLine(prompt_ == Prompt::Break
                               ? "Breakpoint (ADDR toggles; w|a LINEAR LEN watches): "
                               : "Run to (ADDR): ",
                           promptText_));
}

void PromptDialog::promptKey(uint16_t code) {
    if (code == key::Esc) {
        prompt_ = Prompt::None;
        drawMessage("");
        return;
    }
    if (code == key::Backspace) {
        if (!promptText_.empty()) promptText_.pop_back();
        drawPrompt();
        return;
    }
    if (code != key::Enter) {
        char c = static_cast<char>(code & 0xFF);
        if (c >= 0x20 && c < 0x7F && promptText_.size() < kPromptMost) promptText_.push_back(c);
        drawPrompt();
        return;
    }
    Prompt prompt = prompt_;
    prompt_ = Prompt::None;
    std::string text = trimmed(promptText_);
    drawMessage("");
    if (text.empty()) return;
    try {
        if (prompt == Prompt::RunTo) {
            live_.runTo(text, false);
            return;
        }
        // "w LINEAR LEN" and "a LINEAR LEN" watch; anything else is a breakpoint's address.
        if (text.size() > 2 && (text[0] == 'w' || text[0] == 'a') && text[1] == ' ') {
            std::string rest = trimmed(text.substr(2));
            size_t blank = rest.rfind(' ');
            if (blank == std::string::npos) throw PointError("usage: w|a LINEAR LEN");
            EvalContext context{&debuggee_.target.registers, &debuggee_.symbols};
            std::string error;
            auto length = evaluate(rest.substr(blank + 1), context, error);
            if (!length || *length == 0) throw PointError("'" + rest + "': no length " + error);
            drawMessage(live_.addWatch(text[0] == 'w' ? PointKind::Write : PointKind::Access,
                                       rest.substr(0, blank), *length));
            return;
        }
        drawMessage(live_.toggleBreak(text));
    } catch (const PointError& e) {
        drawMessage(e.what());
    }
}

}  // namespace zqhost
