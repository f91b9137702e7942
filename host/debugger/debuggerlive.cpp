// The debugger's run control of a live PC: its state shown at every stop, F8 and F9 as a step
// and a run through the gdb stub, and a lost connection shown on the debugger's screen.
#include "host/debugger/debugger.h"
#include "host/debugger/screen.h"
#include "host/live/livetarget.h"
#include "machine/machine.h"

namespace zqhost {

using zquser::StopReason;

void Debugger::attachLive(LiveTarget* live) {
    live_ = live;
    liveLost_ = false;
    liveCause_.clear();
    if (!live_) return;
    live_->install(zqm::machine());
    showLive();
}

void Debugger::showLive() {
    const GuestState& s = live_->state();
    target_.registers = s.registers;
    data_.writeRegisters(target_.registers);
    drawDebuggerScreen(target_, plugin_.info().module, data_.stopReason());
    std::vector<int> bytes(96, -1);
    uint32_t at = s.cs.base + s.registers.eip;
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t b = 0;
        if (zqm::machine().memory().read(at + static_cast<uint32_t>(i), &b, 1)) bytes[i] = b;
    }
    drawCodeBytes(s.registers.cs, s.registers.eip, bytes);
    noteLiveError();
}

void Debugger::noteLiveError() {
    if (!live_) return;
    std::string error = live_->takeError();
    if (error.empty()) return;
    loseLive(error);
}

void Debugger::loseLive(const std::string& cause) {
    liveLost_ = true;
    // What fails after the first failure follows from it; the first says why.
    if (liveCause_.empty()) liveCause_ = cause;
    drawMessage("gdb stub: " + liveCause_);
}

void Debugger::runLive(bool step) {
    if (liveLost_ || !live_->connected()) {
        liveLost_ = true;
        drawMessage(liveCause_.empty() ? "gdb stub: the guest is not connected; F10 quits"
                                       : "gdb stub: not connected (" + liveCause_ + "); F10 quits");
        return;
    }
    childStart();
    StopReason reason = StopReason::Trace;
    try {
        LiveTarget::Stop stop;
        if (step) {
            stop = live_->step();
        } else {
            drawStopReason(StopReason::Running);
            stop = live_->run([this] {
                pollForKey(0);
                return !frontEnd_ || frontEnd_->breakRequested();
            });
        }
        switch (stop.kind) {
            case LiveTarget::StopKind::Step:
                reason = StopReason::Trace;
                break;
            case LiveTarget::StopKind::Breakpoint:
                reason = StopReason::Breakpoint;
                break;
            case LiveTarget::StopKind::Interrupted:
                reason = StopReason::KeyInterrupt;
                break;
            case LiveTarget::StopKind::Signal:
                reason = StopReason::Exception;
                break;
            case LiveTarget::StopKind::Exited:
                reason = StopReason::Terminated;
                break;
        }
        data_.setStopReason(reason);
        // The screen is drawn anew, message line included: a failure met while the code
        // bytes are read is the message it is left with.
        showLive();
    } catch (const GdbError& e) {
        reason = StopReason::Terminated;
        loseLive(e.what());
    }
    childStop(reason);
    noteLiveError();  // the plug-in's reads at the stop
}

}  // namespace zqhost
