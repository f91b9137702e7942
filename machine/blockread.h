// Block reads through a selector, the way code that saves a scratch segment register, loads
// the selector into it, copies with a string instruction (REP MOVSB) and restores the register
// does: the bytes are copied in order up to the first one that would fault, and the call tells
// how many came and which fault stopped it. The register's former contents come back
// whatever happened.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "machine/cpu.h"

namespace zqm {

// The machine's processor's (Processor::readBlockThrough).
// Copies `size` bytes from selector:offset on into `dst`. The offset advances as the string
// instruction's source index does: with 16-bit addressing only its low word is used and it
// wraps from 0xFFFF to 0, with 32-bit addressing it wraps from 0xFFFFFFFF to 0. Every byte
// passes the segment's limit check (expand-down segments included) and the page check.
BlockRead readBlockThrough(uint16_t selector, uint32_t offset, void* dst, uint32_t size,
                           AddressSize addressSize);

// The machine's processor's (Processor::unwrittenThrough). From selector:offset on, how many
// bytes, at most `size`, a block read would copy from committed pages that were never written
// (zeros), up to the first that lies elsewhere or that the limit check refuses; 0 for a
// selector that cannot be loaded. The offset wraps as in readBlockThrough, and the count stops
// at the wrap.
uint32_t unwrittenThrough(uint16_t selector, uint32_t offset, uint32_t size,
                          AddressSize addressSize);

// The machine's processor's (Processor::absentThrough). From selector:offset on, how many
// bytes, at most `size`, that the limit check lets through lie in pages a block read would
// fault on (not committed, and no page source supplies them), up to the first that lies in
// a page that is there; 0 for a selector that cannot be loaded. The offset wraps as in
// readBlockThrough, and the count stops at the wrap.
uint32_t absentThrough(uint16_t selector, uint32_t offset, uint32_t size, AddressSize addressSize);

// The machine's processor's (Processor::lendThrough). The bytes a block read from
// selector:offset on would copy, at most `size`, where guest memory keeps them: the pieces of
// GuestMemory::lend, up to the first byte that the limit check refuses, that lies in a page
// not committed or supplied by a page source, or that the offset or the linear address
// would wrap to (see readBlockThrough); none for a selector that cannot be loaded. Returns how many
// of `pieces` it filled. They stay valid until guest memory is next changed.
size_t lendThrough(uint16_t selector, uint32_t offset, uint32_t size, AddressSize addressSize,
                   std::span<std::span<const uint8_t>> pieces);

}  // namespace zqm
