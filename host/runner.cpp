/*
 * Plays a list of parsed script commands into the debugger, in order, between one start() and one
 * finish(). A quit request ends the list early, also between the keys of a single command, and
 * finish() still follows it.
 */
#include "host/runner.h"

#include "host/keys.h"
#include "host/target.h"

namespace zqhost {

// The debugger is held by reference and must outlive the runner; the commands and the source name
// are its own.
ScriptRunner::ScriptRunner(Debugger& debugger, std::vector<ScriptCommand> commands,
                           std::string source)
    : debugger_(debugger), commands_(std::move(commands)), source_(std::move(source)) {}

int ScriptRunner::run() {
    debugger_.start();
    for (const auto& command : commands_) {
        // Commands left after a quit are dropped without an error, and the status is still 0.
        if (debugger_.quitRequested()) break;
        execute(command);
    }
    debugger_.finish();
    return 0;
}

void ScriptRunner::execute(const ScriptCommand& c) {
    using Kind = ScriptCommand::Kind;
    switch (c.kind) {
        case Kind::Key:
        case Kind::Burst:
        case Kind::Pending:
            // While the plug-in does not hold the screen every key is a key press for it.
            for (uint16_t code : c.keys) {
                if (debugger_.quitRequested()) break;
                debugger_.key(code);
            }
            break;
        case Kind::Type:
            for (char ch : c.text) {
                if (debugger_.quitRequested()) break;
                // Each character of the text must have a key, since the result is dereferenced at
                // once.
                debugger_.key(*keyForCharacter(ch));
            }
            break;
        case Kind::Click:
        case Kind::Press:
        case Kind::Move:
        case Kind::Release:
            // The debugger's own screen does nothing with the mouse.
            break;
        case Kind::Load:
            debugger_.moduleLoad(c.name, c.value);
            break;
        case Kind::Unload:
            debugger_.moduleUnload(c.name, c.value);
            break;
        case Kind::Start:
            debugger_.childStart();
            break;
        case Kind::Stop:
            // Only the low byte of the value is passed on: 0x103 arrives as 3.
            debugger_.childStop(static_cast<uint8_t>(c.value));
            break;
        case Kind::Poll:
            debugger_.pollForKey(static_cast<int32_t>(c.value));
            break;
        case Kind::Init:
            debugger_.init();
            break;
        case Kind::Done:
            debugger_.done();
            break;
        case Kind::Snapshot:
            // Commands before this one have already run; the error names the script and the
            // command's line.
            throw InputError::at(source_, c.line, "snapshot: this host has no screen to write yet");
    }
}

}  // namespace zqhost
