#include "host/script/inspect.h"

#include <algorithm>

#include "machine/blockread.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

namespace dpmi = zquser::platform::dpmi;

constexpr uint32_t kRefusedBase = 0xFFFFFFFF;
constexpr size_t kOwnerFileSize = 60;  // the plug-in's buffer for GetModuleFileName

// INT 31h with AX, BX, CX and DX; false when the host sets the carry flag.
bool dpmiCall(zqm::RegisterBlock& r, uint16_t function, uint16_t bx, uint16_t cx, uint16_t dx) {
    r = {};
    r.ax = function;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    zqm::machine().interrupt(zquser::platform::vector::kDpmi, r);
    return !r.carry();
}

std::optional<uint32_t> segmentBase(uint16_t selector) {
    zqm::RegisterBlock r;
    if (!dpmiCall(r, dpmi::kGetSegmentBase, selector, 0, 0)) return std::nullopt;
    return (uint32_t{r.cx} << 16) | r.dx;
}

std::optional<uint32_t> readableLimit(uint16_t selector, bool build16) {
    if (!zqm::verr(selector)) return std::nullopt;
    if (build16) {
        uint16_t limit = 0;
        if (!zqm::lsl16(selector, limit)) return 0;
        return limit;
    }
    uint32_t limit = 0;
    if (!zqm::lsl32(selector, limit)) return 0;
    return limit;
}

// The extender's entry 43 and GetModuleFileName, as the 16-bit plug-in calls them: both
// selectors of an even/odd pair of entries ask the same question.
std::string ownerText(uint16_t selector, bool readable) {
    const std::string unknown = "<Unknown>";
    const zqm::ExtenderKernel& kernel = zqm::machine().kernel();
    if (!readable || !kernel.extenderLoaded()) return unknown;
    uint16_t module = 0;
    uint8_t segment = 0;
    if (kernel.ownerOf(static_cast<uint16_t>(selector & 0xFFF7), module, segment) != 0)
        return unknown;
    const zqm::KernelModule* m = kernel.module(module);
    std::string file = m ? m->file.substr(0, kOwnerFileSize - 1) : "";
    return "#" + std::to_string(segment) + ":" + file;
}

uint16_t highWord(uint32_t v) {
    return static_cast<uint16_t>(v >> 16);
}
uint16_t lowWord(uint32_t v) {
    return static_cast<uint16_t>(v);
}

}  // namespace

SelectorAnswers askSelector(uint16_t selector, bool build16) {
    SelectorAnswers a;
    a.selector = selector;
    a.base = segmentBase(selector);
    a.readable = zqm::verr(selector);
    a.writable = zqm::verw(selector);
    if (build16) {
        uint16_t rights = 0;
        a.larAnswered = zqm::lar16(selector, rights);
        a.access = static_cast<uint8_t>(rights >> 8);
    }
    uint32_t rights = 0;
    bool answered = zqm::lar32(selector, rights);
    if (!build16) {
        a.larAnswered = answered;
        a.access = answered ? static_cast<uint8_t>(rights >> 8) : 0;
    }
    if (!a.larAnswered) a.access = 0;
    a.extended = answered ? static_cast<uint8_t>(rights >> 16) : 0;
    a.limit = readableLimit(selector, build16).value_or(0);
    if (build16) a.owner = ownerText(selector, a.readable);
    return a;
}

std::string accessWords(uint8_t access) {
    std::string text;
    if (access & 0x08) {
        // Code reads "R/O" whatever its readable and conforming bits say.
        text += "Code R/O ";
    } else {
        text += "Data ";
        text += (access & 0x02) ? "R/W " : "R/O ";
        text += (access & 0x04) ? "Dwn " : "Up ";
    }
    text += (access & 0x01) ? "Acc " : "!Acc ";
    text += (access & 0x80) ? "Pres " : "!Pres ";
    return text;
}

SegmentReader::SegmentReader(uint16_t selector, const ReadPath& path)
    : selector_(selector), build16_(path.build16) {
    limit_ = readableLimit(selector, build16_);
    if (build16_ || selector == path.pluginCode || selector == path.pluginData) return;
    // The alias: the target's base and limit, read-only data with the target's present bit,
    // privilege level and S bit, and the alias's own G, D/B and AVL as the host left them.
    uint32_t base = segmentBase(selector).value_or(kRefusedBase);
    uint32_t limit = limit_.value_or(0);
    uint32_t rights = 0;
    uint8_t access = zqm::lar32(selector, rights) ? static_cast<uint8_t>(rights >> 8) : 0;
    zqm::RegisterBlock r;
    if (!dpmiCall(r, dpmi::kAllocateDescriptors, 0, 1, 0)) return;
    alias_ = r.ax;
    dpmiCall(r, dpmi::kSetSegmentBase, *alias_, highWord(base), lowWord(base));
    dpmiCall(r, dpmi::kSetSegmentLimit, *alias_, highWord(limit), lowWord(limit));
    uint32_t aliasRights = 0;
    uint8_t extended =
        zqm::lar32(*alias_, aliasRights) ? static_cast<uint8_t>(aliasRights >> 16) : 0;
    dpmiCall(r, dpmi::kSetAccessRights, *alias_,
             static_cast<uint16_t>((extended << 8) | (access & 0xF0)), 0);
}

SegmentReader::~SegmentReader() {
    if (!alias_) return;
    zqm::RegisterBlock r;
    dpmiCall(r, dpmi::kFreeDescriptor, *alias_, 0, 0);
}

SegmentReader::Run SegmentReader::read(uint32_t offset, uint8_t* out, uint32_t size) const {
    Run run;
    if (!limit_) {
        run.resume = kNoMore;
        return run;
    }
    if (build16_ || alias_) {
        uint16_t through = build16_ ? selector_ : *alias_;
        auto read =
            zqm::readBlockThrough(through, offset, out, size,
                                  build16_ ? zqm::AddressSize::bits16 : zqm::AddressSize::bits32);
        run.count = read.count;
        if (read.count == size) return run;
        uint64_t failed = uint64_t{offset} + read.count;
        // A page fault leaves the rest of its page unreadable; any other fault (the limit, a
        // segment that cannot be loaded, an expand-down one through 16-bit offsets) everything
        // behind it.
        if (read.fault && read.fault->vector == zqm::Fault::kPageFault) {
            run.resume = failed + (zqm::kPageSize - (read.fault->address & (zqm::kPageSize - 1)));
        } else {
            run.resume = kNoMore;
        }
        return run;
    }
    uint32_t count = 0;
    zqm::machine().win32().readProcessMemory(zqm::machine().win32().debuggee(), offset, out, size,
                                             &count);
    run.count = count;
    if (count < size) run.resume = ((uint64_t{offset} + count) | (zqm::kPageSize - 1)) + 1;
    return run;
}

uint32_t readLinear(uint32_t linear, uint8_t* out, uint32_t size) {
    return zqm::machine().memory().readSome(linear, out, size, zqm::View::debuggee);
}

}  // namespace zqhost
