/*
 * Routes the program's platform calls to the devices of one process-wide machine. Software
 * interrupts arrive with a register block and are dispatched by vector, while the free functions
 * look up the same machine and pass their arguments and results through unchanged. All of them
 * therefore share one set of descriptor tables, guest memory and keyboard state, which the host
 * fills beforehand and a reset empties in place.
 */
#include "machine/machine.h"

#include "machine/blockread.h"
#include "machine/services.h"

namespace zqm {

// Constructed during static initialisation, so a static initialiser in another translation unit
// must not call machine(): the order between units is not fixed.
Machine theMachine;

void Machine::interrupt(uint8_t number, RegisterBlock& r) {
    switch (number) {
        case vector::kBiosKeyboard:
            keyboard_.interrupt(r);
            break;
        case vector::kMouse:
            mouse_.interrupt(r);
            break;
        case vector::kDpmi:
            dpmi_.call(r);
            break;
        default:
            // Also ends a keyboard wait: an empty INT 16h look, an INT 21h and another empty look
            // ask the host for nothing, since the second look counts as a first one again.
            activity_.platformCall();
            // Only the carry bit changes; the caller's other registers and flags come back as
            // passed.
            r.flags |= kCarryFlag;
            break;
    }
}

void Machine::reset() {
    video_.clear();
    keyboard_.clear();
    mouse_.clear();
    activity_.clear();
    heap_.clear();
    // Frees only pages the memory allocated itself; pages mapped from host storage are just
    // forgotten, so their owner must release that storage.
    memory_.clear();
    ldt_.clear();
    gdt_.clear();
    processor_.reset();
    dpmi_.reset();
    win32_.reset();
    kernel_.reset();
    drives_.clear();
    // Drops every binding, the host's included, so callCode answers false until addresses are
    // bound again.
    code_.clear();
}

// The free functions of the devices' headers: each is the one machine's device's.

bool lar16(uint16_t selector, uint16_t& destination) {
    return machine().processor().lar16(selector, destination);
}

bool lar32(uint16_t selector, uint32_t& destination) {
    return machine().processor().lar32(selector, destination);
}

bool lsl16(uint16_t selector, uint16_t& destination) {
    return machine().processor().lsl16(selector, destination);
}

bool lsl32(uint16_t selector, uint32_t& destination) {
    return machine().processor().lsl32(selector, destination);
}

bool verr(uint16_t selector) {
    return machine().processor().verr(selector);
}

bool verw(uint16_t selector) {
    return machine().processor().verw(selector);
}

std::optional<Fault> loadSegment(SegmentRegister reg, uint16_t selector) {
    return machine().processor().loadSegment(reg, selector);
}

std::optional<Fault> readSegmentByte(SegmentRegister reg, uint32_t offset, uint8_t& value) {
    return machine().processor().readSegmentByte(reg, offset, value);
}

ByteRead readByteThrough(uint16_t selector, uint32_t offset, AddressSize size) {
    return machine().processor().readByteThrough(selector, offset, size);
}

BlockRead readBlockThrough(uint16_t selector, uint32_t offset, void* dst, uint32_t size,
                           AddressSize addressSize) {
    return machine().processor().readBlockThrough(selector, offset, dst, size, addressSize);
}

uint32_t unwrittenThrough(uint16_t selector, uint32_t offset, uint32_t size,
                          AddressSize addressSize) {
    return machine().processor().unwrittenThrough(selector, offset, size, addressSize);
}

uint32_t absentThrough(uint16_t selector, uint32_t offset, uint32_t size, AddressSize addressSize) {
    return machine().processor().absentThrough(selector, offset, size, addressSize);
}

size_t lendThrough(uint16_t selector, uint32_t offset, uint32_t size, AddressSize addressSize,
                   std::span<std::span<const uint8_t>> pieces) {
    return machine().processor().lendThrough(selector, offset, size, addressSize, pieces);
}

BOOL ReadProcessMemory(HANDLE process, uint32_t address, void* buffer, uint32_t size,
                       uint32_t* bytesRead) {
    return machine().win32().readProcessMemory(process, address, buffer, size, bytesRead);
}

int dosFindFirst(const char* path, uint8_t attributes, DosFindData& out) {
    return machine().drives().findFirst(path, attributes, out);
}

uint16_t GetModuleHandle(uint32_t moduleName) {
    return machine().kernel().getModuleHandle(moduleName);
}

int16_t GetModuleFileName(uint16_t module, uint32_t fileName, int16_t size) {
    return machine().kernel().getModuleFileName(module, fileName, size);
}

// `procName` is passed on undecoded: 0x0000002B has selector word 0 and so means entry 43, not a
// pointer to a name.
uint32_t GetProcAddress(uint16_t module, uint32_t procName) {
    return machine().kernel().getProcAddress(module, procName);
}

uint32_t GetFreeSpace(uint16_t flags) {
    return machine().kernel().getFreeSpace(flags);
}

}  // namespace zqm
