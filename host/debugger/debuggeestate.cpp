#include "host/debugger/debuggeestate.h"

#include <optional>

#include "host/live/livetarget.h"
#include "machine/machine.h"

namespace zqhost {

CodeSegment DebuggeeState::codeSegment() const {
    return live ? liveCodeSegment() : machineCodeSegment(target.registers.cs);
}

CodeSegment DebuggeeState::liveCodeSegment() const {
    const GuestState& s = live->state();
    // CR0 as `info registers` gave it (a processor always has ET or PE set, so 0 means the
    // text had none): PE clear is real mode; otherwise the cached D bit and EFLAGS.VM decide.
    std::optional<uint32_t> cr0;
    if (s.cr0 != 0) cr0 = s.cr0;
    return zqhost::liveCodeSegment(s.cs, s.registers.eflags, cr0);
}

std::string DebuggeeState::stopName() const {
    if (symbols.empty()) return "";
    return symbols.nameOf(codeSegment().base + target.registers.eip);
}

AddressScope DebuggeeState::addressScope() const {
    AddressScope scope{&target.registers, &symbols};
    if (live) {
        const GuestState& s = live->state();
        // CR0 0: `info registers` gave none (a processor always has ET or PE set).
        scope.paragraphs = (s.cr0 != 0 && !(s.cr0 & 1)) || (s.registers.eflags & kEflagsVm);
        scope.guestLdt = &live->ldt();
        scope.guestGdt = &live->gdt();
    } else {
        CpuMode mode = cpuMode(target.place, target.registers.eflags);
        scope.paragraphs = mode == CpuMode::real || mode == CpuMode::virtual8086;
    }
    return scope;
}

Place DebuggeeState::placeOf(const std::string& address) const {
    return resolveAddress(address, addressScope());
}

std::vector<OwnSelector> DebuggeeState::ownEntries() const {
    auto& m = zqm::machine();
    std::vector<OwnSelector> own;
    if (live) {
        for (const auto& entry : live->machineEntries(m))
            own.push_back({entry.selector, entry.hidden});
        return own;
    }
    // Every entry in use that the target does not declare is the debugger's.
    std::vector<bool> declared(zqm::kLdtEntries, false);
    std::vector<bool> declaredGlobal(zqm::kGdtEntries, false);
    for (const auto& d : target.descriptors) declared[zqm::selectorIndex(d.selector)] = true;
    for (const auto& d : target.globalDescriptors)
        declaredGlobal[zqm::selectorIndex(d.selector)] = true;
    for (unsigned i = 1; i < zqm::kGdtEntries; ++i)
        if (m.gdt().inUse(i) && !declaredGlobal[i])
            own.push_back({static_cast<uint16_t>((i << 3) | 3), false});
    for (unsigned i = 1; i < zqm::kLdtEntries; ++i)
        if (m.ldt().inUse(i) && !declared[i]) own.push_back({zqm::localSelector(i), false});
    return own;
}

}  // namespace zqhost
