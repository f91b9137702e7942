// The debugger's breakpoints and watchpoints on a live PC: addresses evaluated at the stop,
// the list on its screen, F2's and F4's dialog on the message line, run-to and step-over.
#include <cctype>

#include "host/common/hex.h"
#include "host/common/keys.h"
#include "host/debugger/codepane.h"
#include "host/debugger/debugger.h"
#include "host/debugger/evaluator.h"
#include "host/debugger/screen.h"
#include "host/live/livetarget.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

constexpr uint16_t kBreakKey = key::f(2), kRunToKey = key::f(4), kStepOverKey = key::f(6);
// The dialog's text: an address expression and a watchpoint's few words.
constexpr size_t kPromptMost = 60;

// A text of nothing but blanks and tabs gives an empty string; without the npos test substr would
// throw on it.
std::string trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

}  // namespace

// The breakpoint and run commands come through here, directly or by linearOf, before they use
// live_. runLive relies on that, as it uses the pointer without a null test.
LiveTarget& Debugger::requireLive() const {
    if (!live_) throw PointError("breakpoints, watchpoints and runs need a live PC (--gdb)");
    // A connection error once noted sets liveLost_, and commands are then refused until the next
    // attachLive, even if connected() still holds.
    if (liveLost_ || !live_->connected())
        throw PointError(liveCause_.empty() ? "the guest is not connected"
                                            : "the guest is not connected (" + liveCause_ + ")");
    return *live_;
}

uint32_t Debugger::linearOf(const std::string& address) const {
    // A live PC's tables as its processor holds them; a target file's debuggee's are the
    // machine's.
    if (live_) requireLive();
    EvalContext context{&target_.registers, &symbols_};
    auto value = [&](const std::string& text) {
        std::string error;
        auto v = evaluate(text, context, error);
        if (!v) throw PointError("'" + text + "': " + error);
        return *v;
    };
    std::string text = trimmed(address);
    size_t colon = text.find(':');
    if (colon == std::string::npos) return value(text);
    uint32_t selector = value(text.substr(0, colon)), offset = value(text.substr(colon + 1));
    if (selector > 0xFFFF) throw PointError("'" + text + "': the selector is wider than 16 bits");
    uint32_t cr0 = live_ ? live_->state().cr0 : target_.place.cr0;
    uint32_t eflags = live_ ? live_->state().registers.eflags : target_.registers.eflags;
    bool paragraphs = (cr0 != 0 && !(cr0 & 1)) || (eflags & 0x20000);
    if (paragraphs) return (selector << 4) + offset;
    const zqm::Descriptor* d = nullptr;
    if (live_) {
        const auto& table = (selector & 4) ? live_->ldt() : live_->gdt();
        size_t index = selector >> 3;
        if (index < table.size()) d = &table[index];
    } else {
        d = zqm::machine().descriptorFor(static_cast<uint16_t>(selector));
    }
    if ((selector & 0xFFFC) == 0 || !d || !d->present())
        throw PointError("'" + text + "': " + hexDigits(selector, 4) +
                         " names no present descriptor of the guest's");
    if (!d->expandDown() && offset > d->byteLimit())
        throw PointError("'" + text + "': the offset is past the segment's limit " +
                         hexDigits(d->byteLimit(), 8));
    return d->base() + offset;
}

std::string Debugger::addBreak(const std::string& address) {
    requireLive();
    uint32_t linear = linearOf(address);
    try {
        std::string text = "breakpoint " + pointText(live_->addBreak(linear));
        drawPoints();
        return text;
    } catch (const GdbError& e) {
        throw PointError(e.what());
    }
}

std::string Debugger::toggleBreak(const std::string& address) {
    requireLive();
    uint32_t linear = linearOf(address);
    for (const auto& p : live_->points())
        if (p.kind == PointKind::Execute && p.linear == linear) return deletePoint(address);
    return addBreak(address);
}

std::string Debugger::addWatch(PointKind kind, const std::string& address, uint32_t length) {
    requireLive();
    uint32_t linear = linearOf(address);
    try {
        std::string text = "watchpoint " + pointText(live_->addWatch(kind, linear, length));
        drawPoints();
        return text;
    } catch (const GdbError& e) {
        throw PointError(e.what());
    }
}

std::string Debugger::deletePoint(const std::string& address) {
    requireLive();
    uint32_t linear = linearOf(address);
    try {
        bool found = live_->removePoint(linear);
        drawPoints();
        if (!found) throw PointError("no breakpoint or watchpoint at " + hexDigits(linear, 8));
        return "deleted the points at " + hexDigits(linear, 8);
    } catch (const GdbError& e) {
        throw PointError(e.what());
    }
}

std::string Debugger::clearPoints() {
    LiveTarget& live = requireLive();
    // Counted before the points go, for the answer.
    size_t count = live.points().size();
    try {
        live.clearPoints();
    } catch (const GdbError& e) {
        // Redrawn after a failure too, so that the screen shows the points still listed.
        drawPoints();
        throw PointError(e.what());
    }
    drawPoints();
    return "deleted " + std::to_string(count) + " breakpoints and watchpoints";
}

void Debugger::continueLive(bool untilStop) {
    requireLive();
    runLive(LiveRun::Run, untilStop);
}

void Debugger::runTo(const std::string& address, bool untilStop) {
    requireLive();
    runLive(LiveRun::RunTo, untilStop, linearOf(address), "run-to");
}

void Debugger::stepOver(bool untilStop) {
    LiveTarget& live = requireLive();
    // The instruction at CS:EIP as the code pane decodes it: a call is run over, to the
    // instruction after it; anything else is one step.
    CodeSegment segment = liveCodeSegment();
    uint32_t eip = live.state().registers.eip;
    auto lines = decodeCodeLines(segment.selector, segment.big,
                                 readCodeBytes(segment, eip, kMaxInstruction), 1);
    // If reading the code bytes failed, this sets liveLost_, and runLive below then shows a
    // message and does not start the guest.
    noteLiveError();
    if (!lines.empty() && lines[0].text.rfind("call", 0) == 0) {
        // With pcLinear() at 0x1000 and a call of 5 bytes, the one-shot breakpoint goes to 0x1005.
        runLive(LiveRun::RunTo, untilStop, live.pcLinear() + lines[0].length, "step-over");
        return;
    }
    // A step never asks runLive's interrupt check, so untilStop has no use here.
    runLive(LiveRun::Step);
}

void Debugger::drawPoints() {
    if (!live_) return;
    std::vector<std::string> lines;
    for (const auto& p : live_->points()) lines.push_back(pointText(p));
    drawPointList(lines);
}

void Debugger::openPrompt(Prompt prompt) {
    // While this is not None, pressKey gives its keys to promptKey and not to the plug-in; Esc and
    // Enter set it back.
    prompt_ = prompt;
    promptText_.clear();
    drawPrompt();
}

void Debugger::drawPrompt() {
    drawMessage((prompt_ == Prompt::Break ? "Breakpoint (ADDR toggles; w|a LINEAR LEN watches): "
                                          : "Run to (ADDR): ") +
                promptText_ + "_");
}

void Debugger::promptKey(uint16_t code) {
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
        // The low byte of the key code is the character. Codes without a printable ASCII one add
        // nothing, nor does a key once the text is full.
        char c = static_cast<char>(code & 0xFF);
        if (c >= 0x20 && c < 0x7F && promptText_.size() < kPromptMost) promptText_.push_back(c);
        drawPrompt();
        return;
    }
    // The dialog is closed and its line cleared before the command runs, because the command
    // leaves its own message there and an error must not leave the dialog open.
    Prompt prompt = prompt_;
    prompt_ = Prompt::None;
    std::string text = trimmed(promptText_);
    drawMessage("");
    if (text.empty()) return;
    try {
        if (prompt == Prompt::RunTo) {
            runTo(text, false);
            return;
        }
        // "w LINEAR LEN" and "a LINEAR LEN" watch; anything else is a breakpoint's address.
        if (text.size() > 2 && (text[0] == 'w' || text[0] == 'a') && text[1] == ' ') {
            std::string rest = trimmed(text.substr(2));
            // The last blank divides address from length, so the address may hold blanks itself:
            // "w eax + 4 2" watches 2 bytes at eax + 4.
            size_t blank = rest.rfind(' ');
            if (blank == std::string::npos) throw PointError("usage: w|a LINEAR LEN");
            EvalContext context{&target_.registers, &symbols_};
            std::string error;
            // The length is an expression too, hexadecimal by default: 10 means 16 bytes.
            auto length = evaluate(rest.substr(blank + 1), context, error);
            if (!length || *length == 0) throw PointError("'" + rest + "': no length " + error);
            drawMessage(addWatch(text[0] == 'w' ? PointKind::Write : PointKind::Access,
                                 rest.substr(0, blank), *length));
            return;
        }
        drawMessage(toggleBreak(text));
    } catch (const PointError& e) {
        drawMessage(e.what());
    }
}

bool Debugger::debuggerKey(uint16_t code) {
    if (code == kBreakKey || code == kRunToKey) {
        if (!live_) {
            drawMessage(
                "breakpoints and run-to need a live PC (--gdb): a target file is a "
                "snapshot in which nothing runs");
            return true;
        }
        openPrompt(code == kBreakKey ? Prompt::Break : Prompt::RunTo);
        return true;
    }
    // Without a live PC this key is not taken and falls through to pressKey's switch, which
    // ignores it.
    if (code == kStepOverKey && live_) {
        try {
            stepOver(false);
        } catch (const PointError& e) {
            drawMessage(e.what());
        }
        return true;
    }
    return false;
}

}  // namespace zqhost
