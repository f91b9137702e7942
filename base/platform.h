// What the platform offers the plug-in, in the shapes it offers it: the software interrupts it
// calls (the BIOS keyboard, the DPMI host, the mouse driver), the descriptor instructions, reads
// through a selector, the registers a ring-3 program sees, calls of guest code, the Win32 and
// kernel imports (the far heap among them), the DOS file lookup, video memory and guest memory.
// The system reaches the platform through this header and nothing else; the shapes the calls
// carry are the platform interface's (api/platform.h), and what serves them stays behind
// platform.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "api/platform.h"

namespace zquser::platform {

// Software interrupts, with their register block.
void int16(RegisterBlock& r);
void int31(RegisterBlock& r);
void int33(RegisterBlock& r);

// The descriptor instructions; each returns the zero flag, and on failure the destination
// keeps its value.
bool lar16(uint16_t selector, uint16_t& destination);
bool lar32(uint16_t selector, uint32_t& destination);
bool lsl16(uint16_t selector, uint16_t& destination);
bool lsl32(uint16_t selector, uint32_t& destination);
bool verr(uint16_t selector);
bool verw(uint16_t selector);

// MOV Sreg of a data segment register, with the processor's checks; the fault, or none.
std::optional<Fault> loadSegment(SegmentRegister reg, uint16_t selector);
// A byte and a block read through a selector, the way code that saves a scratch segment
// register, loads the selector into it, reads and restores it does. With 16-bit addressing
// only the low word of the offset is used (and a block's offset wraps there).
ByteRead readByteThrough(uint16_t selector, uint32_t offset, AddressSize size);
BlockRead readBlockThrough(uint16_t selector, uint32_t offset, void* dst, uint32_t size,
                           AddressSize addressSize);
// How many of the bytes such a block read would copy, at most `size`, come from pages that are
// committed but were never written, and so hold zeros: memory that needs no reading.
uint32_t unwrittenThrough(uint16_t selector, uint32_t offset, uint32_t size,
                          AddressSize addressSize);
// How many of the bytes such a block read would go over, at most `size`, lie in pages that are
// not there, so that reading any of them faults: memory that need not be tried.
uint32_t absentThrough(uint16_t selector, uint32_t offset, uint32_t size, AddressSize addressSize);
// The bytes such a block read would copy, at most `size`, where they lie, read in place the
// way code reads through a segment register it has loaded: consecutive pieces of memory known
// to be there, up to the first byte that could fault or whose memory is not the plug-in's to
// hold on to, or the last of `pieces`; how many pieces were filled. They may be read until the
// next platform call that changes memory (nothing that looks at the keyboard or mouse, turns
// the cursor or writes video memory does).
size_t lendThrough(uint16_t selector, uint32_t offset, uint32_t size, AddressSize addressSize,
                   std::span<std::span<const uint8_t>> pieces);

// The registers the debugger called the plug-in with.
uint16_t codeSegment();
uint16_t dataSegment();
uint16_t stackSegment();
uint32_t stackPointer();
void setStackPointer(uint32_t esp);

// A far call (16-bit build) or a near call (32-bit build) of guest code with its argument
// words; false when nothing is there to call. `result` is what the caller finds in (E)AX.
bool callGuest(uint32_t code, std::span<const uint32_t> args, uint32_t& result);

// Win32: copies the debuggee's bytes from `address` on up to the first that cannot be read,
// with how many came in *bytesRead; succeeds only when all did.
BOOL ReadProcessMemory(HANDLE process, uint32_t address, void* buffer, uint32_t size,
                       uint32_t* bytesRead);

// The extender kernel's exports by ordinal, as the loader binds them; null for an ordinal the
// kernel does not export.
void* kernelExport(unsigned ordinal);

// The kernel's far heap behind the 16-bit runtime's allocation: a block is reached by the
// plug-in at `host` and by the guest at the far pointer `far`.
struct FarBlock {
    uint8_t* host = nullptr;
    uint32_t far = 0;
};
FarBlock farAlloc(uint32_t size);  // null host pointer when the heap cannot hold the block
void farFree(void* host);
std::optional<uint32_t> farAddressOf(const void* host);

// DOS find-first: 0, or the DOS error code.
int dosFindFirst(const char* path, uint8_t attributes, DosFindData& out);

// The text screen's video memory (0-based cells, character in the low byte, attribute in the
// high byte; cells off the screen read as 0 and are not written), the hardware cursor (a
// position and the first and last scan line of its shape) and the speaker.
uint16_t videoCell(int column, int row);
void setVideoCell(int column, int row, uint16_t value);
int cursorColumn();
int cursorRow();
void setCursorPosition(int column, int row);
void setCursorShape(uint8_t firstLine, uint8_t lastLine);
void beep();

// Guest memory: the linear address of [far, far + size) through its selector when that lies
// inside a present, readable segment; reads and writes of linear addresses, which fail on
// memory that is not committed.
std::optional<uint32_t> farToLinear(uint32_t far, uint32_t size);
bool readGuest(uint32_t linear, void* dst, uint32_t size);
bool writeGuest(uint32_t linear, const void* bytes, uint32_t size);
bool isCommitted(uint32_t linear, uint32_t size);

}  // namespace zquser::platform
