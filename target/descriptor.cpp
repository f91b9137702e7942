#include "target/descriptor.h"

#include "base/build.h"
#include "base/platform.h"
#include "base/programstate.h"
#include "target/alias.h"

namespace zquser {

uint32_t targetProcess = 0;
ZQ_PROGRAM_STATE(targetProcess);

bool isSelectorReadable(uint16_t selector) {
    return platform::verr(selector);
}

uint8_t accessByte(uint16_t selector) {
    if constexpr (kBuild16) {
        uint16_t rights = 0;
        if (!platform::lar16(selector, rights)) return 0;
        return static_cast<uint8_t>(rights >> 8);
    } else {
        uint32_t rights = 0;
        if (!platform::lar32(selector, rights)) return 0;
        return static_cast<uint8_t>(rights >> 8);
    }
}

uint8_t extendedAccessByte(uint16_t selector) {
    uint32_t rights = 0;
    if (!platform::lar32(selector, rights)) return 0;
    return static_cast<uint8_t>(rights >> 16);
}

std::optional<uint32_t> givenSegmentBase(uint16_t selector) {
    platform::RegisterBlock r;
    r.ax = platform::dpmi::kGetSegmentBase;
    r.bx = selector;
    platform::int31(r);
    if (r.carry()) return std::nullopt;
    return (uint32_t{r.cx} << 16) | r.dx;
}

uint32_t segmentBase(uint16_t selector) {
    return givenSegmentBase(selector).value_or(kRefusedBase);
}

uint32_t segmentLimit(uint16_t selector) {
    return readableLimit(selector).value_or(0);
}

bool probeByte(uint32_t address) {
    uint8_t byte = 0;
    uint32_t read = 0;
    // Only the count says whether the byte came; the call's own result is not needed.
    platform::ReadProcessMemory(targetProcess, address, &byte, 1, &read);
    return read == 1;
}

namespace {

// The 32-bit build reads through its alias with the whole offset, or the debuggee's flat
// memory when it holds no alias and that is the segment's memory; the 16-bit build reads
// through the selector with 16-bit addressing.
std::optional<uint8_t> fetch32(const AliasDescriptor& alias, uint16_t selector, uint32_t offset) {
    if (alias.allocated) {
        auto read =
            platform::readByteThrough(alias.selector, offset, platform::AddressSize::bits32);
        if (read.fault) return std::nullopt;
        return read.value;
    }
    if (!alias.flatPathHolds(selector)) return std::nullopt;
    uint8_t byte = 0;
    uint32_t count = 0;
    platform::ReadProcessMemory(targetProcess, offset, &byte, 1, &count);
    if (count != 1) return std::nullopt;
    return byte;
}

std::optional<uint8_t> fetch16(uint16_t selector, uint32_t offset) {
    auto read = platform::readByteThrough(selector, offset, platform::AddressSize::bits16);
    if (read.fault) return std::nullopt;
    return read.value;
}

bool isReadable32(const AliasDescriptor& alias, uint16_t selector, uint32_t offset) {
    if (!isSelectorReadable(selector)) return false;
    if (segmentLimit(selector) < offset) return false;
    // An alias that is not present, or that the host would not give the target's base and
    // limit, faults where the target would not: the read itself decides.
    if (alias.allocated) return fetch32(alias, selector, offset).has_value();
    return alias.flatPathHolds(selector) && probeByte(offset);
}

bool isReadable16(uint16_t selector, uint32_t offset) {
    if (!isSelectorReadable(selector)) return false;
    if (segmentLimit(selector) < offset) return false;
    // VERR passes a segment that is not present, and the limit test does not know
    // expand-down segments or uncommitted pages: the read itself decides.
    return fetch16(selector, offset).has_value();
}

}  // namespace

bool isReadable(const AliasDescriptor& alias, uint16_t selector, uint32_t offset) {
    if constexpr (kBuild16) {
        return isReadable16(selector, offset);
    } else {
        return isReadable32(alias, selector, offset);
    }
}

std::optional<uint8_t> readByte(const AliasDescriptor& alias, uint16_t selector, uint32_t offset) {
    if constexpr (kBuild16) {
        return fetch16(selector, offset);
    } else {
        return fetch32(alias, selector, offset);
    }
}

std::optional<uint32_t> readableLimit(uint16_t selector) {
    if (!isSelectorReadable(selector)) return std::nullopt;
    if constexpr (kBuild16) {
        uint16_t limit = 0;
        if (!platform::lsl16(selector, limit)) return 0;
        return limit;
    } else {
        uint32_t limit = 0;
        if (!platform::lsl32(selector, limit)) return 0;
        return limit;
    }
}

ByteRun readBytes(const AliasDescriptor& alias, uint16_t selector, uint32_t offset, uint8_t* out,
                  uint32_t size) {
    ByteRun run;
    if (kBuild16 || alias.allocated) {
        uint16_t through = kBuild16 ? selector : alias.selector;
        auto read = platform::readBlockThrough(
            through, offset, out, size,
            kBuild16 ? platform::AddressSize::bits16 : platform::AddressSize::bits32);
        run.count = read.count;
        if (read.count == size) return run;
        uint64_t failed = uint64_t{offset} + read.count;
        // A page fault leaves the rest of its page unreadable. Any other fault is the limit of
        // an expand-up segment, a segment that cannot be loaded or an expand-down one (the
        // 32-bit build's alias keeps the expand-down bit), whose offsets up to its limit all
        // fail: nothing behind it can be read.
        if (read.fault && read.fault->vector == platform::Fault::kPageFault) {
            run.resume =
                failed + (platform::kPageSize - (read.fault->address & (platform::kPageSize - 1)));
        } else {
            run.resume = ByteRun::kNoMore;
        }
        return run;
    }
    if (!alias.flatPathHolds(selector)) {
        run.resume = ByteRun::kNoMore;
        return run;
    }
    uint32_t count = 0;
    platform::ReadProcessMemory(targetProcess, offset, out, size, &count);
    run.count = count;
    // The debuggee's memory comes and goes by whole pages.
    if (count < size) run.resume = ((uint64_t{offset} + count) | (platform::kPageSize - 1)) + 1;
    return run;
}

uint32_t unwrittenBytes(const AliasDescriptor& alias, uint16_t selector, uint32_t offset,
                        uint32_t size) {
    if (!kBuild16 && !alias.allocated) return 0;
    return platform::unwrittenThrough(
        kBuild16 ? selector : alias.selector, offset, size,
        kBuild16 ? platform::AddressSize::bits16 : platform::AddressSize::bits32);
}

size_t lendBytes(const AliasDescriptor& alias, uint16_t selector, uint32_t offset, uint32_t size,
                 std::span<std::span<const uint8_t>> pieces) {
    if (!kBuild16 && !alias.allocated) return 0;
    return platform::lendThrough(
        kBuild16 ? selector : alias.selector, offset, size,
        kBuild16 ? platform::AddressSize::bits16 : platform::AddressSize::bits32, pieces);
}

}  // namespace zquser
