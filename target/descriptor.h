// What the plug-in learns about a selector and the debuggee's memory behind it. Every query
// asks the processor (LAR, LSL, VERR, a read through a selector), the DPMI host (INT 31h) or,
// in the 32-bit build, the operating system (ReadProcessMemory) again: nothing is cached, so
// a repaint shows a descriptor's current state. Failures come back as marker values. The
// answers and the read paths are the shared rules' (rules/descriptor.h, rules/byterun.h) over
// the plug-in's platform, which the debugger's script commands follow too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "rules/byterun.h"
#include "rules/descriptor.h"

namespace zquser {

class AliasDescriptor;

// 32-bit build: the debuggee's process handle, taken from the information block at each hot
// key; the handle of every ReadProcessMemory.
extern uint32_t targetProcess;

using rules::kRefusedBase;

// VERR.
bool isSelectorReadable(uint16_t selector);
// Bits 8-15 of LAR (16-bit form in the 16-bit build, 32-bit form otherwise); 0 when refused.
uint8_t accessByte(uint16_t selector);
// The 32-bit build's: bits 16-23 of the 32-bit LAR (G, D/B, AVL); 0 when refused.
uint8_t extendedAccessByte(uint16_t selector);
// DPMI 0006h; kRefusedBase when the host refuses the selector.
uint32_t segmentBase(uint16_t selector);
// The same call; nothing when the host refuses the selector (a base of FFFFFFFF is a base).
std::optional<uint32_t> givenSegmentBase(uint16_t selector);
// LSL as a byte limit, 0 for a selector that is not readable. The 16-bit build's 16-bit LSL
// never gives more than 0xFFFF.
uint32_t segmentLimit(uint16_t selector);
// The 32-bit build's: whether one byte of the debuggee at a flat address can be read.
bool probeByte(uint32_t address);

// Whether the byte at selector:offset can be read, through the alias the dump window owns
// when it holds one (32-bit build), else at the offset as a flat address in the debuggee
// where that is the segment's memory (32-bit build: see AliasDescriptor::flatPathHolds;
// otherwise nothing is readable) or through the selector itself (16-bit build). A read that
// would fault counts as unreadable.
bool isReadable(const AliasDescriptor& alias, uint16_t selector, uint32_t offset);
// The byte itself, by the same path; nothing when it cannot be read after all (the memory
// changed since isReadable said yes).
std::optional<uint8_t> readByte(const AliasDescriptor& alias, uint16_t selector, uint32_t offset);

// The limit of a selector that VERR passes, by LSL as segmentLimit gives it; nothing when VERR
// refuses it (then no byte behind it is readable).
std::optional<uint32_t> readableLimit(uint16_t selector);

// Bytes at selector:offset and on by the path readByte takes, in one block read (the
// debuggee's flat memory: one ReadProcessMemory), up to the first byte that cannot be read.
// The caller keeps [offset, offset + size) inside the build's offsets without a wrap and
// tests VERR and the limit itself.
using rules::ByteRun;
ByteRun readBytes(const AliasDescriptor& alias, uint16_t selector, uint32_t offset, uint8_t* out,
                  uint32_t size);
// How many bytes from offset on, at most `size`, readBytes would copy from pages that were
// never written and hold zeros; 0 where that cannot be told (the debuggee's memory read
// without an alias).
uint32_t unwrittenBytes(const AliasDescriptor& alias, uint16_t selector, uint32_t offset,
                        uint32_t size);
// The bytes readBytes would copy from offset on, at most `size`, in place: the pieces
// platform::lendThrough fills through the path readBytes takes, which may end before a byte
// that readBytes could still copy; none for the debuggee's memory read without an alias. How
// many of `pieces` were filled; they hold until memory is next changed.
size_t lendBytes(const AliasDescriptor& alias, uint16_t selector, uint32_t offset, uint32_t size,
                 std::span<std::span<const uint8_t>> pieces);

}  // namespace zquser
