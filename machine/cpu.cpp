#include "machine/cpu.h"

#include <algorithm>
#include <cstdio>

#include "machine/machine.h"

namespace zqm {
namespace {

bool isNull(uint16_t selector) {
    return (selector & 0xFFFC) == 0;
}

// The table entry a selector names; null for a null selector and for one whose 8 bytes would
// lie beyond the end of its table.
Descriptor* lookup(uint16_t selector) {
    if (isNull(selector)) return nullptr;
    unsigned index = selectorIndex(selector);
    if (selectorIsLocal(selector)) {
        if (index >= kLdtEntries) return nullptr;
        return &machine().ldt().modify(index);
    }
    if (index >= kGdtEntries) return nullptr;
    return &machine().gdt().modify(index);
}

// DPL must be at least as large (as little privileged) as both CPL and RPL.
bool privilegeAllows(const Descriptor& d, uint16_t selector) {
    return d.dpl() >= std::max(machine().processor().privilege(), selectorRpl(selector));
}

bool systemTypeIn(const Descriptor& d, std::initializer_list<unsigned> types) {
    return std::find(types.begin(), types.end(), d.type()) != types.end();
}

// LAR: every code and data type; TSSs, the LDT, call gates and task gates; no interrupt or
// trap gate and no reserved type.
bool larAccepts(const Descriptor& d) {
    return d.isCodeOrData() || systemTypeIn(d, {0x1, 0x2, 0x3, 0x4, 0x5, 0x9, 0xB, 0xC});
}

// LSL: as LAR, but no gate at all (a gate has no limit).
bool lslAccepts(const Descriptor& d) {
    return d.isCodeOrData() || systemTypeIn(d, {0x1, 0x2, 0x3, 0x9, 0xB});
}

// The descriptor that LAR and LSL report on; conforming code is exempt from the privilege
// check. The present bit is not looked at.
const Descriptor* visibleTo(uint16_t selector, bool (*accepts)(const Descriptor&)) {
    const Descriptor* d = lookup(selector);
    if (!d || !accepts(*d)) return nullptr;
    if (!d->conforming() && !privilegeAllows(*d, selector)) return nullptr;
    return d;
}

// LAR and LSL: the answer (the access rights or the limit, cut to the operand's width) of the
// descriptor the instruction may report on; the zero flag tells whether there was one, and
// the destination keeps its value when there was not.
template <typename Operand>
bool reportOn(const char* mnemonic, uint16_t selector, Operand& destination,
              bool (*accepts)(const Descriptor&), uint32_t (*answer)(const Descriptor&)) {
    machine().notePlatformCall();
    const Descriptor* d = visibleTo(selector, accepts);
    if (d) destination = static_cast<Operand>(answer(*d));
    if (machine().log().active()) {
        if (d) {
            machine().log().line("%s %04X -> ZF=1 %0*X", mnemonic, selector,
                                 static_cast<int>(2 * sizeof(Operand)),
                                 static_cast<unsigned>(destination));
        } else {
            machine().log().line("%s %04X -> ZF=0", mnemonic, selector);
        }
    }
    return d != nullptr;
}

uint16_t& visibleRegister(SegmentRegister reg) {
    auto& cpu = machine().cpu();
    switch (reg) {
        case SegmentRegister::es:
            return cpu.es;
        case SegmentRegister::ds:
            return cpu.ds;
        case SegmentRegister::fs:
            return cpu.fs;
        case SegmentRegister::gs:
            break;
    }
    return cpu.gs;
}

Fault generalProtection(uint32_t code) {
    return Fault{Fault::kGeneralProtection, code, 0};
}

void logFault(const char* prefix, const Fault& f) {
    if (f.vector == Fault::kPageFault) {
        machine().log().line("%s #PF(%04X) at %08X", prefix, f.errorCode, f.address);
    } else {
        machine().log().line("%s #%s(%04X)", prefix, f.vector == Fault::kNotPresent ? "NP" : "GP",
                             f.errorCode);
    }
}

}  // namespace

void Processor::descriptorChanged(uint16_t selector) {
    const Descriptor* d = lookup(selector);
    if (!d) return;
    for (auto reg :
         {SegmentRegister::es, SegmentRegister::ds, SegmentRegister::fs, SegmentRegister::gs}) {
        uint16_t value = visibleRegister(reg);
        if (cache(reg).usable && (value & 0xFFFC) == (selector & 0xFFFC))
            cache(reg).descriptor = *d;
    }
}

void Processor::descriptorFreed(uint16_t selector) {
    for (auto reg :
         {SegmentRegister::es, SegmentRegister::ds, SegmentRegister::fs, SegmentRegister::gs}) {
        uint16_t& value = visibleRegister(reg);
        if (!isNull(value) && (value & 0xFFF8) == (selector & 0xFFF8) &&
            selectorIsLocal(value) == selectorIsLocal(selector)) {
            value = 0;
            cache(reg) = SegmentCache{};
        }
    }
}

bool lar16(uint16_t selector, uint16_t& destination) {
    return reportOn("lar16", selector, destination, larAccepts,
                    [](const Descriptor& d) { return d.dword2() & 0xFF00; });
}

bool lar32(uint16_t selector, uint32_t& destination) {
    // Bits 19:16 are undefined in the architecture; the processors this machine is checked
    // against pass the descriptor's limit bits 19:16 through there, and so does this one.
    return reportOn("lar32", selector, destination, larAccepts,
                    [](const Descriptor& d) { return d.dword2() & 0x00FFFF00; });
}

// The whole byte limit is worked out, then cut to the operand's width.
bool lsl16(uint16_t selector, uint16_t& destination) {
    return reportOn("lsl16", selector, destination, lslAccepts,
                    [](const Descriptor& d) { return d.byteLimit(); });
}

bool lsl32(uint16_t selector, uint32_t& destination) {
    return reportOn("lsl32", selector, destination, lslAccepts,
                    [](const Descriptor& d) { return d.byteLimit(); });
}

bool verr(uint16_t selector) {
    machine().notePlatformCall();
    const Descriptor* d = lookup(selector);
    bool ok = d && d->readable();
    // Readable conforming code is readable from every level.
    if (ok && !d->conforming()) ok = privilegeAllows(*d, selector);
    machine().log().line("verr %04X -> ZF=%d", selector, ok ? 1 : 0);
    return ok;
}

bool verw(uint16_t selector) {
    machine().notePlatformCall();
    const Descriptor* d = lookup(selector);
    // Only writable data; code is never writable, conforming or not.
    bool ok = d && d->isData() && (d->type() & 2) && privilegeAllows(*d, selector);
    machine().log().line("verw %04X -> ZF=%d", selector, ok ? 1 : 0);
    return ok;
}

std::optional<Fault> loadSegment(SegmentRegister reg, uint16_t selector) {
    uint16_t& value = visibleRegister(reg);
    SegmentCache& cache = machine().processor().cache(reg);
    if (isNull(selector)) {
        // Loading a null selector is allowed; using the register afterwards is not.
        value = selector;
        cache = SegmentCache{};
        return std::nullopt;
    }
    uint32_t code = selector & 0xFFFC;
    Descriptor* d = lookup(selector);
    if (!d) return generalProtection(code);
    if (!d->readable()) return generalProtection(code);  // system, gate, execute-only code
    if (!d->conforming() && !privilegeAllows(*d, selector)) return generalProtection(code);
    // Presence is checked after type and privilege.
    if (!d->present()) return Fault{Fault::kNotPresent, code, 0};
    d->setAccess(static_cast<uint8_t>(d->access() | 1));
    value = selector;
    cache = SegmentCache{true, *d};
    return std::nullopt;
}

std::optional<Fault> readSegmentByte(SegmentRegister reg, uint32_t offset, uint8_t& value) {
    const SegmentCache& cache = machine().processor().cache(reg);
    if (!cache.usable) return generalProtection(0);
    const Descriptor& d = cache.descriptor;
    uint32_t limit = d.byteLimit();
    if (d.expandDown()) {
        // Valid offsets lie above the limit, up to 64 KiB or 4 GiB by the B bit.
        uint32_t upper = d.big() ? 0xFFFFFFFF : 0xFFFF;
        if (offset <= limit || offset > upper) return generalProtection(0);
    } else if (offset > limit) {
        return generalProtection(0);
    }
    uint32_t linear = d.base() + offset;
    // A user-mode read of a page that is not present.
    if (!machine().memory().read(linear, &value, 1)) return Fault{Fault::kPageFault, 4, linear};
    return std::nullopt;
}

ByteRead readByteThrough(uint16_t selector, uint32_t offset, AddressSize size) {
    machine().notePlatformCall();
    if (size == AddressSize::bits16) offset &= 0xFFFF;
    uint16_t& visible = visibleRegister(SegmentRegister::fs);
    SegmentCache& cache = machine().processor().cache(SegmentRegister::fs);
    uint16_t savedValue = visible;
    SegmentCache savedCache = cache;
    ByteRead result;
    result.fault = loadSegment(SegmentRegister::fs, selector);
    if (!result.fault) result.fault = readSegmentByte(SegmentRegister::fs, offset, result.value);
    visible = savedValue;
    cache = savedCache;
    if (machine().log().active()) {
        char prefix[48];
        std::snprintf(prefix, sizeof prefix, "read %04X:%0*X ->", selector,
                      size == AddressSize::bits16 ? 4 : 8, offset);
        if (result.fault) {
            logFault(prefix, *result.fault);
        } else {
            machine().log().line("%s %02X", prefix, result.value);
        }
    }
    return result;
}

}  // namespace zqm
