// LiveControl's runs: the live PC's state shown at every stop, F8 and F9 as a step and a run
// through the gdb stub (run-to and step-over as a run with a one-shot breakpoint), the
// breakpoint or watchpoint a stop is at, and a lost connection shown on the debugger's screen.
#include "host/debugger/livecontrol.h"

#include <chrono>

#include "host/common/hex.h"
#include "host/debugger/debuggerscreen.h"
#include "host/debugger/placement.h"
#include "host/debugger/plugincalls.h"
#include "host/debugger/screen.h"
#include "host/live/livetarget.h"
#include "machine/machine.h"

namespace zqhost {

using zquser::StopReason;

namespace {

// How often a running guest's run looks for a key (and polls the plug-in).
constexpr LiveTarget::Milliseconds kRunPoll{50};

}  // namespace

LiveControl::LiveControl(DebuggeeState& debuggee, DebuggerWorld& world, PluginCalls& calls,
                         DebuggerScreen& screen)
    : debuggee_(debuggee),
      world_(world),
      calls_(calls),
      screen_(screen),
      live_(debuggee.live),
      target_(debuggee.target),
      data_(calls.data()) {}

void LiveControl::attach(LiveTarget* live) {
    live_ = live;
    liveLost_ = false;
    liveCause_.clear();
    if (!live_) return;
    placeBesideGuest();
    showLive();
    std::string name = debuggee_.stopName();
    std::string at = name.empty() ? "" : ", at " + name;
    if (following()) {
        running_ = live_->status() == LiveTarget::GuestStatus::Running;
        startTold_ = false;
        if (running_)
            drawStatus("Running (gdb runs the guest): shown is what the monitor read at attach");
        else
            drawStatus("Stopped: at attach, as QEMU holds the guest (" + live_->statusText() + ")" +
                       at);
        return;
    }
    drawStatus("Stopped: at attach, where the gdb stub holds the guest" + at);
}

std::optional<std::string> LiveControl::lostCause() const {
    if (!live_ || (!liveLost_ && live_->connected())) return std::nullopt;
    return liveCause_.empty() ? std::string("the connection to ") + live_->peerName() + " is closed"
                              : liveCause_;
}

void LiveControl::placeBesideGuest() {
    // The 16-bit plug-in holds far pointers into the debugger's data once it is initialised;
    // the 32-bit one reaches that data by flat addresses only.
    bool dataAndCode = !calls_.build16() || !calls_.initCalled();
    zqm::machine().heap().releaseIdleSegments();
    bool moved = world_.placeAround(dataAndCode, [this] { live_->install(zqm::machine()); });
    if (calls_.build16()) reserveFarHeap();
    // Only the 16-bit block holds the selectors (its far pointers); the 32-bit one is flat.
    if (moved && calls_.build16()) calls_.writeInfoBlock();
}

void LiveControl::showLive() {
    const GuestState& s = live_->state();
    target_.registers = s.registers;
    data_.writeRegisters(target_.registers);
    screen_.draw(data_.stopReason());
    screen_.showPoints();
    noteLiveError();
}

void LiveControl::noteLiveError() {
    if (!live_) return;
    std::string error = live_->takeError();
    if (error.empty()) return;
    loseLive(error);
}

void LiveControl::loseLive(const std::string& cause) {
    liveLost_ = true;
    // What fails after the first failure follows from it; the first says why.
    if (liveCause_.empty()) liveCause_ = cause;
    drawMessage((following() ? "QMP: " : "gdb stub: ") + liveCause_);
}

void LiveControl::runLive(LiveRun how, bool untilStop, uint32_t linear, const std::string& label) {
    if (following()) {
        try {
            refuseBesideGdb(how == LiveRun::Step    ? "stepi"
                            : how == LiveRun::RunTo ? "advance *ADDRESS"
                                                    : "continue");
        } catch (const PointError& e) {
            drawMessage(e.what());
        }
        return;
    }
    if (liveLost_ || !live_->connected()) {
        liveLost_ = true;
        drawMessage(liveCause_.empty() ? "gdb stub: the guest is not connected; F10 quits"
                                       : "gdb stub: not connected (" + liveCause_ + "); F10 quits");
        return;
    }
    calls_.childStart();
    StopReason reason = StopReason::Trace;
    try {
        LiveTarget::Stop stop;
        auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(kScriptRunLimitSeconds);
        auto interrupt = [&] {
            calls_.pollForKey(0);
            if (untilStop) return std::chrono::steady_clock::now() > deadline;
            return !calls_.frontEnd() || calls_.frontEnd()->breakRequested();
        };
        if (how == LiveRun::Step) {
            stop = live_->step();
        } else {
            drawStopReason(StopReason::Running);
            stop = how == LiveRun::RunTo ? live_->runTo(linear, interrupt, kRunPoll, label)
                                         : live_->run(interrupt, kRunPoll);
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
        // The screen is drawn anew, message line included: a failure met while the code
        // bytes are read is the message it is left with.
        showLive();
        if (!stop.point.empty() && !liveLost_) {
            std::string where = hexDigits(live_->state().registers.cs, 4) + ":" +
                                hexDigits(live_->state().registers.eip, 8);
            if (std::string name = debuggee_.stopName(); !name.empty()) where += " " + name;
            // A watchpoint stops the guest once the access is done: EIP is past it.
            drawMessage(stop.watchAddress
                            ? "Watchpoint " + stop.point + " hit at " +
                                  hexDigits(*stop.watchAddress, 8) + " (insn before " + where + ")"
                            : "Stopped at breakpoint " + stop.point + " (" + where + ")");
        }
    } catch (const GdbError& e) {
        if (live_->connected()) {
            // Refused before the guest ran (a one-shot breakpoint): it stands where it stood.
            reason = data_.stopReason();
            drawMessage(std::string("gdb stub: ") + e.what());
        } else {
            reason = StopReason::Terminated;
            loseLive(e.what());
        }
    }
    screen_.showPoints();
    calls_.childStop(reason);
    noteLiveError();  // the plug-in's reads at the stop
}

}  // namespace zqhost
