// The platform the shared rules (rules/) run on in the plug-in: base/platform.h's calls, in
// the build's width, with the debuggee's process handle of the information block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/build.h"
#include "base/platform.h"
#include "rules/alias.h"
#include "rules/platform.h"

namespace zquser {

// 32-bit build: the debuggee's process handle, taken from the information block at each hot
// key; the handle of every ReadProcessMemory.
extern uint32_t targetProcess;

struct PluginPlatform {
    static constexpr platform::BuildWidth kWidth = kBuildWidth;

    void int31(platform::RegisterBlock& r) const { platform::int31(r); }
    bool lar16(uint16_t selector, uint16_t& d) const { return platform::lar16(selector, d); }
    bool lar32(uint16_t selector, uint32_t& d) const { return platform::lar32(selector, d); }
    bool lsl16(uint16_t selector, uint16_t& d) const { return platform::lsl16(selector, d); }
    bool lsl32(uint16_t selector, uint32_t& d) const { return platform::lsl32(selector, d); }
    bool verr(uint16_t selector) const { return platform::verr(selector); }
    platform::ByteRead readByteThrough(uint16_t selector, uint32_t offset,
                                       platform::AddressSize size) const {
        return platform::readByteThrough(selector, offset, size);
    }
    platform::BlockRead readBlockThrough(uint16_t selector, uint32_t offset, void* out,
                                         uint32_t size, platform::AddressSize addressing) const {
        return platform::readBlockThrough(selector, offset, out, size, addressing);
    }
    uint32_t unwrittenThrough(uint16_t selector, uint32_t offset, uint32_t size,
                              platform::AddressSize addressing) const {
        return platform::unwrittenThrough(selector, offset, size, addressing);
    }
    uint32_t absentThrough(uint16_t selector, uint32_t offset, uint32_t size,
                           platform::AddressSize addressing) const {
        return platform::absentThrough(selector, offset, size, addressing);
    }
    size_t lendThrough(uint16_t selector, uint32_t offset, uint32_t size,
                       platform::AddressSize addressing,
                       std::span<std::span<const uint8_t>> pieces) const {
        return platform::lendThrough(selector, offset, size, addressing, pieces);
    }
    // Only the count says whether the bytes came; the call's own result is not needed.
    uint32_t readProcessMemory(uint32_t address, void* out, uint32_t size) const {
        uint32_t count = 0;
        platform::ReadProcessMemory(targetProcess, address, out, size, &count);
        return count;
    }
    uint16_t codeSegment() const { return platform::codeSegment(); }
    uint16_t dataSegment() const { return platform::dataSegment(); }
};

static_assert(rules::Platform<PluginPlatform>);
// The build's natural int is the width's.
static_assert(std::is_same_v<NatInt, rules::NaturalInt<kBuildWidth>>);

}  // namespace zquser
