#include "host/debugger/debugger.h"

#include "host/debugger/codepane.h"
#include "host/debugger/evaluator.h"
#include "host/debugger/placement.h"
#include "host/debugger/screen.h"
#include "host/live/livetarget.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

constexpr uint32_t kResultSize = 100;

}  // namespace

Debugger::Debugger(Plugin& plugin, Target target)
    : plugin_(plugin), target_(std::move(target)), world_(makeWorld(plugin_, target_)) {
    setUpMachine();
}

DebuggerWorld Debugger::makeWorld(const Plugin& plugin, const Target& target) {
    zqm::machine().reset();
    DebuggerWorld::Plan plan;
    plan.build16 = plugin.build16();
    plan.process = target.processHandle;
    plan.pluginCode = target.codeSelector;
    plan.pluginData = target.dataSelector;
    try {
        return DebuggerWorld(plan, "code_selector", "data_selector");
    } catch (const PlacementError& e) {
        throw InputError::at(
            target.source, e.code() ? target.codeSelectorLine : target.dataSelectorLine, e.what());
    }
}

void Debugger::setUpMachine() {
    auto& m = zqm::machine();
    symbols_ = placeTarget(target_, plugin_.build16(), world_);
    checkSegmentRegisters(target_, world_.ownSelectors());
    writeInfoBlock();
    // The code segment's size is its descriptor's, where the target declares it.
    for (const auto* table : {&target_.descriptors, &target_.globalDescriptors})
        for (const auto& d : *table)
            if ((d.selector | 3) == (target_.registers.cs | 3)) target_.place.code32 = d.big;

    // The plug-in asks for input only while it holds the screen; the front end answers.
    m.setInputRequest([this] {
        if (holdingScreen_ && frontEnd_) frontEnd_->waitForInput();
    });
    drawScreen(zquser::StopReason{target_.stopReason});
}

void Debugger::drawScreen(zquser::StopReason reason) {
    drawDebuggerScreen(target_, plugin_.info().module, reason);
    drawKeyBar(live_ != nullptr);
    drawCodePane(codeSegment(), target_.registers.eip);
    if (!live_) drawStopReason(reason, true);
    drawPlace();
}

CodeSegment Debugger::codeSegment() const {
    return live_ ? liveCodeSegment() : machineCodeSegment(target_.registers.cs);
}

std::vector<OwnSelector> Debugger::ownEntries() const {
    auto& m = zqm::machine();
    std::vector<OwnSelector> own;
    if (live_) {
        for (const auto& entry : live_->machineEntries(m))
            own.push_back({entry.selector, entry.hidden});
        return own;
    }
    // Every entry in use that the target does not declare is the debugger's.
    std::vector<bool> declared(zqm::kLdtEntries, false);
    std::vector<bool> declaredGlobal(zqm::kGdtEntries, false);
    for (const auto& d : target_.descriptors) declared[zqm::selectorIndex(d.selector)] = true;
    for (const auto& d : target_.globalDescriptors)
        declaredGlobal[zqm::selectorIndex(d.selector)] = true;
    for (unsigned i = 1; i < zqm::kGdtEntries; ++i)
        if (m.gdt().inUse(i) && !declaredGlobal[i])
            own.push_back({static_cast<uint16_t>((i << 3) | 3), false});
    for (unsigned i = 1; i < zqm::kLdtEntries; ++i)
        if (m.ldt().inUse(i) && !declared[i]) own.push_back({zqm::localSelector(i), false});
    return own;
}

void Debugger::drawPlace() {
    StopPlace place = live_ ? live_->state().place() : target_.place;
    drawStopPlace(place, target_.registers.eflags, ownEntries());
}

void Debugger::writeInfoBlock() {
    // EvalFunc: a code address of the debugger's evaluator.
    evalFunc_ =
        plugin_.build16() ? zqm::makeFar(world_.codeSelector(), 0) : DebuggerWorld::kCodeBase;
    zqm::machine().bindCode(evalFunc_, [this](std::span<const uint32_t> args) -> uint32_t {
        return args.size() >= 2 ? evaluatorCall(args[0], args[1]) : 0;
    });
    data_.write(target_, evalFunc_);
}

uint32_t Debugger::guestPointer(uint32_t offset) const {
    return world_.guestPointer(offset);
}

void Debugger::beforeCall() {
    // The plug-in runs on the debugger's stack, with its own code and data segments.
    world_.enterCall();
}

uint32_t Debugger::evaluatorCall(uint32_t expression, uint32_t result) {
    auto& m = zqm::machine();
    auto linear = [&](uint32_t p, uint32_t size) -> std::optional<uint32_t> {
        if (plugin_.build16()) return m.resolveFar(p, size);
        return p;
    };
    std::string text;
    auto at = linear(expression, 1);
    if (!at || !m.memory().readString(*at, text, 0x1000)) return 0;
    EvalContext context{&target_.registers, &symbols_};
    std::string answer = evaluatorAnswer(text, context).substr(0, kResultSize - 1);
    auto out = linear(result, kResultSize);
    if (out) m.memory().write(*out, answer.c_str(), static_cast<uint32_t>(answer.size() + 1));
    return 0;
}

void Debugger::start() {
    init();
    for (const auto& module : target_.modules) moduleLoad(module.name, module.value);
}

void Debugger::finish() {
    if (finished_) return;
    finished_ = true;
    if (!doneCalled_) {
        for (const auto& module : target_.modules) moduleUnload(module.name, module.value);
        done();
    }
    beforeCall();
    plugin_.wep();
}

void Debugger::init() {
    beforeCall();
    doneCalled_ = false;
    initCalled_ = true;
    plugin_.init(guestPointer(layout::kInfoBlock));
}

void Debugger::done() {
    beforeCall();
    doneCalled_ = true;
    plugin_.done();
}

void Debugger::moduleLoad(const std::optional<std::string>& name, uint32_t value) {
    uint32_t pointer = data_.writeModuleName(name);
    beforeCall();
    plugin_.moduleLoad(pointer, value);
}

void Debugger::moduleUnload(const std::optional<std::string>& name, uint32_t value) {
    uint32_t pointer = data_.writeModuleName(name);
    beforeCall();
    plugin_.moduleUnload(pointer, value);
}

void Debugger::childStart() {
    beforeCall();
    plugin_.childStart();
}

void Debugger::childStop(zquser::StopReason reason) {
    data_.setStopReason(reason);
    drawStopReason(reason, !live_);
    beforeCall();
    plugin_.childStop();
}

uint16_t Debugger::pollForKey(int32_t value) {
    beforeCall();
    return plugin_.pollForKey(value);
}

}  // namespace zqhost
