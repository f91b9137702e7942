/*
 * Gives the debugger and the plug-in their segments in the machine's descriptor tables and keeps
 * the selectors in step with them. The constructor claims the entries, and placeAround() lifts
 * them out while a callback fills the tables, then puts them back, possibly under other selectors.
 * Both end in enterCall(), which loads the processor from the selector members, so selectors or
 * far pointers obtained before placeAround() may be stale after it.
 */
#include "host/world/world.h"

#include "host/common/hex.h"

namespace zqhost {
namespace {

// A flat 4 GB segment for the plug-in, where it asked for one or from the top of the table.
uint16_t placeFlat(std::optional<uint16_t> wanted, bool code, const char* what) {
    // Both are present ring 3 segments, the code readable and the data writable. The limit 0xFFFFF
    // reaches 4 GB because it counts 4 KB pages.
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
        // Global entry 0 is the processor's null descriptor and can hold no segment.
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
    : build16_(plan.build16),
      pluginCodePlaced_(plan.pluginCode.has_value()),
      pluginDataPlaced_(plan.pluginData.has_value()) {
    auto& m = zqm::machine();
    auto& ldt = m.ldt();
    // The debugger's own segments lie in the platform's address space.
    data_ = zqm::localSelector(
        *ldt.takeFromTop(zqm::Descriptor::make(kDataBase, layout::kSize - 1, 0xF3), true));
    if (plan.codeSegment)
        code_ = zqm::localSelector(
            *ldt.takeFromTop(zqm::Descriptor::make(kCodeBase, 0xFFFF, 0xFB), true));
    pluginCode_ = placeFlat(plan.pluginCode, true, codeName);
    pluginData_ = placeFlat(plan.pluginData, false, dataName);
    // Backs the whole data segment, whose limit above is the same size less one.
    m.memory().commit(kDataBase, layout::kSize);
    m.dpmi().setClient32(!plan.build16);
    m.win32().setDebuggee(plan.process);
    enterCall();
}

// Returns true only when data_ or code_ got a new selector; a move of the plug-in's own segments
// is not reported.
bool DebuggerWorld::placeAround(bool dataAndCode, const std::function<void()>& fill) {
    auto& m = zqm::machine();
    auto tableOf = [&m](uint16_t selector) -> zqm::DescriptorTable& {
        return zqm::selectorIsLocal(selector) ? m.ldt() : m.gdt();
    };
    // Holds the member's address, so that the new selector is written straight into it and the
    // member can be recognised afterwards.
    struct Moving {
        uint16_t* selector;
        zqm::Descriptor descriptor;
        bool platform;
    };
    std::vector<Moving> moving;
    auto leave = [&](uint16_t& selector, bool moves) {
        // Selectors the plan fixed for the plug-in stay in place, as does a segment that does not
        // exist (selector 0).
        if (!moves || selector == 0) return;
        auto& table = tableOf(selector);
        unsigned index = zqm::selectorIndex(selector);
        // The descriptor is copied before the entry is cleared, as the table is its only other
        // holder.
        moving.push_back({&selector, table.entry(index), table.platform(index)});
        table.clearEntry(index);
    };
    leave(data_, dataAndCode);
    leave(code_, dataAndCode);
    leave(pluginCode_, !pluginCodePlaced_);
    leave(pluginData_, !pluginDataPlaced_);
    // Until the loop below, the lifted selectors name cleared entries or whatever fill() put
    // there, so nothing may run through them.
    fill();
    bool movedDataOrCode = false;
    for (auto& moved : moving) {
        // Entries return in the order they left, so data_ and code_ choose before the plug-in's
        // segments.
        uint16_t before = *moved.selector;
        if (auto selector = zqm::takeOwnEntry(m.ldt(), m.gdt(), moved.descriptor, moved.platform)) {
            *moved.selector = *selector;
        } else {
            // Nothing is free anywhere: back where it was, over the guest's entry there.
            tableOf(before).set(zqm::selectorIndex(before), moved.descriptor, moved.platform);
        }
        if (*moved.selector != before && (moved.selector == &data_ || moved.selector == &code_))
            movedDataOrCode = true;
    }
    // The registers may still hold the old selectors.
    enterCall();
    return movedDataOrCode;
}

std::vector<uint16_t> DebuggerWorld::ownSelectors() const {
    std::vector<uint16_t> own;
    for (uint16_t s : {data_, code_, pluginCode_, pluginData_})
        if (s) own.push_back(s);
    return own;
}

// Resets ESP to the top of the stack in the data segment, abandoning anything still on it. EIP is
// not touched.
void DebuggerWorld::enterCall() const {
    auto& cpu = zqm::machine().processor();
    cpu.ss.selector = data_;
    cpu.esp = layout::kStackTop;
    cpu.cs.selector = pluginCode_;
    cpu.ds.selector = pluginData_;
    cpu.es.selector = pluginData_;
}

uint32_t DebuggerWorld::guestPointer(uint32_t offset) const {
    // A 16-bit build gets selector and offset, so the offset must fit in 16 bits. A 32-bit one
    // gets a linear address, which its flat segments of base 0 take as it is.
    if (build16_) return zqm::makeFar(data_, static_cast<uint16_t>(offset));
    return kDataBase + offset;
}

}  // namespace zqhost
