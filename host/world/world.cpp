#include "host/world/world.h"

#include "host/common/hex.h"

namespace zqhost {
namespace {

// A flat 4 GB segment for the plug-in, where it asked for one or from the top of the table.
uint16_t placeFlat(std::optional<uint16_t> wanted, bool code, const char* what) {
    uint8_t access = code ? 0xFB : 0xF3;
    auto flat = zqm::Descriptor::make(0, 0xFFFFF, access, true, true);
    auto& m = zqm::machine();
    if (!wanted) {
        auto index = m.ldt().takeFromTop(flat);
        if (!index) throw PlacementError(code, "no descriptor left for the " + std::string(what));
        return zqm::localSelector(*index);
    }
    unsigned index = zqm::selectorIndex(*wanted);
    std::string name = std::string(what) + " " + hexNumber(*wanted);
    if (!zqm::selectorIsLocal(*wanted)) {
        if (index == 0 || index >= zqm::kGdtEntries)
            throw PlacementError(code,
                                 name + " is outside the global descriptor table (entries 1 to " +
                                     std::to_string(zqm::kGdtEntries - 1) + ")");
        if (m.gdt().inUse(index))
            throw PlacementError(code, name + " names a global entry already in use");
        m.gdt().set(index, flat);
        return *wanted;
    }
    if (index == 0) throw PlacementError(code, name + " must not name local entry 0");
    if (m.ldt().inUse(index))
        throw PlacementError(
            code, name + " names entry " + std::to_string(index) + ", which is already in use");
    m.ldt().set(index, flat);
    return *wanted;
}

}  // namespace

DebuggerWorld::DebuggerWorld(const Plan& plan, const char* codeName, const char* dataName)
    : build16_(plan.build16) {
    auto& m = zqm::machine();
    auto& ldt = m.ldt();
    data_ = zqm::localSelector(
        *ldt.takeFromTop(zqm::Descriptor::make(kDataBase, layout::kSize - 1, 0xF3)));
    if (plan.codeSegment)
        code_ =
            zqm::localSelector(*ldt.takeFromTop(zqm::Descriptor::make(kCodeBase, 0xFFFF, 0xFB)));
    pluginCode_ = placeFlat(plan.pluginCode, true, codeName);
    pluginData_ = placeFlat(plan.pluginData, false, dataName);
    m.memory().commit(kDataBase, layout::kSize);
    m.dpmi().setClient32(!plan.build16);
    m.win32().setDebuggee(plan.process);
    enterCall();
}

void DebuggerWorld::enterCall() const {
    auto& cpu = zqm::machine().processor();
    cpu.ss.selector = data_;
    cpu.esp = layout::kStackTop;
    cpu.cs.selector = pluginCode_;
    cpu.ds.selector = pluginData_;
    cpu.es.selector = pluginData_;
}

uint32_t DebuggerWorld::guestPointer(uint32_t offset) const {
    if (build16_) return zqm::makeFar(data_, static_cast<uint16_t>(offset));
    return kDataBase + offset;
}

}  // namespace zqhost
