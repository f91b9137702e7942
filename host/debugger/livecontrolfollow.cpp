// LiveControl beside gdb: the guest that gdb runs, followed through QEMU's QMP monitor. Each
// STOP is read and shown with the plug-in's stop event, each RESUME marks what is shown as the
// last stop's; zqhost never runs the guest, but for F7's `stop` and `cont` on request.
#include <algorithm>

#include "host/common/ending.h"

#include "host/debugger/debuggerscreen.h"
#include "host/debugger/livecontrol.h"
#include "host/debugger/plugincalls.h"
#include "host/debugger/screen.h"
#include "host/live/livetarget.h"

namespace zqhost {

using zquser::StopReason;

namespace {

StopReason reasonOf(LiveTarget::GuestStatus status) {
    switch (status) {
        case LiveTarget::GuestStatus::Debug:
            return StopReason::Breakpoint;
        case LiveTarget::GuestStatus::Paused:
            return StopReason::KeyInterrupt;
        default:
            return StopReason::Exception;
    }
}

}  // namespace

bool LiveControl::following() const {
    return live_ && live_->followsGdb();
}

int LiveControl::followFd() const {
    if (!following() || liveLost_ || !live_->connected()) return -1;
    return live_->monitor()->fd();
}

void LiveControl::refuseBesideGdb(const std::string& gdbCommand) const {
    if (!following()) return;
    // Within the message line: "advance *0x0010019c" fits.
    throw PointError("beside gdb (--qmp) runs and breaks are gdb's: in gdb, " + gdbCommand);
}

void LiveControl::tellStart() {
    if (startTold_) return;
    startTold_ = true;
    calls_.childStart();
}

void LiveControl::showFollowedRun() {
    drawStatus("Running (gdb runs the guest): shown is the last stop's, as it was then");
}

void LiveControl::showFollowedStop() {
    StopReason reason = reasonOf(live_->status());
    ++stopsShown_;
    data_.setStopReason(reason);
    placeBesideGuest();
    showLive();
    screen_.showPoints();
    calls_.childStop(reason);
    noteLiveError();
    if (liveLost_) return;
    std::string name = debuggee_.stopName();
    drawStatus(std::string("Stopped: ") + zquser::stopReasonName(reason) +
               (name.empty() ? "" : " at " + name) + " (QEMU: " + live_->statusText() +
               (live_->ownStop() ? ", by zqhost's F7" : "") + ")");
    if (live_->ownStop())
        drawMessage("F7's QMP stop; gdb was not told (F7 again or zqhost's end: cont)");
}

bool LiveControl::follow(FollowUntil until) {
    if (followFd() < 0) return false;
    QmpClient& monitor = *live_->monitor();
    bool changed = false;
    try {
        monitor.pollEvents();
        QmpClient::Event event;
        while (monitor.takeEvent(event)) {
            if (event == QmpClient::Event::Resume) {
                live_->guestResumed();
                running_ = true;
                tellStart();
                showFollowedRun();
                changed = true;
                if (until == FollowUntil::Run) break;
                continue;
            }
            if (!live_->readFollowedStop()) continue;  // overtaken: the RESUME follows
            // A guest that ran at the attach had no RESUME: its start event comes first.
            if (running_) tellStart();
            running_ = false;
            startTold_ = false;
            showFollowedStop();
            changed = true;
            if (until == FollowUntil::Stop) break;  // the events after it wait
        }
    } catch (const GdbError& e) {
        loseLive(e.what());
        if (running_) {
            tellStart();
            calls_.childStop(StopReason::Terminated);
        }
        running_ = false;
        return true;
    }
    return changed;
}

bool LiveControl::waitStop(std::chrono::milliseconds wait, bool run) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    const uint64_t shown = stopsShown_;
    for (;;) {
        follow(run ? FollowUntil::Run : FollowUntil::Stop);
        if (run ? running_ : stopsShown_ != shown) return true;
        if (liveLost_ || followFd() < 0) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A request to end (a signal) is looked for every tenth of a second.
        if (left.count() <= 0 || ending::requested()) return false;
        if (!live_->monitor()->eventsKept())
            live_->monitor()->waitEvents(std::min(left, std::chrono::milliseconds(100)));
    }
}

void LiveControl::pauseOrContinue() {
    if (!following()) return;
    if (liveLost_ || !live_->connected()) {
        drawMessage("QMP: not connected (" + liveCause_ + "); F10 quits");
        return;
    }
    try {
        follow();
        if (running_) {
            live_->pauseGuest();
            drawMessage("F7: QMP stop sent; gdb was not told (it waits as if the guest ran)");
        } else {
            live_->continueGuest();
            drawMessage("F7: QMP cont sent; gdb was not told (it still holds its stop)");
        }
    } catch (const GdbError& e) {
        loseLive(e.what());
    }
}

}  // namespace zqhost
