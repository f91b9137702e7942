// What a script learns of the debuggee, asked of the machine by the plug-in's own rules
// (rules/): the descriptor answers in the form of the loaded plug-in's width, the extender's
// owner service in the 16-bit build, and reads of the bytes behind a selector by the path the
// plug-in's dump window and search take, through an alias that follows the same rules. The
// rules are the plug-in's code compiled here for both widths over the machine's calls, not a
// copy of it, so what a script prints and what the plug-in shows agree by construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "rules/byterun.h"
#include "rules/platform.h"
#include "rules/scanner.h"

namespace zqhost {

using zquser::platform::BuildWidth;

// The answers about one selector, each as the plug-in's build takes it.
struct SelectorAnswers {
    uint16_t selector = 0;
    std::optional<uint32_t> base;  // DPMI 0006h; nothing when the host refuses the selector
    bool readable = false;         // VERR
    bool writable = false;         // VERW
    uint8_t access = 0;            // LAR bits 15:8 (the build's form); 0 when refused
    uint8_t extended = 0;          // 32-bit LAR bits 23:16 (G, D/B, L, AVL, limit 19:16)
    bool larAnswered = false;
    // LSL as a byte limit (the 16-bit build's 16-bit form), 0 unless VERR passes: the
    // Selector Window's limit.
    uint32_t limit = 0;
    std::string owner;  // 16-bit build: "#N:FILE" or "<Unknown>"; empty in the 32-bit build
};

SelectorAnswers askSelector(uint16_t selector, bool build16);

// The detail view's words for an access byte ("Data R/W Up Acc Pres ").
std::string accessWords(uint8_t access);

// The plug-in's build and its own selectors, which the 32-bit build reads as flat memory.
struct ReadPath {
    bool build16 = false;
    uint16_t pluginCode = 0;
    uint16_t pluginData = 0;
};

// The machine's calls as the rules ask for them, in the width W of the loaded plug-in, with its
// own selectors and the debuggee's process handle.
template <BuildWidth W>
struct MachinePlatform {
    static constexpr BuildWidth kWidth = W;
    uint16_t pluginCode = 0;
    uint16_t pluginData = 0;

    void int31(zquser::platform::RegisterBlock& r) const;
    bool lar16(uint16_t selector, uint16_t& destination) const;
    bool lar32(uint16_t selector, uint32_t& destination) const;
    bool lsl16(uint16_t selector, uint16_t& destination) const;
    bool lsl32(uint16_t selector, uint32_t& destination) const;
    bool verr(uint16_t selector) const;
    zquser::platform::ByteRead readByteThrough(uint16_t selector, uint32_t offset,
                                               zquser::platform::AddressSize size) const;
    zquser::platform::BlockRead readBlockThrough(uint16_t selector, uint32_t offset, void* out,
                                                 uint32_t size,
                                                 zquser::platform::AddressSize addressing) const;
    uint32_t unwrittenThrough(uint16_t selector, uint32_t offset, uint32_t size,
                              zquser::platform::AddressSize addressing) const;
    uint32_t absentThrough(uint16_t selector, uint32_t offset, uint32_t size,
                           zquser::platform::AddressSize addressing) const;
    size_t lendThrough(uint16_t selector, uint32_t offset, uint32_t size,
                       zquser::platform::AddressSize addressing,
                       std::span<std::span<const uint8_t>> pieces) const;
    uint32_t readProcessMemory(uint32_t address, void* out, uint32_t size) const;
    uint16_t codeSegment() const { return pluginCode; }
    uint16_t dataSegment() const { return pluginData; }
};

// Bytes behind a selector as the plug-in's dump window reads them: VERR and LSL once; then
// through an alias of the segment (32-bit build: the plug-in's alias rules, which keep an
// expand-down segment expand-down and hold no alias where the DPMI host refuses the base) or
// through the selector itself with 16-bit offsets (16-bit build). The alias is a descriptor
// the reader asks the DPMI host for and gives back when it goes, as the dump window does. It is
// the scan's source too.
class SegmentReader final : public zquser::rules::SearchSource {
  public:
    using Run = zquser::rules::ByteRun;
    static constexpr uint64_t kNoMore = Run::kNoMore;

    SegmentReader(uint16_t selector, const ReadPath& path);
    ~SegmentReader();
    SegmentReader(const SegmentReader&) = delete;
    SegmentReader& operator=(const SegmentReader&) = delete;

    bool selectorReadable() const { return limit_.has_value(); }
    // The last readable offset (the plug-in's limit); 0 for a selector VERR refuses.
    uint32_t limit() const { return limit_.value_or(0); }

    // Bytes from `offset` on up to the first that cannot be read; the caller keeps the range
    // within the limit.
    Run read(uint32_t offset, uint8_t* out, uint32_t size) const;

    Run read(uint32_t offset, uint8_t* out, uint32_t size) override {
        return static_cast<const SegmentReader&>(*this).read(offset, out, size);
    }
    uint32_t knownZeros(uint32_t offset, uint32_t size) override;
    uint32_t knownAbsent(uint32_t offset, uint32_t size) override;
    size_t lend(uint32_t offset, uint32_t size,
                std::span<std::span<const uint8_t>> pieces) override;

    // The path in one width.
    class Path;

  private:
    std::optional<uint32_t> limit_;
    std::unique_ptr<Path> path_;
};

// Bytes of the debuggee's linear memory (never the debugger's own, memory.h's View) up to the
// first that is not there; returns how many came.
uint32_t readLinear(uint32_t linear, uint8_t* out, uint32_t size);

}  // namespace zqhost
