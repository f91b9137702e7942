// What a script learns of the debuggee, asked of the machine the way the plug-in asks it: the
// descriptor instructions (LAR, LSL, VERR, VERW) and DPMI function 0006h for a descriptor, the
// extender's owner service in the 16-bit build, and reads of the bytes behind a selector by the
// path the plug-in's dump window and search take. Nothing here decodes a descriptor itself, so
// that what a script prints and what the plug-in shows cannot disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zqhost {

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

// Bytes behind a selector as the plug-in reads them: VERR and LSL once; then through an alias
// of the segment's base and limit with 32-bit offsets (32-bit build) or through the selector
// itself with 16-bit offsets (16-bit build).
// The plug-in's build and its own selectors, which the 32-bit build reads as flat memory.
struct ReadPath {
    bool build16 = false;
    uint16_t pluginCode = 0;
    uint16_t pluginData = 0;
};

// The 32-bit build's alias is a descriptor the reader asks the DPMI host for, aims and gives
// back when it goes, as the dump window does.
class SegmentReader {
  public:
    static constexpr uint64_t kNoMore = 0x100000000ULL;

    SegmentReader(uint16_t selector, const ReadPath& path);
    ~SegmentReader();
    SegmentReader(const SegmentReader&) = delete;
    SegmentReader& operator=(const SegmentReader&) = delete;

    bool selectorReadable() const { return limit_.has_value(); }
    // The last readable offset (the plug-in's limit); 0 for a selector VERR refuses.
    uint32_t limit() const { return limit_.value_or(0); }

    struct Run {
        uint32_t count = 0;  // bytes copied
        // When fewer than asked came: the first offset behind the failing byte that can be
        // read again at the earliest; kNoMore when none behind it can.
        uint64_t resume = 0;
    };
    // Bytes from `offset` on up to the first that cannot be read; the caller keeps the range
    // within the limit.
    Run read(uint32_t offset, uint8_t* out, uint32_t size) const;

  private:
    uint16_t selector_;
    bool build16_;
    std::optional<uint32_t> limit_;
    std::optional<uint16_t> alias_;
};

// Bytes of the debuggee's linear memory (never the debugger's own, memory.h's View) up to the
// first that is not there; returns how many came.
uint32_t readLinear(uint32_t linear, uint8_t* out, uint32_t size);

}  // namespace zqhost
