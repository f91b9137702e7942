// The plug-in's entry points called the way the real debugger calls them: each on the
// debugger's stack with the plug-in's own segments, the information block and the state it
// points to kept current in the debugger's data (infoblock.h), the evaluator behind EvalFunc,
// and the input the plug-in asks for while it holds the screen handed over by the front end.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "api/zquser.h"
#include "host/common/frontend.h"
#include "host/debugger/debuggeestate.h"
#include "host/debugger/infoblock.h"
#include "host/loader/plugin.h"
#include "host/world/world.h"

namespace zqhost {

class DebuggerScreen;

class PluginCalls {
  public:
    // Draws the status line on `screen` at every stop it tells the plug-in of.
    PluginCalls(Plugin& plugin, DebuggeeState& debuggee, DebuggerWorld& world,
                DebuggerScreen& screen);

    // USERAPIINIT, then a module load for every module of the target.
    void start();
    // Module unloads and USERAPIDONE (unless the debuggee's run already ended with done),
    // then WEP in the 16-bit build; once only.
    void finish();

    void init();
    void done();
    void moduleLoad(const std::optional<std::string>& name, uint32_t value);
    void moduleUnload(const std::optional<std::string>& name, uint32_t value);
    // Both first tell the observer set with setRunObserver that the stop changes.
    void childStart();
    // The stop reason into the block and onto the status line, then the plug-in told.
    void childStop(zquser::StopReason reason);
    uint16_t pollForKey(int32_t value);
    // A key to the plug-in, which holds the screen while it has it; what it hands back.
    uint16_t keyPressed(uint16_t code);

    // The evaluator's code address and the information block, again: at the start and after
    // the debugger's own selectors moved.
    void writeInfoBlock();
    // The block's state beyond its pointers: the registers and the stop reason.
    DebuggerData& data() { return data_; }
    const DebuggerData& data() const { return data_; }
    // The plug-in asks for input only while it holds the screen; the front end answers.
    void answerInputRequests();

    // Called before the debuggee starts and before it stops (none: nothing is).
    void setRunObserver(std::function<void()> observer) { runObserver_ = std::move(observer); }

    // Where input comes from while the plug-in holds the screen (none: it gets no input).
    void setFrontEnd(InputFrontEnd* frontEnd) { frontEnd_ = frontEnd; }
    InputFrontEnd* frontEnd() const { return frontEnd_; }

    bool build16() const { return plugin_.build16(); }
    Plugin& plugin() { return plugin_; }
    bool holdingScreen() const { return holdingScreen_; }
    bool initCalled() const { return initCalled_; }
    bool doneCalled() const { return doneCalled_; }
    uint32_t evalFunction() const { return evalFunc_; }
    // Guest pointers as the loaded build holds them.
    uint32_t guestPointer(uint32_t offset) const;

  private:
    void beforeCall();
    uint32_t evaluatorCall(uint32_t expression, uint32_t result);

    Plugin& plugin_;
    DebuggeeState& debuggee_;
    DebuggerWorld& world_;
    DebuggerScreen& screen_;
    DebuggerData data_{world_};
    uint32_t evalFunc_ = 0;
    bool holdingScreen_ = false;
    bool doneCalled_ = false;
    bool initCalled_ = false;
    bool finished_ = false;
    InputFrontEnd* frontEnd_ = nullptr;
    std::function<void()> runObserver_;
};

}  // namespace zqhost
