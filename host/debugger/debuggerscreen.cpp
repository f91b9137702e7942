#include "host/debugger/debuggerscreen.h"

#include <vector>

#include "host/debugger/codepane.h"
#include "host/debugger/screen.h"
#include "host/live/livetarget.h"

namespace zqhost {

void DebuggerScreen::draw(zquser::StopReason reason) {
    const Target& target = debuggee_.target;
    drawDebuggerScreen(target, pluginModule_, reason);
    drawKeyBar(debuggee_.live != nullptr, debuggee_.live && debuggee_.live->followsGdb());
    drawCodePane(debuggee_.codeSegment(), target.registers.eip, &debuggee_.symbols);
    if (!debuggee_.live) drawStopReason(reason, true, debuggee_.stopName());
    showPlace();
}

void DebuggerScreen::showStopReason(zquser::StopReason reason) {
    drawStopReason(reason, !debuggee_.live, debuggee_.stopName());
}

void DebuggerScreen::showPlace() {
    StopPlace place = debuggee_.live ? debuggee_.live->state().place() : debuggee_.target.place;
    drawStopPlace(place, debuggee_.target.registers.eflags, debuggee_.ownEntries());
}

std::string DebuggerScreen::namedPointText(const LivePoint& point) const {
    std::string name = debuggee_.symbols.nameOf(point.linear);
    return pointText(point) + (name.empty() ? "" : " " + name);
}

void DebuggerScreen::showPoints() {
    if (!debuggee_.live) return;
    // Beside gdb the breakpoints are gdb's, and zqhost does not know them.
    if (debuggee_.live->followsGdb()) return drawPointList({"gdb's (info breakpoints in gdb)"});
    std::vector<std::string> lines;
    for (const auto& p : debuggee_.live->points()) lines.push_back(namedPointText(p));
    drawPointList(lines);
}

}  // namespace zqhost
