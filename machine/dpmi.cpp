#include "machine/dpmi.h"

#include "machine/services.h"

namespace zqm {
namespace {

// The most calls the record keeps: tests look at the last few, and a long session must not
// grow with every call. When full, the older half goes.
constexpr size_t kRecordedCalls = 1024;

void fail(RegisterBlock& r, uint16_t code) {
    r.ax = code;
    r.setFlag(kCarryFlag, true);
}

}  // namespace

// The entry a selector names when the client owns it: a local selector whose entry is in
// use. The requested privilege level is not looked at.
std::optional<unsigned> DpmiHost::ownedEntry(uint16_t selector) const {
    if (!selectorIsLocal(selector)) return std::nullopt;
    unsigned index = selectorIndex(selector);
    if (!ldt_.inUse(index)) return std::nullopt;
    return index;
}

void DpmiHost::call(RegisterBlock& r) {
    activity_.platformCall();
    DpmiCall record{r, {}};
    r.setFlag(kCarryFlag, false);
    switch (r.ax) {
        case dpmi::kAllocateDescriptors:
            allocate(r);
            break;
        case dpmi::kFreeDescriptor:
            free(r);
            break;
        case dpmi::kGetSegmentBase:
            getBase(r);
            break;
        case dpmi::kSetSegmentBase:
            setBase(r);
            break;
        case dpmi::kSetSegmentLimit:
            setLimit(r);
            break;
        case dpmi::kSetAccessRights:
            setRights(r);
            break;
        default:
            fail(r, dpmi::kUnsupportedFunction);
            break;
    }
    record.out = r;
    if (calls_.size() == kRecordedCalls)
        calls_.erase(calls_.begin(), calls_.begin() + kRecordedCalls / 2);
    calls_.push_back(record);
    log_.line("int31 AX=%04X BX=%04X CX=%04X DX=%04X -> CF=%d AX=%04X BX=%04X CX=%04X DX=%04X",
              record.in.ax, record.in.bx, record.in.cx, record.in.dx, r.carry() ? 1 : 0, r.ax, r.bx,
              r.cx, r.dx);
}

// 0000h: CX descriptors in a row, from the lowest free entries upward (entry 0 stays out of
// reach, so a selector of 0x0007 never comes back).
void DpmiHost::allocate(RegisterBlock& r) {
    unsigned count = r.cx;
    if (count == 0) return fail(r, dpmi::kInvalidValue);
    auto& ldt = ldt_;
    unsigned run = 0;
    for (unsigned index = 1; index < kLdtEntries; ++index) {
        run = ldt.inUse(index) ? 0 : run + 1;
        if (run < count) continue;
        unsigned first = index - count + 1;
        // Present read/write data at privilege level 3, base 0, limit 0, byte granular.
        auto initial = Descriptor::make(
            0, 0, accessByte(true, kClientPrivilege, true, segment::kWritable), false, client32_);
        for (unsigned i = first; i <= index; ++i) ldt.set(i, initial);
        r.ax = localSelector(first, kClientPrivilege);
        return;
    }
    fail(r, dpmi::kDescriptorUnavailable);
}

void DpmiHost::free(RegisterBlock& r) {
    auto index = ownedEntry(r.bx);
    if (!index) return fail(r, dpmi::kInvalidSelector);
    ldt_.clearEntry(*index);
    // A DPMI 1.0 host clears every segment register that holds the freed selector.
    processor_.descriptorFreed(r.bx);
}

// 0006h answers for the client's own entries and, as several hosts do, for every other present
// descriptor, local or global, that LAR would report on: a debugger asks for the bases of the
// debuggee's global segments too.
void DpmiHost::getBase(RegisterBlock& r) {
    const Descriptor* d = nullptr;
    if (auto index = ownedEntry(r.bx)) {
        d = &ldt_.entry(*index);
    } else if (const Descriptor* visible = processor_.larVisible(r.bx);
               visible && visible->present()) {
        d = visible;
    }
    if (!d) return fail(r, dpmi::kInvalidSelector);
    uint32_t base = d->base();
    r.cx = static_cast<uint16_t>(base >> 16);
    r.dx = static_cast<uint16_t>(base);
}

void DpmiHost::setBase(RegisterBlock& r) {
    auto index = ownedEntry(r.bx);
    if (!index) return fail(r, dpmi::kInvalidSelector);
    ldt_.modify(*index).setBase((uint32_t{r.cx} << 16) | r.dx);
    processor_.descriptorChanged(r.bx);
}

// 0008h: a limit of 1 MiB or more is kept in pages, so its low 12 bits must all be set; the
// host chooses the granularity itself.
void DpmiHost::setLimit(RegisterBlock& r) {
    auto index = ownedEntry(r.bx);
    if (!index) return fail(r, dpmi::kInvalidSelector);
    uint32_t limit = (uint32_t{r.cx} << 16) | r.dx;
    bool granular = limit > 0xFFFFF;
    if (granular && (limit & 0xFFF) != 0xFFF) return fail(r, dpmi::kInvalidValue);
    Descriptor& d = ldt_.modify(*index);
    d.setRawLimit(granular ? limit >> 12 : limit);
    d.setGranular(granular);
    processor_.descriptorChanged(r.bx);
}

// 0009h: CL is the access byte, CH the 386 byte (G, B/D, a bit that must be 0, AVL; its low
// nibble is not the limit and is ignored: a client that hands back the byte a 32-bit LAR gave
// it finds limit bits 19:16 there). The client can only give itself code or data at its own
// privilege level; a present code segment must be readable and not conforming, and a
// not-present descriptor may hold anything else.
void DpmiHost::setRights(RegisterBlock& r) {
    auto index = ownedEntry(r.bx);
    if (!index) return fail(r, dpmi::kInvalidSelector);
    // The rights asked for, read as a descriptor would hold them.
    Descriptor wanted;
    wanted.setAccess(r.cl());
    wanted.setFlagsNibble(static_cast<uint8_t>(r.ch() >> 4));
    if (wanted.dpl() != kClientPrivilege || !wanted.isCodeOrData())
        return fail(r, dpmi::kInvalidValue);
    if (wanted.present()) {
        if (wanted.isCode() && (wanted.conforming() || !wanted.readable()))
            return fail(r, dpmi::kInvalidValue);
        if (wanted.longCode()) return fail(r, dpmi::kInvalidValue);
    }
    Descriptor& d = ldt_.modify(*index);
    d.setAccess(wanted.access());
    d.setFlags(wanted.granular(), wanted.big(), wanted.available());
    processor_.descriptorChanged(r.bx);
}

}  // namespace zqm
