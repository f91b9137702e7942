// The debugger's run control of a live PC: its state shown at every stop, F8 and F9 as a step
// and a run through the gdb stub, and a lost connection shown on the debugger's screen.
#include "host/debugger/codepane.h"
#include "host/debugger/debugger.h"
#include "host/debugger/screen.h"
#include "host/live/livetarget.h"
#include "machine/machine.h"

namespace zqhost {

using zquser::StopReason;

void Debugger::attachLive(LiveTarget* live) {
    live_ = live;
    liveLost_ = false;
    if (!live_) return;
    live_->install(zqm::machine());
    showLive();
}

void Debugger::showLive() {
    const GuestState& s = live_->state();
    target_.registers = s.registers;
    data_.writeRegisters(target_.registers);
    drawScreen(data_.stopReason());
    noteLiveError();
}

CodeSegment Debugger::liveCodeSegment() const {
    const GuestState& s = live_->state();
    // The state read at a stop carries no CR0: the cached D bit and EFLAGS.VM decide.
    return zqhost::liveCodeSegment(s.cs, s.registers.eflags, std::nullopt);
}

void Debugger::noteLiveError() {
    if (!live_) return;
    std::string error = live_->takeError();
    if (error.empty()) return;
    liveLost_ = true;
    drawMessage("gdb stub: " + error);
}

void Debugger::runLive(bool step) {
    if (liveLost_ || !live_->connected()) {
        liveLost_ = true;
        drawMessage("gdb stub: the guest is not connected; F10 quits");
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
        showLive();
        drawMessage("");
    } catch (const GdbError& e) {
        liveLost_ = true;
        reason = StopReason::Terminated;
        drawMessage(std::string("gdb stub: ") + e.what());
    }
    childStop(reason);
}

}  // namespace zqhost
