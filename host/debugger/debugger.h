// The stand-in debugger: puts its world (host/world/) and the target (placement.h) into the
// machine, keeps the information block and the state it points to in its own data
// (infoblock.h), and calls the plug-in's entry points the way the real debugger does. Its own
// keys are in debuggerkeys.cpp, the run control of a live PC in debuggerlive.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "api/zquser.h"
#include "host/common/frontend.h"
#include "host/debuggee/targetfile.h"
#include "host/debugger/address.h"
#include "host/debugger/infoblock.h"
#include "host/debugger/screen.h"
#include "host/loader/plugin.h"
#include "host/world/world.h"

namespace zqhost {

// A breakpoint, watchpoint or run command the debugger cannot carry out: no live debuggee, an
// address that does not evaluate, a stub that refuses. The text is one line for the user.
class PointError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class PointKind;
class LiveTarget;
struct CodeSegment;

class Debugger {
  public:
    Debugger(Plugin& plugin, Target target);

    // USERAPIINIT, then a module load for every module of the target.
    void start();
    // Module unloads and USERAPIDONE (unless the debuggee's run already ended with done),
    // then WEP in the 16-bit build.
    void finish();

    void init();
    void done();
    void moduleLoad(const std::optional<std::string>& name, uint32_t value);
    void moduleUnload(const std::optional<std::string>& name, uint32_t value);
    void childStart();
    void childStop(zquser::StopReason reason);
    uint16_t pollForKey(int32_t value);
    // A key the user pressed: to the plug-in; a key it hands back unchanged is the debugger's.
    // Keys the plug-in leaves in the keyboard buffer are the debugger's to read next, and go
    // the same way.
    void key(uint16_t code);

    // The debuggee is a live PC (null: the target's own): its registers and tables replace the
    // target's at every stop, and F8 and F9 step and run it. Stays owned by the caller.
    void attachLive(LiveTarget* live);
    LiveTarget* live() const { return live_; }
    // Why the live debuggee is gone (its connection lost, the first cause kept); nullopt while
    // it is there or when there is none. What is shown of it since is its last stop's.
    std::optional<std::string> liveLostCause() const;
    // A failure of the live debuggee's connection met where nothing could be thrown (a page
    // read: while the plug-in ran, or a script's command read memory), kept and shown.
    void noteLiveError();

    // Breakpoints and watchpoints of a live debuggee, kept by its gdb stub. An address is an
    // expression of the evaluator's (symbols included), SEL:OFF with an expression on each
    // side or a linear address alone. Each returns what it did in a line and shows the list;
    // each throws PointError.
    std::string addBreak(const std::string& address);
    // F2's: the breakpoint at the address taken back where there is one, else set.
    std::string toggleBreak(const std::string& address);
    std::string addWatch(PointKind kind, const std::string& address, uint32_t length);
    std::string deletePoint(const std::string& address);
    std::string clearPoints();
    // The linear address an address names at this stop (address.h): throws PointError for one
    // that does not evaluate, names no segment or lies outside its segment.
    uint32_t linearOf(const std::string& address) const;
    // What addresses are read against at this stop, and the place one names (address.h;
    // throws AddressError).
    AddressScope addressScope() const;
    Place placeOf(const std::string& address) const;
    // CS at this stop as the code pane reads it.
    CodeSegment codeSegment() const;

    // Run control beyond F8 and F9, each with the plug-in's stop events as for them: runs to
    // the next stop; to an address (a one-shot breakpoint); over a call (a one-shot breakpoint
    // after it; any other instruction is stepped). `untilStop`: only a stop of the guest's own
    // ends the run (a script's, which has no key to press), or kScriptRunLimit; otherwise a key
    // does, as for F9. Throw PointError.
    void continueLive(bool untilStop);
    void runTo(const std::string& address, bool untilStop);
    void stepOver(bool untilStop);
    // The longest a script's run waits for the guest to stop; then it is broken (EP_KEYINTR).
    static constexpr int kScriptRunLimitSeconds = 30;

    // Where input comes from while the plug-in holds the screen (none: it gets no input).
    void setFrontEnd(InputFrontEnd* frontEnd) { frontEnd_ = frontEnd; }

    bool quitRequested() const { return quit_; }
    // The repaint key was pressed on the debugger's screen since the last call: the front end
    // draws the whole screen again, whatever the terminal shows now.
    bool takeRepaint() { return std::exchange(repaint_, false); }
    bool holdingScreen() const { return holdingScreen_; }
    bool doneCalled() const { return doneCalled_; }
    // The stop reason the plug-in is shown now.
    zquser::StopReason stopReason() const { return data_.stopReason(); }

    // Guest pointers as the loaded build holds them.
    uint32_t guestPointer(uint32_t offset) const;
    uint32_t evalFunction() const { return evalFunc_; }
    uint16_t hostDataSelector() const { return world_.dataSelector(); }
    uint16_t pluginCodeSelector() const { return world_.pluginCode(); }
    uint16_t pluginDataSelector() const { return world_.pluginData(); }
    const Target& target() const { return target_; }
    Plugin& plugin() { return plugin_; }
    // The entries of both tables in use that are the debugger's own, not the debuggee's: a live
    // guest's as the machine keeps them beside its tables, a target's those it does not declare.
    std::vector<OwnSelector> ownEntries() const;

  private:
    // The machine reset, with the debugger's world for `plugin` and `target` in it.
    static DebuggerWorld makeWorld(const Plugin& plugin, const Target& target);
    void setUpMachine();
    // The debugger's whole screen at a stop: its registers, the code pane, the status line.
    void drawScreen(zquser::StopReason reason);
    CodeSegment liveCodeSegment() const;
    void beforeCall();
    uint32_t evaluatorCall(uint32_t expression, uint32_t result);
    void pressKey(uint16_t code);
    // The live debuggee's state into the target and onto the debugger's screen.
    void showLive();
    // The guest's tables into the machine with the debugger's own entries moved to where the
    // guest's are free at this stop.
    void placeBesideGuest();
    // The evaluator's code address and the information block, again: after the debugger's
    // own selectors moved.
    void writeInfoBlock();
    // Where the processor stands and the debugger's own selectors, onto its screen.
    void drawPlace();
    enum class LiveRun { Step, Run, RunTo };
    // `linear` and `label`: the one-shot breakpoint of RunTo.
    void runLive(LiveRun how, bool untilStop = false, uint32_t linear = 0,
                 const std::string& label = "");
    LiveTarget& requireLive() const;
    // The breakpoint list in the modules' place, and the dialog of F2 and F4 on the message
    // line (debuggerpoints.cpp).
    void drawPoints();
    enum class Prompt { None, Break, RunTo };
    void openPrompt(Prompt prompt);
    void promptKey(uint16_t code);
    // F2, F4 and F6; false for a key that is none of them.
    bool debuggerKey(uint16_t code);
    void drawPrompt();
    // The live debuggee lost: the first cause kept, and shown.
    void loseLive(const std::string& cause);

    Plugin& plugin_;
    Target target_;
    DebuggerWorld world_;
    DebuggerData data_{world_};
    std::map<std::string, uint32_t> symbols_;
    uint32_t evalFunc_ = 0;
    bool quit_ = false;
    bool repaint_ = false;
    bool holdingScreen_ = false;
    bool doneCalled_ = false;
    bool initCalled_ = false;
    bool finished_ = false;
    InputFrontEnd* frontEnd_ = nullptr;
    LiveTarget* live_ = nullptr;
    bool liveLost_ = false;
    std::string liveCause_;  // the first failure of the connection; empty before it
    Prompt prompt_ = Prompt::None;
    std::string promptText_;
};

}  // namespace zqhost
