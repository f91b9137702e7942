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
    if (!live_) return;
    placeBesideGuest();
    showLive();
    drawStatus("Stopped: at attach, where the gdb stub holds the guest");
}

void Debugger::placeBesideGuest() {
    // The 16-bit plug-in holds far pointers into the debugger's data once it is initialised;
    // the 32-bit one reaches that data by flat addresses only.
    bool dataAndCode = !plugin_.build16() || !initCalled_;
    zqm::machine().heap().releaseIdleSegments();
    bool moved = world_.placeAround(dataAndCode, [this] { live_->install(zqm::machine()); });
    // Only the 16-bit block holds the selectors (its far pointers); the 32-bit one is flat.
    if (moved && plugin_.build16()) writeInfoBlock();
}

void Debugger::showLive() {
    const GuestState& s = live_->state();
    target_.registers = s.registers;
    data_.writeRegisters(target_.registers);
    drawDebuggerScreen(target_, plugin_.info().module, data_.stopReason());
    drawPlace();
    std::vector<int> bytes(96, -1);
    uint32_t at = s.cs.base + s.registers.eip;
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t b = 0;
        if (zqm::machine().memory().read(at + static_cast<uint32_t>(i), &b, 1, zqm::View::debuggee))
            bytes[i] = b;
    }
    drawCodeBytes(s.registers.cs, s.registers.eip, bytes);
    noteLiveError();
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
        placeBesideGuest();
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
