#include "host/debugger/debugger.h"

#include "host/debugger/placement.h"
#include "machine/machine.h"

namespace zqhost {

Debugger::Debugger(Plugin& plugin, Target target, std::vector<SymbolFile> symbols)
    : plugin_(plugin),
      debuggee_{std::move(target), {}, nullptr},
      world_(makeWorld(plugin_, debuggee_.target)),
      screen_(debuggee_, plugin_.info().module),
      calls_(plugin_, debuggee_, world_, screen_),
      live_(debuggee_, world_, calls_, screen_),
      prompt_(debuggee_, live_),
      keys_(debuggee_, calls_, live_, prompt_) {
    setUpMachine(std::move(symbols));
}

DebuggerWorld Debugger::makeWorld(const Plugin& plugin, const Target& target) {
    // The machine is shared, so this has to precede all placement, and constructing another
    // Debugger resets it under an existing one.
    zqm::machine().reset();
    DebuggerWorld::Plan plan;
    plan.build16 = plugin.build16();
    plan.process = target.processHandle;
    plan.pluginCode = target.codeSelector;
    plan.pluginData = target.dataSelector;
    try {
        return DebuggerWorld(plan, "code_selector", "data_selector");
    } catch (const PlacementError& e) {
        // The error's code() picks which selector line of the target's source the message points
        // to.
        throw InputError::at(
            target.source, e.code() ? target.codeSelectorLine : target.dataSelectorLine, e.what());
    }
}

void Debugger::setUpMachine(std::vector<SymbolFile> symbols) {
    Target& target = debuggee_.target;
    symbols.insert(symbols.begin(), placeTarget(target, plugin_.build16(), world_));
    debuggee_.symbols = SymbolTable(std::move(symbols));
    checkSegmentRegisters(target, world_.ownSelectors());
    calls_.writeInfoBlock();
    // The code segment's size is its descriptor's, where the target declares it.
    for (const auto* table : {&target.descriptors, &target.globalDescriptors})
        for (const auto& d : *table)
            if ((d.selector | 3) == (target.registers.cs | 3)) target.place.code32 = d.big;

    calls_.answerInputRequests();
    screen_.draw(zquser::StopReason{target.stopReason});
}

}  // namespace zqhost
