// The bytes behind a selector, by the path the plug-in's dump window and search take: through
// the alias when one is held (32-bit width), at the offset as a flat address in the debuggee
// where that is the segment's memory (32-bit width without an alias: see
// Alias::flatPathHolds; otherwise nothing is readable), or through the selector itself
// (16-bit width). A read that would fault counts as unreadable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "rules/alias.h"
#include "rules/descriptor.h"
#include "rules/platform.h"

namespace zquser::rules {

// What a block read brought: its count, and where reading can go on.
struct ByteRun {
    static constexpr uint64_t kNoMore = 0x100000000ULL;
    uint32_t count = 0;  // bytes copied
    // When fewer than asked came: the first offset behind the failing byte that can be read
    // again at the earliest (the next page after a page fault); kNoMore when no offset behind
    // it can (the segment's limit, or a segment that cannot be loaded).
    uint64_t resume = 0;
};

namespace detail {

// The 32-bit width reads through its alias with the whole offset, or the debuggee's flat
// memory when it holds no alias and that is the segment's memory; the 16-bit width reads
// through the selector with 16-bit addressing.
template <Platform P>
std::optional<uint8_t> fetch(const Alias<P>& alias, uint16_t selector, uint32_t offset) {
    const P& p = alias.platformOf();
    if constexpr (kNarrow<P::kWidth>) {
        auto read = p.readByteThrough(selector, offset, AddressSize::bits16);
        if (read.fault) return std::nullopt;
        return read.value;
    } else {
        if (alias.allocated) {
            auto read = p.readByteThrough(alias.selector, offset, AddressSize::bits32);
            if (read.fault) return std::nullopt;
            return read.value;
        }
        if (!alias.flatPathHolds(selector)) return std::nullopt;
        uint8_t byte = 0;
        if (p.readProcessMemory(offset, &byte, 1) != 1) return std::nullopt;
        return byte;
    }
}

// The selector a block read goes through; none for the debuggee's flat memory.
template <Platform P>
std::optional<uint16_t> readsThrough(const Alias<P>& alias, uint16_t selector) {
    if constexpr (kNarrow<P::kWidth>) {
        return selector;
    } else {
        if (alias.allocated) return alias.selector;
        return std::nullopt;
    }
}

}  // namespace detail

// Whether the byte at selector:offset can be read.
template <Platform P>
bool isReadable(const Alias<P>& alias, uint16_t selector, uint32_t offset) {
    const P& p = alias.platformOf();
    if (!isSelectorReadable(p, selector)) return false;
    if (segmentLimit(p, selector) < offset) return false;
    if constexpr (kNarrow<P::kWidth>) {
        // VERR passes a segment that is not present, and the limit test does not know
        // expand-down segments or uncommitted pages: the read itself decides.
        return detail::fetch(alias, selector, offset).has_value();
    } else {
        // An alias that is not present, or that the host would not give the target's base
        // and limit, faults where the target would not: the read itself decides.
        if (alias.allocated) return detail::fetch(alias, selector, offset).has_value();
        return alias.flatPathHolds(selector) && probeByte(p, offset);
    }
}

// The byte itself, by the same path; nothing when it cannot be read after all (the memory
// changed since isReadable said yes).
template <Platform P>
std::optional<uint8_t> readByte(const Alias<P>& alias, uint16_t selector, uint32_t offset) {
    return detail::fetch(alias, selector, offset);
}

// Bytes at selector:offset and on by the path readByte takes, in one block read (the
// debuggee's flat memory: one read of the process), up to the first byte that cannot be read.
// The caller keeps [offset, offset + size) inside the width's offsets without a wrap and tests
// VERR and the limit itself.
template <Platform P>
ByteRun readBytes(const Alias<P>& alias, uint16_t selector, uint32_t offset, uint8_t* out,
                  uint32_t size) {
    const P& p = alias.platformOf();
    ByteRun run;
    if (auto through = detail::readsThrough(alias, selector)) {
        auto read = p.readBlockThrough(*through, offset, out, size, kAddressing<P::kWidth>);
        run.count = read.count;
        if (read.count == size) return run;
        uint64_t failed = uint64_t{offset} + read.count;
        // A page fault leaves the rest of its page unreadable. Any other fault is the limit of
        // an expand-up segment, a segment that cannot be loaded or an expand-down one (the
        // 32-bit width's alias keeps the expand-down bit), whose offsets up to its limit all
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
    uint32_t count = p.readProcessMemory(offset, out, size);
    run.count = count;
    // The debuggee's memory comes and goes by whole pages.
    if (count < size) run.resume = ((uint64_t{offset} + count) | (platform::kPageSize - 1)) + 1;
    return run;
}

// How many bytes from offset on, at most `size`, readBytes would copy from pages that were
// never written and hold zeros; 0 where that cannot be told (the debuggee's flat memory).
template <Platform P>
uint32_t unwrittenBytes(const Alias<P>& alias, uint16_t selector, uint32_t offset, uint32_t size) {
    auto through = detail::readsThrough(alias, selector);
    if (!through) return 0;
    return alias.platformOf().unwrittenThrough(*through, offset, size, kAddressing<P::kWidth>);
}

// How many bytes from offset on, at most `size`, readBytes would fail on for pages that are not
// there, without trying them; 0 where that cannot be told (the debuggee's flat memory).
template <Platform P>
uint32_t absentBytes(const Alias<P>& alias, uint16_t selector, uint32_t offset, uint32_t size) {
    auto through = detail::readsThrough(alias, selector);
    if (!through) return 0;
    return alias.platformOf().absentThrough(*through, offset, size, kAddressing<P::kWidth>);
}

// The bytes readBytes would copy from offset on, at most `size`, in place: the pieces the
// platform's lendThrough fills through the path readBytes takes, which may end before a byte
// that readBytes could still copy; none for the debuggee's flat memory. How many of `pieces`
// were filled; they hold until memory is next changed.
template <Platform P>
size_t lendBytes(const Alias<P>& alias, uint16_t selector, uint32_t offset, uint32_t size,
                 std::span<std::span<const uint8_t>> pieces) {
    auto through = detail::readsThrough(alias, selector);
    if (!through) return 0;
    return alias.platformOf().lendThrough(*through, offset, size, kAddressing<P::kWidth>, pieces);
}

}  // namespace zquser::rules
