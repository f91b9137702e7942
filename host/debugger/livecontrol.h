// The run control of a live PC: its state shown at every stop, a step and a run through the
// gdb stub with the plug-in's stop events as for F8 and F9 (run-to and step-over as a run with
// a one-shot breakpoint), its breakpoints and watchpoints (kept by the stub) set from
// addresses read at the stop, and a lost connection shown on the debugger's screen.
// livecontrol.cpp runs the guest, livecontrolpoints.cpp holds the points and the runs that
// take an address.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/debugger/debuggeestate.h"
#include "host/debugger/infoblock.h"
#include "host/world/world.h"

namespace zqhost {

// A breakpoint, watchpoint or run command the debugger cannot carry out: no live debuggee, an
// address that does not evaluate, a stub that refuses. The text is one line for the user.
class PointError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class PointKind;
class DebuggerScreen;
class LiveTarget;
class PluginCalls;

class LiveControl {
  public:
    LiveControl(DebuggeeState& debuggee, DebuggerWorld& world, PluginCalls& calls,
                DebuggerScreen& screen);

    // The debuggee becomes `live` (null: the target's own): its registers and tables replace
    // the target's at every stop. Stays owned by the caller.
    void attach(LiveTarget* live);

    // Breakpoints and watchpoints, by an address as address.h reads it. Each returns what it
    // did in a line and shows the list; each throws PointError.
    std::string addBreak(const std::string& address);
    // F2's: the breakpoint at the address taken back where there is one, else set.
    std::string toggleBreak(const std::string& address);
    std::string addWatch(PointKind kind, const std::string& address, uint32_t length);
    std::string deletePoint(const std::string& address);
    std::string clearPoints();
    // The linear address an address names at this stop (address.h): throws PointError for one
    // that does not evaluate, names no segment or lies outside its segment.
    uint32_t linearOf(const std::string& address) const;

    // Runs, each with the plug-in's stop events as for F8 and F9: to the next stop; to an
    // address (a one-shot breakpoint); over a call (a one-shot breakpoint after it; any other
    // instruction is stepped). `untilStop`: only a stop of the guest's own ends the run (a
    // script's, which has no key to press), or kScriptRunLimitSeconds; otherwise a key does,
    // as for F9. Throw PointError.
    void continueLive(bool untilStop);
    void runTo(const std::string& address, bool untilStop);
    void stepOver(bool untilStop);
    // The longest a script's run waits for the guest to stop; then it is broken (EP_KEYINTR).
    static constexpr int kScriptRunLimitSeconds = 30;

    // F8's and F9's on a live PC (a lost connection is said on the message line, not thrown);
    // `linear` and `label`: the one-shot breakpoint of RunTo.
    enum class LiveRun { Step, Run, RunTo };
    void runLive(LiveRun how, bool untilStop = false, uint32_t linear = 0,
                 const std::string& label = "");

    // Beside gdb (--qmp, livecontrolfollow.cpp): the guest followed, never run by zqhost.
    bool following() const;
    // The descriptor to wait on for the monitor's events; -1 when there is none.
    int followFd() const;
    // Acts on the monitor's events that have come, without waiting for more: at a STOP the new
    // stop is read and shown, the plug-in given its stop event (EP_BKPT for a stop by the stub,
    // query-status `debug`; EP_KEYINTR for one by a monitor, `paused`); at a RESUME its start
    // event, and the status line says the guest runs and what is shown is the last stop's.
    // A stop that a RESUME overtakes is dropped. True when the screen changed. `until`: the
    // events after the first stop shown (or run) are left for the next call.
    enum class FollowUntil { All, Stop, Run };
    bool follow(FollowUntil until = FollowUntil::All);
    // Waits up to `wait` for the next stop to be shown (`run`: for the guest to run); false
    // when none came in that time.
    bool waitStop(std::chrono::milliseconds wait, bool run = false);
    // F7's: QMP `stop` when the guest runs, `cont` when it stands; gdb is not told.
    void pauseOrContinue();
    // Beside gdb, zqhost's own breakpoints and runs refuse: PointError naming gdb's command.
    void refuseBesideGdb(const std::string& gdbCommand) const;
    bool guestRunning() const { return running_; }

    // A failure of the live debuggee's connection met while the plug-in ran, onto the screen.
    void noteLiveError();
    // Why the live debuggee is gone, the first cause kept; nullopt while it is there.
    std::optional<std::string> lostCause() const;

  private:
    LiveTarget& requireLive() const;
    // The guest's tables into the machine with the debugger's own entries moved to where the
    // guest's are free at this stop.
    void placeBesideGuest();
    // The live debuggee's state into the target and onto the debugger's screen.
    void showLive();
    // The live debuggee lost: the first cause kept, and shown.
    void loseLive(const std::string& cause);

    DebuggeeState& debuggee_;
    DebuggerWorld& world_;
    PluginCalls& calls_;
    DebuggerScreen& screen_;
    // The debuggee's live PC and target, and the block's state, by the names the run uses.
    LiveTarget*& live_;
    Target& target_;
    DebuggerData& data_;
    // Beside gdb: the stop read, with its stop event.
    void showFollowedStop();
    void showFollowedRun();
    // USERAPICHILDSTART, once per run.
    void tellStart();
    bool running_ = false;
    bool startTold_ = false;  // the plug-in was told the guest runs, since its last stop
    uint64_t stopsShown_ = 0;
    bool liveLost_ = false;
    std::string liveCause_;  // the first failure of the connection; empty before it
};

}  // namespace zqhost
