#include "host/session.h"

#include <optional>

#include "host/common/ending.h"
#include "machine/machine.h"

namespace zqhost {

int runTerminalSession(Debugger& debugger, TermEventSource& source) {
    MouseTracker mouse;
    TerminalInput input(source, mouse, [&debugger] { return debugger.holdingScreen(); });
    auto& m = zqm::machine();
    debugger.setFrontEnd(&input);
    m.setActivityHook([&input](bool look) { input.activity(look); });
    // Neither may outlive `input`, however the session ends.
    struct Detach {
        Debugger& debugger;
        ~Detach() {
            zqm::machine().setActivityHook(nullptr);
            debugger.setFrontEnd(nullptr);
        }
    } detach{debugger};
    debugger.start();
    // Asked to end (a signal): the session ends as after F10.
    while (!debugger.quitRequested() && !input.quitRequested() && !ending::requested()) {
        // Keys that arrived while the plug-in was busy outside its window come first.
        uint16_t code = 0;
        if (m.keyboard().take(code)) {
            debugger.key(code);
            if (debugger.takeRepaint()) source.repaintAll();
            continue;
        }
        // Beside gdb, the monitor's events are acted on between keys (never while the plug-in
        // holds the screen: it is not on the stack here), and waited on with the keys.
        if (debugger.following()) {
            debugger.follow();
            if (debugger.quitRequested()) break;
        }
        std::optional<TermEvent> event = source.nextOrPeer(debugger.followFd());
        if (!event) break;
        if (event->kind == TermEvent::Kind::Key) {
            debugger.key(event->key);
            if (debugger.takeRepaint()) source.repaintAll();
        } else if (event->kind == TermEvent::Kind::Mouse) {
            if (auto state = mouse.translate(*event)) m.mouse().setState(*state);
        } else if (event->kind == TermEvent::Kind::Quit) {
            break;
        }
    }
    debugger.finish();
    return 0;
}

}  // namespace zqhost
