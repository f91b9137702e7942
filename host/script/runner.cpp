#include "host/script/runner.h"

#include <cstdio>
#include <stdexcept>

#include "host/common/ending.h"
#include "host/common/errors.h"
#include "host/live/breakpoints.h"
#include "host/script/commands.h"
#include "host/script/disasm.h"
#include "host/script/pages.h"
#include "host/script/snapshot.h"
#include "machine/machine.h"

namespace zqhost {

// Members are initialised in the order the class declares them, so source_ and feed_ must stay
// declared before input_, which is built from both. The callback captures this and is therefore
// tied to this object's address.
ScriptRunner::ScriptRunner(Debugger& debugger, std::vector<ScriptCommand> commands,
                           std::string source, std::string snapshotDirectory)
    : debugger_(debugger),
      source_(std::move(source)),
      snapshotDirectory_(std::move(snapshotDirectory)),
      feed_(std::move(commands)),
      input_(feed_, source_, [this](const ScriptCommand& c) { execute(c); }) {}

// Here the feed gets the reader instead of finished commands, so a malformed line is met only when
// the run reaches it, unless the caller has run the reader's check() first.
ScriptRunner::ScriptRunner(Debugger& debugger, ScriptReader reader, std::string source,
                           std::string snapshotDirectory)
    : debugger_(debugger),
      source_(std::move(source)),
      snapshotDirectory_(std::move(snapshotDirectory)),
      feed_(std::move(reader)),
      input_(feed_, source_, [this](const ScriptCommand& c) { execute(c); }) {}

int ScriptRunner::run() {
    debugger_.setFrontEnd(&input_);
    debugger_.start();
    auto execute = [this](const ScriptCommand& c) { this->execute(c); };
    int status = 0;
    try {
        while (!debugger_.quitRequested() && !ending::requested()) {
            auto event = feed_.next(false, execute);
            if (!event) break;
            deliver(*event);
        }
    } catch (const ScriptFailure& e) {
        // The plug-in does not hold the screen here: the run ends as a script's end does. A
        // command cut short by a request to end (its reads gave nothing more) failed for that.
        if (!ending::requested()) std::fprintf(stderr, "%s\n", e.what());
        status = e.status();
    } catch (const ending::Requested&) {
        // The status is the signal's; the guest is let go by the session's owner.
    }
    debugger_.finish();
    debugger_.setFrontEnd(nullptr);
    return status;
}

void ScriptRunner::deliver(const InputEvent& e) {
    auto& m = zqm::machine();
    switch (e.kind) {
        case InputEvent::Kind::Key:
            debugger_.key(e.keys.front());
            break;
        case InputEvent::Kind::Burst:
            // The first key reaches the plug-in's key export; the others are already in the
            // keyboard buffer, typed ahead of whatever it opens.
            for (size_t i = 1; i < e.keys.size(); ++i) m.keyboard().press(e.keys[i]);
            // This call comes last because the plug-in may read the buffer before key() returns.
            // For a burst of A B C, B and C are pressed first and then A is handed over.
            debugger_.key(e.keys.front());
            break;
        case InputEvent::Kind::Mouse:
            // The debugger's own screen does nothing with the mouse; the driver just follows.
            for (const auto& state : e.mouse) m.mouse().setState(state);
            break;
    }
}

void ScriptRunner::execute(const ScriptCommand& c) {
    using Kind = ScriptCommand::Kind;
    // Asked to end: no further command runs.
    if (ending::requested()) throw ending::Requested{};
    std::string where = source_ + ":" + std::to_string(c.line);
    if (c.kind == Kind::Expect || c.kind == Kind::ExpectNot) {
        runInspection(debugger_, c, where, stdout);
        return;
    }
    if (c.kind == Kind::Print || c.kind == Kind::Dump || c.kind == Kind::DumpLinear ||
        c.kind == Kind::Find || c.kind == Kind::Save || c.kind == Kind::SaveTarget ||
        c.kind == Kind::Disasm || c.kind == Kind::Translate) {
        // What is left of a lost guest is its last stop: never shown as if it were now.
        if (auto cause = debugger_.liveLostCause())
            throw ScriptFailure(
                kExitGuestLost,
                where + ": " + c.word + ": the guest is not connected (" + *cause + ")");
        // The debugger asks the machine what the plug-in would ask it; while the plug-in holds
        // the screen its own calls are the only ones, as on the debugger it stands in for.
        if (debugger_.holdingScreen())
            throw InputError::at(source_, c.line,
                                 c.word +
                                     ": the debugger cannot read the debuggee while the "
                                     "plug-in holds the screen");
        runReading(c, where);
        return;
    }
    if (c.kind == Kind::Snapshot) {
        try {
            writeSnapshot(snapshotDirectory_, c.text);
        } catch (const HostError& e) {
            throw InputError::at(source_, c.line, e.what());
        }
        return;
    }
    if (debugger_.holdingScreen())
        throw InputError::at(source_, c.line,
                             c.word +
                                 ": the debugger cannot call the plug-in while it holds "
                                 "the screen");
    if (c.kind >= Kind::Break && c.kind <= Kind::StepOver) {
        runPoints(c, where);
        return;
    }
    if (c.kind == Kind::WaitStop || c.kind == Kind::WaitRun) {
        waitStop(c, where);
        return;
    }
    switch (c.kind) {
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
            debugger_.childStop(zquser::StopReason{static_cast<uint8_t>(c.value)});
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
        default:
            break;
    }
}

void ScriptRunner::runReading(const ScriptCommand& c, const std::string& where) {
    // A read that lost the guest (the stub hung up on it) says so with the cause, not as
    // memory that cannot be read.
    auto lost = [&] {
        debugger_.noteLiveError();
        if (auto cause = debugger_.liveLostCause())
            throw ScriptFailure(kExitGuestLost,
                                where + ": " + c.word + ": the guest is lost: " + *cause);
    };
    try {
        if (c.kind == ScriptCommand::Kind::Disasm)
            runDisasm(debugger_, c, where, stdout);
        else if (c.kind == ScriptCommand::Kind::Translate ||
                 (c.kind == ScriptCommand::Kind::Print && c.text == "pages"))
            runPages(debugger_, c, where, stdout);
        else
            runInspection(debugger_, c, where, stdout);
    } catch (const ScriptFailure&) {
        lost();
        throw;
    }
    lost();
}

void ScriptRunner::waitStop(const ScriptCommand& c, const std::string& where) {
    const std::string said = where + ": " + c.word + ": ";
    if (!debugger_.following())
        throw ScriptFailure(kExitCommandFailed,
                            said +
                                "only beside gdb (--qmp): elsewhere zqhost runs the guest "
                                "itself (continue)");
    bool run = c.kind == ScriptCommand::Kind::WaitRun;
    if (debugger_.waitStop(std::chrono::seconds(c.value), run)) return;
    if (ending::requested()) throw ending::Requested{};
    if (auto cause = debugger_.liveLostCause())
        throw ScriptFailure(kExitGuestLost, said + "the guest is lost: " + *cause);
    throw ScriptFailure(kExitCommandFailed, said + "the guest did not " + (run ? "run" : "stop") +
                                                " within " + std::to_string(c.value) + " s");
}

void ScriptRunner::runPoints(const ScriptCommand& c, const std::string& where) {
    using Kind = ScriptCommand::Kind;
    bool wasThere = !debugger_.liveLostCause();
    try {
        std::string said;
        switch (c.kind) {
            case Kind::Break:
                said = debugger_.addBreak(c.text);
                break;
            case Kind::Delete:
                said = debugger_.deletePoint(c.text);
                break;
            case Kind::Clear:
                said = debugger_.clearPoints();
                break;
            case Kind::Watch:
                said = debugger_.addWatch(c.value ? PointKind::Access : PointKind::Write, c.text,
                                          static_cast<uint32_t>(c.length));
                break;
            case Kind::Continue:
                debugger_.continueLive(true);
                break;
            case Kind::RunTo:
                debugger_.runTo(c.text, true);
                break;
            default:
                debugger_.stepOver(true);
                break;
        }
        if (!said.empty()) std::fprintf(stderr, "%s: %s\n", where.c_str(), said.c_str());
    } catch (const PointError& e) {
        throw ScriptFailure(debugger_.liveLostCause() ? kExitGuestLost : kExitCommandFailed,
                            where + ": " + c.word + ": " + e.what());
    }
    // A run that lost the guest (the stub's error, or the stub gone): the stop it ends with is
    // EP_TERM, and the script ends with the cause, as nothing after it can reach the guest.
    if (auto cause = debugger_.liveLostCause(); cause && wasThere && !ending::requested())
        throw ScriptFailure(kExitGuestLost,
                            where + ": " + c.word + ": the guest is lost: " + *cause);
}

}  // namespace zqhost
