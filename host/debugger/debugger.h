// The stand-in debugger: puts its world (host/world/) and the target (placement.h) into the
// machine and joins the jobs that make it, each in its own class: the plug-in's entry points
// called the way the real debugger calls them, with the information block kept current
// (plugincalls.h); its screen (debuggerscreen.h); its keys (debuggerkeys.h) and the dialog of
// F2 and F4 (promptdialog.h) and its views (views.h); the run control of a live PC with its
// breakpoints and watchpoints (livecontrol.h). What they share is the debuggee at this stop
// (debuggeestate.h). The calls below are theirs, for the front ends (the terminal session, scripts)
// and the tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/zquser.h"
#include "host/common/frontend.h"
#include "host/debuggee/targetfile.h"
#include "host/debugger/address.h"
#include "host/debugger/debuggeestate.h"
#include "host/debugger/debuggerkeys.h"
#include "host/debugger/debuggerscreen.h"
#include "host/debugger/livecontrol.h"
#include "host/debugger/plugincalls.h"
#include "host/debugger/promptdialog.h"
#include "host/debugger/screen.h"
#include "host/debugger/views.h"
#include "host/loader/plugin.h"
#include "host/world/world.h"

namespace zqhost {

struct CodeSegment;

class Debugger {
  public:
    // `symbols`: the files --symbols names, whose names the debuggee's addresses are given
    // beside the target's own variables, whatever the debuggee is (a live PC's too).
    Debugger(Plugin& plugin, Target target, std::vector<SymbolFile> symbols = {});
    Debugger(const Debugger&) = delete;
    Debugger& operator=(const Debugger&) = delete;

    // The plug-in's entry points (plugincalls.h): start and finish, and each call alone.
    void start() { calls_.start(); }
    void finish() { calls_.finish(); }
    void init() { calls_.init(); }
    void done() { calls_.done(); }
    void moduleLoad(const std::optional<std::string>& name, uint32_t value) {
        calls_.moduleLoad(name, value);
    }
    void moduleUnload(const std::optional<std::string>& name, uint32_t value) {
        calls_.moduleUnload(name, value);
    }
    void childStart() { calls_.childStart(); }
    void childStop(zquser::StopReason reason) { calls_.childStop(reason); }
    uint16_t pollForKey(int32_t value) { return calls_.pollForKey(value); }
    // A key the user pressed (debuggerkeys.h).
    void key(uint16_t code) { keys_.key(code); }

    // The debuggee is a live PC (null: the target's own): its registers and tables replace the
    // target's at every stop, and F8 and F9 step and run it. Stays owned by the caller.
    void attachLive(LiveTarget* live) { live_.attach(live); }
    LiveTarget* live() const { return debuggee_.live; }
    // Why the live debuggee is gone (its connection lost, the first cause kept); nullopt while
    // it is there or when there is none. What is shown of it since is its last stop's.
    std::optional<std::string> liveLostCause() const { return live_.lostCause(); }
    // A failure of the live debuggee's connection met where nothing could be thrown (a page
    // read: while the plug-in ran, or a script's command read memory), kept and shown.
    void noteLiveError() { live_.noteLiveError(); }
    // Beside gdb (--qmp): the monitor's descriptor to wait on (-1: none), its events acted on
    // (true when the screen changed), a wait for the next stop shown (livecontrol.h).
    bool following() const { return live_.following(); }
    int followFd() const { return live_.followFd(); }
    bool follow() { return live_.follow(); }
    bool waitStop(std::chrono::milliseconds wait, bool run = false) {
        return live_.waitStop(wait, run);
    }
    bool guestRunning() const { return live_.guestRunning(); }

    // A live debuggee's breakpoints, watchpoints and runs (livecontrol.h); each throws
    // PointError.
    std::string addBreak(const std::string& address) { return live_.addBreak(address); }
    std::string toggleBreak(const std::string& address) { return live_.toggleBreak(address); }
    std::string addWatch(PointKind kind, const std::string& address, uint32_t length) {
        return live_.addWatch(kind, address, length);
    }
    std::string deletePoint(const std::string& address) { return live_.deletePoint(address); }
    std::string clearPoints() { return live_.clearPoints(); }
    uint32_t linearOf(const std::string& address) const { return live_.linearOf(address); }
    void continueLive(bool untilStop) { live_.continueLive(untilStop); }
    void runTo(const std::string& address, bool untilStop) { live_.runTo(address, untilStop); }
    void stepOver(bool untilStop) { live_.stepOver(untilStop); }
    static constexpr int kScriptRunLimitSeconds = LiveControl::kScriptRunLimitSeconds;

    // The debuggee at this stop (debuggeestate.h).
    AddressScope addressScope() const { return debuggee_.addressScope(); }
    Place placeOf(const std::string& address) const { return debuggee_.placeOf(address); }
    CodeSegment codeSegment() const { return debuggee_.codeSegment(); }
    std::vector<OwnSelector> ownEntries() const { return debuggee_.ownEntries(); }
    const Target& target() const { return debuggee_.target; }
    const SymbolTable& symbols() const { return debuggee_.symbols; }

    // Where input comes from while the plug-in holds the screen (none: it gets no input).
    void setFrontEnd(InputFrontEnd* frontEnd) { calls_.setFrontEnd(frontEnd); }

    // A view of the debugger's (F3's menu; views.h), in the menu's order.
    void addView(DebuggerViews::View view) { views_.add(std::move(view)); }
    const DebuggerViews& views() const { return views_; }

    bool quitRequested() const { return keys_.quitRequested(); }
    // The repaint key was pressed on the debugger's screen since the last call: the front end
    // draws the whole screen again, whatever the terminal shows now.
    bool takeRepaint() { return keys_.takeRepaint(); }
    bool holdingScreen() const { return calls_.holdingScreen(); }
    bool doneCalled() const { return calls_.doneCalled(); }
    // The stop reason the plug-in is shown now.
    zquser::StopReason stopReason() const { return calls_.data().stopReason(); }

    // Guest pointers as the loaded build holds them.
    uint32_t guestPointer(uint32_t offset) const { return calls_.guestPointer(offset); }
    uint32_t evalFunction() const { return calls_.evalFunction(); }
    uint16_t hostDataSelector() const { return world_.dataSelector(); }
    uint16_t pluginCodeSelector() const { return world_.pluginCode(); }
    uint16_t pluginDataSelector() const { return world_.pluginData(); }
    Plugin& plugin() { return plugin_; }

  private:
    // The machine reset, with the debugger's world for `plugin` and `target` in it.
    static DebuggerWorld makeWorld(const Plugin& plugin, const Target& target);
    void setUpMachine(std::vector<SymbolFile> symbols);

    // Each job holds references to those above it; the order is theirs.
    Plugin& plugin_;
    DebuggeeState debuggee_;
    DebuggerWorld world_;
    DebuggerScreen screen_;
    PluginCalls calls_;
    LiveControl live_;
    PromptDialog prompt_;
    DebuggerViews views_;
    DebuggerKeys keys_;
};

}  // namespace zqhost
