// LiveControl's breakpoints and watchpoints, by addresses read at the stop, and the runs that
// take an address: run-to and step-over.
#include "host/debugger/livecontrol.h"

#include "host/common/hex.h"
#include "host/debugger/codepane.h"
#include "host/debugger/debuggerscreen.h"
#include "host/live/livetarget.h"

namespace zqhost {

LiveTarget& LiveControl::requireLive() const {
    if (!live_) throw PointError("breakpoints, watchpoints and runs need a live PC (--gdb)");
    // An address can only be read at a live stop, so the callers check here before they evaluate
    // one. The cause is added to the text only when one was kept.
    if (liveLost_ || !live_->connected())
        throw PointError(liveCause_.empty() ? "the guest is not connected"
                                            : "the guest is not connected (" + liveCause_ + ")");
    return *live_;
}

// An address error leaves as a PointError, so callers have one type to catch for all a point or
// run command cannot do.
uint32_t LiveControl::linearOf(const std::string& address) const {
    try {
        return linearAddress(address, debuggee_.addressScope());
    } catch (const AddressError& e) {
        throw PointError(e.what());
    }
}

namespace {

// gdb's address for a linear one, or its placeholder when the address does not evaluate.
std::string gdbAddress(const LiveControl& control, const std::string& address) {
    try {
        return "*0x" + hexDigits(control.linearOf(address), 1, HexCase::Lower);
    } catch (const PointError&) {
        // A bad address must not hide the refusal itself, so the text then shows only the form of
        // gdb's command.
        return "*ADDRESS";
    }
}

}  // namespace

std::string LiveControl::addBreak(const std::string& address) {
    // The test of following() keeps the address from being evaluated twice when zqhost sets the
    // point itself.
    if (following()) refuseBesideGdb("break " + gdbAddress(*this, address));
    requireLive();
    uint32_t linear = linearOf(address);
    try {
        std::string text = "breakpoint " + screen_.namedPointText(live_->addBreak(linear));
        screen_.showPoints();
        return text;
    } catch (const GdbError& e) {
        throw PointError(e.what());
    }
}

std::string LiveControl::toggleBreak(const std::string& address) {
    if (following()) refuseBesideGdb("break " + gdbAddress(*this, address) + " (clear to delete)");
    requireLive();
    uint32_t linear = linearOf(address);
    // Only an execute point counts as set, so a watchpoint at the address does not stop a
    // breakpoint from being added. The return leaves the loop at once: the list is not walked on
    // after deletePoint has changed it.
    for (const auto& p : live_->points())
        if (p.kind == PointKind::Execute && p.linear == linear) return deletePoint(address);
    return addBreak(address);
}

std::string LiveControl::addWatch(PointKind kind, const std::string& address, uint32_t length) {
    // The cast makes gdb watch exactly `length` bytes: a write watch of 4 bytes at linear 0x1000
    // becomes "watch *(char(*)[4])0x1000".
    if (following())
        refuseBesideGdb(std::string(kind == PointKind::Write ? "watch" : "awatch") + " *(char(*)[" +
                        std::to_string(length) + "])0x" +
                        hexDigits(linearOf(address), 1, HexCase::Lower));
    requireLive();
    uint32_t linear = linearOf(address);
    try {
        std::string text =
            "watchpoint " + screen_.namedPointText(live_->addWatch(kind, linear, length));
        screen_.showPoints();
        return text;
    } catch (const GdbError& e) {
        throw PointError(e.what());
    }
}

std::string LiveControl::deletePoint(const std::string& address) {
    if (following()) refuseBesideGdb("clear " + gdbAddress(*this, address));
    requireLive();
    uint32_t linear = linearOf(address);
    try {
        // Only the address is passed, not a kind, so the text speaks of points.
        bool found = live_->removePoint(linear);
        screen_.showPoints();
        // Thrown inside the try, but a PointError is no GdbError and passes the catch below
        // unchanged.
        if (!found) throw PointError("no breakpoint or watchpoint at " + hexDigits(linear, 8));
        return "deleted the points at " + hexDigits(linear, 8);
    } catch (const GdbError& e) {
        throw PointError(e.what());
    }
}

std::string LiveControl::clearPoints() {
    refuseBesideGdb("delete");
    LiveTarget& live = requireLive();
    // Counted before the clearing, for the text returned at the end.
    size_t count = live.points().size();
    try {
        live.clearPoints();
    } catch (const GdbError& e) {
        // Drawn on failure too, so that the list shows what is held after a clearing that broke
        // off.
        screen_.showPoints();
        throw PointError(e.what());
    }
    screen_.showPoints();
    return "deleted " + std::to_string(count) + " breakpoints and watchpoints";
}

void LiveControl::continueLive(bool untilStop) {
    refuseBesideGdb("continue");
    requireLive();
    runLive(LiveRun::Run, untilStop);
}

void LiveControl::runTo(const std::string& address, bool untilStop) {
    refuseBesideGdb("advance " + gdbAddress(*this, address));
    requireLive();
    // The address is evaluated before runLive is entered, so one that is bad throws while the
    // guest still stands.
    runLive(LiveRun::RunTo, untilStop, linearOf(address), "run-to");
}

void LiveControl::stepOver(bool untilStop) {
    refuseBesideGdb("nexti");
    LiveTarget& live = requireLive();
    // The instruction at CS:EIP as the code pane decodes it: a call is run over, to the
    // instruction after it; anything else is one step.
    CodeSegment segment = debuggee_.liveCodeSegment();
    // EIP is an offset in the code segment and serves to read and decode; the breakpoint below
    // needs the linear address, hence pcLinear there.
    uint32_t eip = live.state().registers.eip;
    auto lines = decodeCodeLines(segment.selector, segment.big,
                                 readCodeBytes(segment, eip, kMaxInstruction), 1);
    noteLiveError();
    // A prefix test: the decoded text must begin with "call". A call of 5 bytes at linear 0x1000
    // gets its one-shot breakpoint at 0x1005. When nothing was decoded, the guest is stepped.
    if (!lines.empty() && lines[0].text.rfind("call", 0) == 0) {
        runLive(LiveRun::RunTo, untilStop, live.pcLinear() + lines[0].length, "step-over");
        return;
    }
    runLive(LiveRun::Step);
}

}  // namespace zqhost
