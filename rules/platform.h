// What the rules ask of the platform they run on, and the width they are compiled for. The
// plug-in gives them its own platform calls (base/platform.h) in its build's width
// (target/pluginplatform.h); the debugger gives them the machine's calls for the width of the
// plug-in it has loaded. The rules see no build macro: a width reaches them only as the
// platform's kWidth, so that both sides compile the same text for the same width.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "api/platform.h"

namespace zquser::rules {

using platform::AddressSize;
using platform::BlockRead;
using platform::BuildWidth;
using platform::ByteRead;
using platform::RegisterBlock;

// A platform the rules run on: kWidth, the build's width, and the calls, in the shapes of
// api/platform.h. readProcessMemory reads the debuggee's flat memory with its process handle,
// up to the first byte that cannot be read, and says how many came; codeSegment and
// dataSegment are the plug-in's own selectors.
template <class P>
concept Platform = requires(const P& p, RegisterBlock& r, uint16_t selector, uint16_t& word,
                            uint32_t& dword, uint32_t offset, void* out, AddressSize addressing,
                            std::span<std::span<const uint8_t>> pieces) {
    { P::kWidth } -> std::convertible_to<BuildWidth>;
    p.int31(r);
    { p.lar16(selector, word) } -> std::same_as<bool>;
    { p.lar32(selector, dword) } -> std::same_as<bool>;
    { p.lsl16(selector, word) } -> std::same_as<bool>;
    { p.lsl32(selector, dword) } -> std::same_as<bool>;
    { p.verr(selector) } -> std::same_as<bool>;
    { p.readByteThrough(selector, offset, addressing) } -> std::same_as<ByteRead>;
    { p.readBlockThrough(selector, offset, out, offset, addressing) } -> std::same_as<BlockRead>;
    { p.unwrittenThrough(selector, offset, offset, addressing) } -> std::same_as<uint32_t>;
    { p.absentThrough(selector, offset, offset, addressing) } -> std::same_as<uint32_t>;
    { p.lendThrough(selector, offset, offset, addressing, pieces) } -> std::same_as<size_t>;
    { p.readProcessMemory(offset, out, offset) } -> std::same_as<uint32_t>;
    { p.codeSegment() } -> std::same_as<uint16_t>;
    { p.dataSegment() } -> std::same_as<uint16_t>;
};

template <BuildWidth W>
inline constexpr bool kNarrow = W == BuildWidth::bits16;

// A width's natural int: the status of the alias's host calls.
template <BuildWidth W>
using NaturalInt = std::conditional_t<kNarrow<W>, int16_t, int32_t>;

// How a width's reads through a selector address their offsets.
template <BuildWidth W>
inline constexpr AddressSize kAddressing = kNarrow<W> ? AddressSize::bits16 : AddressSize::bits32;

// The most one read of the byte search asks for.
template <BuildWidth W>
inline constexpr uint32_t kSearchBlockSize = kNarrow<W> ? 0x1000 : 0x10000;

}  // namespace zquser::rules
