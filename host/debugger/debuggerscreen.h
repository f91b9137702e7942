// The debugger's own screen for its debuggee: at a stop the registers, the code pane at CS:EIP,
// the status line, the key bar and where the processor stands; the modules' place holds a live
// PC's breakpoint list. It draws with screen.h's parts (the message line is screen.h's
// drawMessage, written by each job that has something to say).
#pragma once

#include <string>
#include <utility>

#include "api/zquser.h"
#include "host/debugger/debuggeestate.h"

namespace zqhost {

struct LivePoint;

class DebuggerScreen {
  public:
    DebuggerScreen(const DebuggeeState& debuggee, std::string pluginModule)
        : debuggee_(debuggee), pluginModule_(std::move(pluginModule)) {}

    // The whole screen at a stop: the registers, the code pane, the status line, the key bar
    // and the stop place.
    void draw(zquser::StopReason reason);
    // The status line at a stop the plug-in is told of (a target file's stops are snapshots).
    void showStopReason(zquser::StopReason reason);
    // Where the processor stands and the debugger's own selectors.
    void showPlace();
    // A live debuggee's breakpoints and watchpoints; nothing for a target file's.
    void showPoints();
    // A point as the list shows it: pointText and the symbol that names its address.
    std::string namedPointText(const LivePoint& point) const;

  private:
    const DebuggeeState& debuggee_;
    std::string pluginModule_;
};

}  // namespace zqhost
