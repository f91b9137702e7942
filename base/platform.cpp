// The platform the plug-in runs on is the machine: this is the one place the system meets it.
#include "base/platform.h"

#include "machine/kernel.h"
#include "machine/machine.h"

namespace zquser::platform {

static_assert(kPageSize == zqm::kPageSize);

void int16(RegisterBlock& r) {
    zqm::machine().interrupt(vector::kBiosKeyboard, r);
}

void int31(RegisterBlock& r) {
    zqm::machine().interrupt(vector::kDpmi, r);
}

void int33(RegisterBlock& r) {
    zqm::machine().interrupt(vector::kMouse, r);
}

uint16_t codeSegment() {
    return zqm::machine().cpu().cs;
}

uint16_t dataSegment() {
    return zqm::machine().cpu().ds;
}

uint16_t stackSegment() {
    return zqm::machine().cpu().ss;
}

uint32_t stackPointer() {
    return zqm::machine().cpu().esp;
}

void setStackPointer(uint32_t esp) {
    zqm::machine().cpu().esp = esp;
}

bool callGuest(uint32_t code, std::span<const uint32_t> args, uint32_t& result) {
    return zqm::machine().callCode(code, args, result);
}

void* kernelExport(unsigned ordinal) {
    return zqm::kernelExport(ordinal);
}

FarBlock farAlloc(uint32_t size) {
    auto block = zqm::machine().heap().allocate(size);
    return {block.host, block.far};
}

void farFree(void* host) {
    zqm::machine().heap().release(host);
}

std::optional<uint32_t> farAddressOf(const void* host) {
    return zqm::machine().heap().farAddressOf(host);
}

zqm::Video& videoMemory() {
    return zqm::machine().video();
}

std::optional<uint32_t> farToLinear(uint32_t far, uint32_t size) {
    return zqm::machine().resolveFar(far, size);
}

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
