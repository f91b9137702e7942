#include "machine/blockread.h"

#include <algorithm>
#include <cstdio>

#include "machine/cpu.h"

namespace zqm {
namespace {

// The offsets from `offset` on that the segment's limit check lets through, without the
// wrap of the source index: 0 when `offset` itself fails.
uint64_t validRun(const Descriptor& d, uint32_t offset, uint64_t wrap) {
    uint64_t limit = d.byteLimit();
    uint64_t last = 0;
    if (d.expandDown()) {
        // Valid offsets lie above the limit, up to 64 KiB or 4 GiB by the B bit.
        uint64_t upper = d.big() ? 0xFFFFFFFFULL : 0xFFFFULL;
        if (offset <= limit || offset > upper) return 0;
        last = upper;
    } else {
        if (offset > limit) return 0;
        last = limit;
    }
    return std::min(last + 1, wrap) - offset;
}

// The linear addresses a block from `offset` through the segment covers before the limit
// check fails, the offset wraps or the linear address does: at most `size` of them, none when
// `offset` itself fails.
struct LinearRun {
    uint32_t linear = 0;
    uint32_t size = 0;
};
LinearRun firstRun(const Descriptor& d, uint32_t offset, uint32_t size, AddressSize addressSize) {
    const uint64_t wrap = addressSize == AddressSize::bits16 ? 0x10000ULL : 0x100000000ULL;
    if (addressSize == AddressSize::bits16) offset &= 0xFFFF;
    uint64_t run = std::min<uint64_t>(validRun(d, offset, wrap), size);
    uint32_t linear = d.base() + offset;
    run = std::min<uint64_t>(run, 0x100000000ULL - linear);
    return {linear, static_cast<uint32_t>(run)};
}

// The copy itself, through a segment register already loaded.
BlockRead copyThrough(const GuestMemory& memory, const Segment& segment, uint32_t offset,
                      uint8_t* out, uint32_t size, AddressSize addressSize) {
    const Descriptor& d = segment.descriptor;
    const uint64_t wrap = addressSize == AddressSize::bits16 ? 0x10000ULL : 0x100000000ULL;
    BlockRead result;
    if (addressSize == AddressSize::bits16) offset &= 0xFFFF;
    while (result.count < size) {
        // The linear address wraps at 4 GiB on its own; a run is split where it does.
        LinearRun run = firstRun(d, offset, size - result.count, addressSize);
        if (run.size == 0) {
            result.fault = Fault{Fault::kGeneralProtection, 0, 0};
            return result;
        }
        uint32_t got = memory.readSome(run.linear, out + result.count, run.size, segment.view);
        result.count += got;
        if (got < run.size) {
            // A user-mode read of a page that is not present.
            result.fault = Fault{Fault::kPageFault, 4, run.linear + got};
            return result;
        }
        offset = static_cast<uint32_t>((offset + run.size) % wrap);
    }
    return result;
}

}  // namespace

BlockRead Processor::readBlockThrough(uint16_t selector, uint32_t offset, void* dst, uint32_t size,
                                      AddressSize addressSize) {
    activity_.platformCall();
    Segment saved = fs;
    BlockRead result;
    result.fault = loadSegment(SegmentRegister::fs, selector);
    if (!result.fault && size > 0) {
        if (fs.usable) {
            result =
                copyThrough(memory_, fs, offset, static_cast<uint8_t*>(dst), size, addressSize);
        } else {
            result.fault = Fault{Fault::kGeneralProtection, 0, 0};  // a null selector
        }
    }
    fs = saved;
    if (log_.active()) {
        char text[96];
        // At most 48 characters: the fault's text always has room after it.
        auto n = static_cast<size_t>(std::snprintf(
            text, sizeof text, "readblock %04X:%0*X %u -> %u", selector,
            addressSize == AddressSize::bits16 ? 4 : 8,
            addressSize == AddressSize::bits16 ? offset & 0xFFFF : offset, size, result.count));
        if (result.fault) {
            const Fault& f = *result.fault;
            if (f.vector == Fault::kPageFault) {
                std::snprintf(text + n, sizeof text - n, " #PF(%04X) at %08X", f.errorCode,
                              f.address);
            } else {
                std::snprintf(text + n, sizeof text - n, " #%s(%04X)",
                              f.vector == Fault::kNotPresent ? "NP" : "GP", f.errorCode);
            }
        }
        log_.line("%s", text);
    }
    return result;
}

uint32_t Processor::runThrough(const char* what, RunOf runOf, uint16_t selector, uint32_t offset,
                               uint32_t size, AddressSize addressSize) {
    activity_.platformCall();
    Segment saved = fs;
    uint32_t count = 0;
    if (!loadSegment(SegmentRegister::fs, selector) && fs.usable && size > 0) {
        LinearRun run = firstRun(fs.descriptor, offset, size, addressSize);
        count = (memory_.*runOf)(run.linear, run.size, fs.view);
    }
    fs = saved;
    if (log_.active()) {
        log_.line("%s %04X:%0*X %u -> %u", what, selector,
                  addressSize == AddressSize::bits16 ? 4 : 8,
                  addressSize == AddressSize::bits16 ? offset & 0xFFFF : offset, size, count);
    }
    return count;
}

uint32_t Processor::unwrittenThrough(uint16_t selector, uint32_t offset, uint32_t size,
                                     AddressSize addressSize) {
    return runThrough("unwritten", &GuestMemory::unwrittenRun, selector, offset, size, addressSize);
}

uint32_t Processor::absentThrough(uint16_t selector, uint32_t offset, uint32_t size,
                                  AddressSize addressSize) {
    return runThrough("absent", &GuestMemory::absentRun, selector, offset, size, addressSize);
}

size_t Processor::lendThrough(uint16_t selector, uint32_t offset, uint32_t size,
                              AddressSize addressSize, std::span<std::span<const uint8_t>> pieces) {
    activity_.platformCall();
    Segment saved = fs;
    size_t filled = 0;
    uint32_t count = 0;
    if (!loadSegment(SegmentRegister::fs, selector) && fs.usable && size > 0) {
        LinearRun run = firstRun(fs.descriptor, offset, size, addressSize);
        filled = memory_.lend(run.linear, run.size, pieces, fs.view);
        for (size_t i = 0; i < filled; ++i) count += static_cast<uint32_t>(pieces[i].size());
    }
    fs = saved;
    if (log_.active()) {
        log_.line("lend %04X:%0*X %u -> %u", selector, addressSize == AddressSize::bits16 ? 4 : 8,
                  addressSize == AddressSize::bits16 ? offset & 0xFFFF : offset, size, count);
    }
    return filled;
}

}  // namespace zqm
