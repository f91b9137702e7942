/*
 * Takes each event of the session into the plug-in in the same order: what the plug-in will read
 * is put into the debugger's data, beforeCall readies the stack and segments, then the entry point
 * is called. The information block must be written before init, which hands the plug-in its
 * address. The plug-in comes back in two ways, through the evaluator's bound code address and
 * through the machine's input request. Flags set along the way tell finish what is still owed at
 * the end.
 */
#include "host/debugger/plugincalls.h"

#include "host/debugger/debuggerscreen.h"
#include "host/debugger/evaluator.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

// The size in bytes of the plug-in's result buffer, the closing null included.
constexpr uint32_t kResultSize = 100;

}  // namespace

PluginCalls::PluginCalls(Plugin& plugin, DebuggeeState& debuggee, DebuggerWorld& world,
                         DebuggerScreen& screen)
    : plugin_(plugin), debuggee_(debuggee), world_(world), screen_(screen) {}

void PluginCalls::answerInputRequests() {
    // The flag and the front end are looked at when a request comes, not here, so a front end set
    // later is used as well. The function keeps `this`, as does the evaluator's below.
    zqm::machine().setInputRequest([this] {
        if (holdingScreen_ && frontEnd_) frontEnd_->waitForInput();
    });
}

void PluginCalls::writeInfoBlock() {
    // EvalFunc: a code address of the debugger's evaluator.
    evalFunc_ =
        plugin_.build16() ? zqm::makeFar(world_.codeSelector(), 0) : DebuggerWorld::kCodeBase;
    zqm::machine().bindCode(evalFunc_, [this](std::span<const uint32_t> args) -> uint32_t {
        return args.size() >= 2 ? evaluatorCall(args[0], args[1]) : 0;
    });
    data_.write(debuggee_.target, evalFunc_);
}

uint32_t PluginCalls::guestPointer(uint32_t offset) const {
    return world_.guestPointer(offset);
}

void PluginCalls::beforeCall() {
    // The plug-in runs on the debugger's stack, with its own code and data segments.
    world_.enterCall();
}

// Returns 0 in every case: the answer goes out only through the result buffer, which stays
// untouched when the expression cannot be read.
uint32_t PluginCalls::evaluatorCall(uint32_t expression, uint32_t result) {
    auto& m = zqm::machine();
    auto linear = [&](uint32_t p, uint32_t size) -> std::optional<uint32_t> {
        if (plugin_.build16()) return m.resolveFar(p, size);
        return p;
    };
    std::string text;
    // The string's length is not known yet, so only its first byte is resolved; readString sets
    // the bound.
    auto at = linear(expression, 1);
    if (!at || !m.memory().readString(*at, text, 0x1000)) return 0;
    EvalContext context{&debuggee_.target.registers, &debuggee_.symbols};
    // An answer of 150 characters is cut to 99, which with the null makes the 100 bytes resolved
    // below.
    std::string answer = evaluatorAnswer(text, context).substr(0, kResultSize - 1);
    auto out = linear(result, kResultSize);
    if (out) m.memory().write(*out, answer.c_str(), static_cast<uint32_t>(answer.size() + 1));
    return 0;
}

void PluginCalls::start() {
    init();
    for (const auto& module : debuggee_.target.modules) moduleLoad(module.name, module.value);
}

void PluginCalls::finish() {
    if (finished_) return;
    // Set before the calls, so that a second finish does nothing even if one of them throws.
    finished_ = true;
    if (!doneCalled_) {
        for (const auto& module : debuggee_.target.modules) moduleUnload(module.name, module.value);
        done();
    }
    beforeCall();
    plugin_.wep();
}

void PluginCalls::init() {
    beforeCall();
    // A new init makes the module unloads and done due again in finish.
    doneCalled_ = false;
    initCalled_ = true;
    plugin_.init(guestPointer(layout::kInfoBlock));
}

void PluginCalls::done() {
    beforeCall();
    doneCalled_ = true;
    plugin_.done();
}

void PluginCalls::moduleLoad(const std::optional<std::string>& name, uint32_t value) {
    // The plug-in takes a guest pointer, so the name is first put where the guest can read it.
    uint32_t pointer = data_.writeModuleName(name);
    beforeCall();
    plugin_.moduleLoad(pointer, value);
}

void PluginCalls::moduleUnload(const std::optional<std::string>& name, uint32_t value) {
    uint32_t pointer = data_.writeModuleName(name);
    beforeCall();
    plugin_.moduleUnload(pointer, value);
}

void PluginCalls::childStart() {
    if (runObserver_) runObserver_();
    beforeCall();
    plugin_.childStart();
}

void PluginCalls::childStop(zquser::StopReason reason) {
    // The observer runs before the new reason is written, while the block still holds the old one.
    if (runObserver_) runObserver_();
    data_.setStopReason(reason);
    screen_.showStopReason(reason);
    beforeCall();
    plugin_.childStop();
}

uint16_t PluginCalls::pollForKey(int32_t value) {
    beforeCall();
    return plugin_.pollForKey(value);
}

uint16_t PluginCalls::keyPressed(uint16_t code) {
    beforeCall();
    // Set around this call alone: input asked for during another entry point, pollForKey among
    // them, is not answered.
    holdingScreen_ = true;
    uint16_t result = plugin_.keyPressed(code);
    holdingScreen_ = false;
    return result;
}

}  // namespace zqhost
