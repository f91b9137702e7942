#include "host/script/systemtables.h"

#include <algorithm>

#include "host/live/livetarget.h"
#include "host/script/inspect.h"

namespace zqhost {
namespace {

// The entries a table's limit covers, as many as the processor indexes.
size_t entriesWithin(uint32_t limit, size_t most) {
    return std::min<size_t>((size_t{std::min<uint32_t>(limit, kTableLimitMax)} + 1) / 8, most);
}

// A target file's declared entries in a table of the size its limit gives (the machine's size
// where the file gives none), the entries it does not declare empty.
std::vector<zqm::Descriptor> declaredTable(const std::vector<TargetDescriptor>& declared,
                                           uint32_t limit, size_t most) {
    size_t size = limit ? entriesWithin(limit, most) : most;
    std::vector<zqm::Descriptor> table(size);
    for (const TargetDescriptor& d : declared) {
        unsigned i = zqm::selectorIndex(d.selector);
        if (i >= size) continue;
        uint32_t rawLimit = d.granular ? d.limit >> 12 : d.limit;
        table[i] =
            zqm::Descriptor::make(d.base, rawLimit, d.access, d.granular, d.big, d.available);
    }
    return table;
}

}  // namespace

SystemView systemView(Debugger& debugger) {
    SystemView view;
    const Target& target = debugger.target();
    LiveTarget* live = debugger.live();
    const StopPlace place = live ? live->state().place() : target.place;
    view.mode = cpuMode(place, target.registers.eflags);
    view.idtr = place.idtr;
    view.tr = place.tr;
    if (live) {
        view.tables.gdt = live->gdt();
        view.tables.ldt = live->ldt();
        view.tables.ldtLoaded = live->state().ldtUsable();
    } else {
        view.tables.gdt =
            declaredTable(target.globalDescriptors, place.gdtr.limit, zqm::kGdtEntries);
        view.tables.ldt = declaredTable(target.descriptors, place.ldtr.limit, zqm::kLdtEntries);
        view.tables.ldtLoaded = (place.ldtr.selector & 0xFFFC) != 0;
    }
    view.read = [](uint32_t linear, uint8_t* out, uint32_t size) {
        return readLinear(linear, out, size);
    };
    return view;
}

std::string idtText(Debugger& debugger) {
    return interruptTableText(systemView(debugger));
}

std::string tssText(Debugger& debugger) {
    return taskStateText(systemView(debugger));
}

}  // namespace zqhost
