// The platform the plug-in runs on is the machine: this is the one place the system meets it.
#include "base/platform.h"

#include "machine/blockread.h"
#include "machine/kernel.h"
#include "machine/machine.h"

namespace zquser::platform {

// The block is passed by reference, so the service's results and flags land in the caller's own
// registers.
void int16(RegisterBlock& r) {
    zqm::machine().interrupt(vector::kBiosKeyboard, r);
}

void int31(RegisterBlock& r) {
    zqm::machine().interrupt(vector::kDpmi, r);
}

void int33(RegisterBlock& r) {
    zqm::machine().interrupt(vector::kMouse, r);
}

// Test the returned flag before using the destination: after a failure it still holds whatever the
// caller put there.
bool lar16(uint16_t selector, uint16_t& destination) {
    return zqm::lar16(selector, destination);
}

bool lar32(uint16_t selector, uint32_t& destination) {
    return zqm::lar32(selector, destination);
}

bool lsl16(uint16_t selector, uint16_t& destination) {
    return zqm::lsl16(selector, destination);
}

bool lsl32(uint16_t selector, uint32_t& destination) {
    return zqm::lsl32(selector, destination);
}

bool verr(uint16_t selector) {
    return zqm::verr(selector);
}

bool verw(uint16_t selector) {
    return zqm::verw(selector);
}

// An empty result means the load succeeded; a fault arrives as a value and has to be checked for.
std::optional<Fault> loadSegment(SegmentRegister reg, uint16_t selector) {
    return zqm::loadSegment(reg, selector);
}

// With bits16, offset 12345h reads the byte at 2345h.
ByteRead readByteThrough(uint16_t selector, uint32_t offset, AddressSize size) {
    return zqm::readByteThrough(selector, offset, size);
}

// A fault does not mean that nothing was copied: the count tells how many leading bytes of dst are
// valid.
BlockRead readBlockThrough(uint16_t selector, uint32_t offset, void* dst, uint32_t size,
                           AddressSize addressSize) {
    return zqm::readBlockThrough(selector, offset, dst, size, addressSize);
}

uint32_t unwrittenThrough(uint16_t selector, uint32_t offset, uint32_t size,
                          AddressSize addressSize) {
    return zqm::unwrittenThrough(selector, offset, size, addressSize);
}

uint32_t absentThrough(uint16_t selector, uint32_t offset, uint32_t size, AddressSize addressSize) {
    return zqm::absentThrough(selector, offset, size, addressSize);
}

// The caller supplies the array of pieces, and only as many leading entries as the returned count
// are filled. They point into memory rather than copy it, so a writeGuest call ends their use.
size_t lendThrough(uint16_t selector, uint32_t offset, uint32_t size, AddressSize addressSize,
                   std::span<std::span<const uint8_t>> pieces) {
    return zqm::lendThrough(selector, offset, size, addressSize, pieces);
}

// This and the register reads below fetch the processor's current state at each call, so a value
// kept from earlier can be stale.
uint16_t codeSegment() {
    return zqm::machine().processor().cs.selector;
}

uint16_t dataSegment() {
    return zqm::machine().processor().ds.selector;
}

uint16_t stackSegment() {
    return zqm::machine().processor().ss.selector;
}

uint32_t stackPointer() {
    return zqm::machine().processor().esp;
}

// Changes the machine's own ESP, so stackPointer returns the new value from here on.
void setStackPointer(uint32_t esp) {
    zqm::machine().processor().esp = esp;
}

bool callGuest(uint32_t code, std::span<const uint32_t> args, uint32_t& result) {
    return zqm::machine().callCode(code, args, result);
}

BOOL ReadProcessMemory(HANDLE process, uint32_t address, void* buffer, uint32_t size,
                       uint32_t* bytesRead) {
    return zqm::ReadProcessMemory(process, address, buffer, size, bytesRead);
}

void* kernelExport(unsigned ordinal) {
    return zqm::kernelExport(ordinal);
}

// Both addresses name one block. Release takes the host one, so a caller that keeps only the far
// pointer cannot free it through farFree.
FarBlock farAlloc(uint32_t size) {
    auto block = zqm::machine().heap().allocate(size);
    return {block.host, block.far};
}

void farFree(void* host) {
    zqm::machine().heap().release(host);
}

// No value means the pointer is not a live block; kernel::FarAddress turns that into 0.
std::optional<uint32_t> farAddressOf(const void* host) {
    return zqm::machine().heap().farAddressOf(host);
}

// Zero is success, so the result must not be read as a truth value.
int dosFindFirst(const char* path, uint8_t attributes, DosFindData& out) {
    return zqm::dosFindFirst(path, attributes, out);
}

uint16_t videoCell(int column, int row) {
    return zqm::machine().video().cell(column, row);
}

// A value of 0741h puts the letter A (41h) on the screen with attribute 07h.
void setVideoCell(int column, int row, uint16_t value) {
    zqm::machine().video().setCell(column, row, value);
}

int cursorColumn() {
    return zqm::machine().video().cursorColumn();
}

int cursorRow() {
    return zqm::machine().video().cursorRow();
}

void setCursorPosition(int column, int row) {
    zqm::machine().video().setCursorPosition(column, row);
}

void setCursorShape(uint8_t firstLine, uint8_t lastLine) {
    zqm::machine().video().setCursorShape(firstLine, lastLine);
}

void beep() {
    zqm::machine().video().beep();
}

// The size takes part in the check, so a range that starts inside the segment but runs past its
// end gives no address.
std::optional<uint32_t> farToLinear(uint32_t far, uint32_t size) {
    return zqm::machine().resolveFar(far, size);
}

// Takes a linear address: a far pointer must go through farToLinear first, or 0123:0010 would be
// read as flat address 01230010h.
bool readGuest(uint32_t linear, void* dst, uint32_t size) {
    return zqm::machine().memory().read(linear, dst, size);
}

bool writeGuest(uint32_t linear, const void* bytes, uint32_t size) {
    return zqm::machine().memory().write(linear, bytes, size);
}

bool isCommitted(uint32_t linear, uint32_t size) {
    return zqm::machine().memory().isCommittedRange(linear, size);
}

}  // namespace zquser::platform
