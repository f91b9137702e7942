#include "machine/cpu.h"

#include <algorithm>
#include <cstdio>

namespace zqm {
namespace {

bool isNull(uint16_t selector) {
    return (selector & 0xFFFC) == 0;
}

bool systemTypeIn(const Descriptor& d, std::initializer_list<SystemType> types) {
    return std::any_of(types.begin(), types.end(), [&d](SystemType t) { return d.isSystem(t); });
}

// LAR: every code and data type; TSSs, the LDT, call gates and task gates; no interrupt or
// trap gate and no reserved type.
bool larAccepts(const Descriptor& d) {
    return d.isCodeOrData() || systemTypeIn(d, {SystemType::available286Tss, SystemType::ldt,
                                                SystemType::busy286Tss, SystemType::callGate286,
                                                SystemType::taskGate, SystemType::available386Tss,
                                                SystemType::busy386Tss, SystemType::callGate386});
}

// LSL: as LAR, but no gate at all (a gate has no limit).
bool lslAccepts(const Descriptor& d) {
    return d.isCodeOrData() ||
           systemTypeIn(d, {SystemType::available286Tss, SystemType::ldt, SystemType::busy286Tss,
                            SystemType::available386Tss, SystemType::busy386Tss});
}

Fault generalProtection(uint32_t code) {
    return Fault{Fault::kGeneralProtection, code, 0};
}

}  // namespace

Segment& Processor::segment(SegmentRegister reg) {
    switch (reg) {
        case SegmentRegister::es:
            return es;
        case SegmentRegister::ds:
            return ds;
        case SegmentRegister::fs:
            return fs;
        case SegmentRegister::gs:
            break;
    }
    return gs;
}

void Processor::reset() {
    cs = ss = ds = es = fs = gs = Segment{};
    esp = 0;
    privilege_ = kClientPrivilege;
}

// The table entry a selector names; null for a null selector and for one whose 8 bytes would
// lie beyond the end of its table.
Descriptor* Processor::lookup(uint16_t selector) {
    if (isNull(selector)) return nullptr;
    unsigned index = selectorIndex(selector);
    if (selectorIsLocal(selector)) {
        if (index >= kLdtEntries) return nullptr;
        return &ldt_.modify(index);
    }
    if (index >= kGdtEntries) return nullptr;
    return &gdt_.modify(index);
}

View Processor::viewOf(uint16_t selector) const {
    if (isNull(selector)) return View::debuggee;
    unsigned index = selectorIndex(selector);
    const DescriptorTable& table = selectorIsLocal(selector) ? ldt_ : gdt_;
    return index < table.size() && table.platform(index) ? View::platform : View::debuggee;
}

const Descriptor* Processor::descriptorFor(uint16_t selector) const {
    if (isNull(selector)) return nullptr;
    unsigned index = selectorIndex(selector);
    if (selectorIsLocal(selector)) return &ldt_.entry(index);
    return index < kGdtEntries ? &gdt_.entry(index) : nullptr;
}

std::optional<uint32_t> Processor::resolveFar(uint32_t far, uint32_t size) const {
    const Descriptor* d = descriptorFor(zquser::platform::farSelector(far));
    if (!d || !d->present() || !d->readable()) return std::nullopt;
    uint64_t offset = zquser::platform::farOffset(far);
    uint64_t last = offset + (size ? size - 1 : 0);
    uint64_t limit = d->byteLimit();
    if (d->expandDown()) {
        uint64_t upper = d->big() ? 0xFFFFFFFFULL : 0xFFFFULL;
        if (offset <= limit || last > upper) return std::nullopt;
    } else if (last > limit) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(d->base() + offset);
}

// DPL must be at least as large (as little privileged) as both CPL and RPL.
bool Processor::privilegeAllows(const Descriptor& d, uint16_t selector) const {
    return d.dpl() >= std::max(privilege_, selectorRpl(selector));
}

// The descriptor that LAR and LSL report on; conforming code is exempt from the privilege
// check. The present bit is not looked at.
const Descriptor* Processor::visibleTo(uint16_t selector, bool (*accepts)(const Descriptor&)) {
    const Descriptor* d = lookup(selector);
    if (!d || !accepts(*d)) return nullptr;
    if (!d->conforming() && !privilegeAllows(*d, selector)) return nullptr;
    return d;
}

const Descriptor* Processor::larVisible(uint16_t selector) {
    return visibleTo(selector, larAccepts);
}

// LAR and LSL: the answer (the access rights or the limit, cut to the operand's width) of the
// descriptor the instruction may report on; the zero flag tells whether there was one, and
// the destination keeps its value when there was not.
template <typename Operand>
bool Processor::reportOn(const char* mnemonic, uint16_t selector, Operand& destination,
                         bool (*accepts)(const Descriptor&),
                         uint32_t (*answer)(const Descriptor&)) {
    activity_.platformCall();
    const Descriptor* d = visibleTo(selector, accepts);
    if (d) destination = static_cast<Operand>(answer(*d));
    if (log_.active()) {
        if (d) {
            log_.line("%s %04X -> ZF=1 %0*X", mnemonic, selector,
                      static_cast<int>(2 * sizeof(Operand)), static_cast<unsigned>(destination));
        } else {
            log_.line("%s %04X -> ZF=0", mnemonic, selector);
        }
    }
    return d != nullptr;
}

void Processor::logFault(const char* prefix, const Fault& f) {
    if (f.vector == Fault::kPageFault) {
        log_.line("%s #PF(%04X) at %08X", prefix, f.errorCode, f.address);
    } else {
        log_.line("%s #%s(%04X)", prefix, f.vector == Fault::kNotPresent ? "NP" : "GP",
                  f.errorCode);
    }
}

void Processor::descriptorChanged(uint16_t selector) {
    const Descriptor* d = lookup(selector);
    if (!d) return;
    for (Segment* reg : {&es, &ds, &fs, &gs}) {
        if (reg->usable && (reg->selector & 0xFFFC) == (selector & 0xFFFC)) reg->descriptor = *d;
    }
}

void Processor::descriptorFreed(uint16_t selector) {
    for (Segment* reg : {&es, &ds, &fs, &gs}) {
        if (!isNull(reg->selector) && (reg->selector & 0xFFF8) == (selector & 0xFFF8) &&
            selectorIsLocal(reg->selector) == selectorIsLocal(selector))
            *reg = Segment{};
    }
}

bool Processor::lar16(uint16_t selector, uint16_t& destination) {
    return reportOn("lar16", selector, destination, larAccepts,
                    [](const Descriptor& d) -> uint32_t { return d.accessRights16(); });
}

bool Processor::lar32(uint16_t selector, uint32_t& destination) {
    // Bits 19:16 are undefined in the architecture; the processors this machine is checked
    // against pass the descriptor's limit bits 19:16 through there, and so does this one.
    return reportOn("lar32", selector, destination, larAccepts,
                    [](const Descriptor& d) { return d.accessRights32(); });
}

// The whole byte limit is worked out, then cut to the operand's width.
bool Processor::lsl16(uint16_t selector, uint16_t& destination) {
    return reportOn("lsl16", selector, destination, lslAccepts,
                    [](const Descriptor& d) { return d.byteLimit(); });
}

bool Processor::lsl32(uint16_t selector, uint32_t& destination) {
    return reportOn("lsl32", selector, destination, lslAccepts,
                    [](const Descriptor& d) { return d.byteLimit(); });
}

bool Processor::verr(uint16_t selector) {
    activity_.platformCall();
    const Descriptor* d = lookup(selector);
    bool ok = d && d->readable();
    // Readable conforming code is readable from every level.
    if (ok && !d->conforming()) ok = privilegeAllows(*d, selector);
    log_.line("verr %04X -> ZF=%d", selector, ok ? 1 : 0);
    return ok;
}

bool Processor::verw(uint16_t selector) {
    activity_.platformCall();
    const Descriptor* d = lookup(selector);
    // Only writable data; code is never writable, conforming or not.
    bool ok = d && d->writable() && privilegeAllows(*d, selector);
    log_.line("verw %04X -> ZF=%d", selector, ok ? 1 : 0);
    return ok;
}

std::optional<Fault> Processor::loadSegment(SegmentRegister reg, uint16_t selector) {
    Segment& target = segment(reg);
    if (isNull(selector)) {
        // Loading a null selector is allowed; using the register afterwards is not.
        target = Segment{selector, false, {}};
        return std::nullopt;
    }
    uint32_t code = selector & 0xFFFC;
    Descriptor* d = lookup(selector);
    if (!d) return generalProtection(code);
    if (!d->readable()) return generalProtection(code);  // system, gate, execute-only code
    if (!d->conforming() && !privilegeAllows(*d, selector)) return generalProtection(code);
    // Presence is checked after type and privilege.
    if (!d->present()) return Fault{Fault::kNotPresent, code, 0};
    d->setAccessed();
    target = Segment{selector, true, *d, viewOf(selector)};
    return std::nullopt;
}

std::optional<Fault> Processor::readSegmentByte(SegmentRegister reg, uint32_t offset,
                                                uint8_t& value) {
    const Segment& loaded = segment(reg);
    if (!loaded.usable) return generalProtection(0);
    const Descriptor& d = loaded.descriptor;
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
    if (!memory_.read(linear, &value, 1, loaded.view)) return Fault{Fault::kPageFault, 4, linear};
    return std::nullopt;
}

ByteRead Processor::readByteThrough(uint16_t selector, uint32_t offset, AddressSize size) {
    activity_.platformCall();
    if (size == AddressSize::bits16) offset &= 0xFFFF;
    Segment saved = fs;
    ByteRead result;
    result.fault = loadSegment(SegmentRegister::fs, selector);
    if (!result.fault) result.fault = readSegmentByte(SegmentRegister::fs, offset, result.value);
    fs = saved;
    if (log_.active()) {
        char prefix[48];
        std::snprintf(prefix, sizeof prefix, "read %04X:%0*X ->", selector,
                      size == AddressSize::bits16 ? 4 : 8, offset);
        if (result.fault) {
            logFault(prefix, *result.fault);
        } else {
            log_.line("%s %02X", prefix, result.value);
        }
    }
    return result;
}

}  // namespace zqm
