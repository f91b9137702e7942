/*
 * Answers the KERNEL calls for module handles, file names, entry addresses and free space, mostly
 * from a list of modules that addModule fills. A handle found by name is what the file name and
 * entry address calls take. Guest pointers go through the processor's descriptors in readFarString
 * and writeFar, and each of these calls reports a platform call and logs its result.
 * getProcAddress yields an address only after loadExtenderModule has succeeded; guest code calling
 * that address arrives in ownerOf by way of the function bound there.
 */
#include "machine/kernel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "api/platform.h"

namespace zqm {
namespace {

using zquser::platform::farOffset;
using zquser::platform::farSelector;
using zquser::platform::makeFar;

constexpr uint16_t kFirstHandle = 0x0100;
constexpr uint16_t kHandleStep = 0x0010;
constexpr uint16_t kNoOwner = 0xFFFF;

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Ten characters hold exactly two groups of four hex digits, the colon and the terminator.
void farText(char (&out)[10], uint32_t far) {
    std::snprintf(out, sizeof out, "%04X:%04X", unsigned{farSelector(far)},
                  unsigned{farOffset(far)});
}

}  // namespace

// A text behind a far pointer, byte by byte through its selector; false when a byte cannot
// be reached before the terminator.
bool ExtenderKernel::readFarString(uint32_t far, std::string& out, unsigned maxLength) const {
    out.clear();
    for (unsigned i = 0; i < maxLength; ++i) {
        // The offset is cut to 16 bits, so after FFFF the text goes on at 0000 of the same
        // selector and never carries into the selector word.
        auto linear = processor_.resolveFar(
            makeFar(farSelector(far), static_cast<uint16_t>(farOffset(far) + i)), 1);
        uint8_t c = 0;
        if (!linear || !memory_.read(*linear, &c, 1)) return false;
        if (c == 0) return true;
        out.push_back(static_cast<char>(c));
    }
    // No terminator within maxLength bytes counts as a failure, though out keeps the characters
    // read so far.
    return false;
}

// Writes through a far pointer into a writable data segment.
bool ExtenderKernel::writeFar(uint32_t far, const void* bytes, uint32_t size) {
    const Descriptor* d = processor_.descriptorFor(farSelector(far));
    if (!d || !d->writable()) return false;
    // The whole range is resolved before the write, so a range that does not resolve leaves the
    // guest's memory untouched.
    auto linear = processor_.resolveFar(far, size);
    return linear && memory_.write(*linear, bytes, size);
}

uint16_t ExtenderKernel::addModule(std::string name, std::string file,
                                   std::vector<uint16_t> segments) {
    // Handles run 0100h, 0110h, 0120h and so on. Modules are only ever removed all together, so
    // the count gives a new module a handle that no earlier one holds.
    auto handle = static_cast<uint16_t>(kFirstHandle + kHandleStep * modules_.size());
    modules_.push_back({std::move(name), std::move(file), std::move(segments), handle});
    return handle;
}

bool ExtenderKernel::loadExtenderModule() {
    // A second load is a no-op, which avoids taking another descriptor and listing the module
    // twice.
    if (extenderLoaded()) return true;
    // Present readable code at the client's privilege level.
    auto index = ldt_.takeFromTop(
        Descriptor::make(kKernelCodeBase, 0xFFFF,
                         accessByte(true, kClientPrivilege, true,
                                    segment::kCode | segment::kReadable | segment::kAccessed)),
        true);
    if (!index) return false;
    uint16_t code = localSelector(*index);
    // A local selector is never 0, so this value also serves as the loaded flag that
    // extenderLoaded tests.
    ownerService_ = makeFar(code, 0);
    // The arguments are the selector, a far pointer for the module word and a far pointer for the
    // segment byte. The function holds this kernel's address, so the kernel must outlive any call
    // through the binding.
    code_.bind(ownerService_, [this](std::span<const uint32_t> args) -> uint32_t {
        if (args.size() < 3) return kNoOwner;
        uint16_t module = 0;
        uint8_t segment = 0;
        auto selector = static_cast<uint16_t>(args[0]);
        uint16_t result = ownerOf(selector, module, segment);
        // The results are written only when an owner was found. If either write fails the caller
        // gets FFFFh, even though the module word may already be stored.
        if (result == 0 && (!writeFar(args[1], &module, sizeof module) ||
                            !writeFar(args[2], &segment, sizeof segment)))
            result = kNoOwner;
        log_.line("DXH.%u owner(%04X) -> %04X module %04X segment %u", kOwnerServiceEntry, selector,
                  result, module, segment);
        return result;
    });
    addModule(kExtenderModuleName, kExtenderModuleName, {code});
    return true;
}

const KernelModule* ExtenderKernel::module(uint16_t handle) const {
    for (const auto& m : modules_) {
        if (m.handle == handle) return &m;
    }
    return nullptr;
}

const KernelModule* ExtenderKernel::moduleNamed(const std::string& name) const {
    std::string wanted = upper(name);
    for (const auto& m : modules_) {
        std::string own = upper(m.name);
        // Only the last extension is cut, so "DXH" finds "DXH.EXE"; without a dot rfind gives npos
        // and the whole name is compared again. The returned pointer goes into modules_ and does
        // not outlast the next addModule or reset.
        if (own == wanted || own.substr(0, own.rfind('.')) == wanted) {
            // The extender's module answers only while it is loaded.
            if (own == kExtenderModuleName && !extenderLoaded()) continue;
            return &m;
        }
    }
    return nullptr;
}

uint16_t ExtenderKernel::ownerOf(uint16_t selector, uint16_t& module, uint8_t& segment) const {
    for (const auto& m : modules_) {
        // The segment number goes back in one byte and starts at 1, so the search ends at the
        // 255th segment.
        for (size_t i = 0; i < m.segments.size() && i < 255; ++i) {
            // With bit 3 masked, 0107h and 010Fh count as the same segment. Both outputs stay as
            // they were when nothing matches.
            if ((m.segments[i] & 0xFFF7) == (selector & 0xFFF7)) {
                module = m.handle;
                segment = static_cast<uint8_t>(i + 1);
                return 0;
            }
        }
    }
    return kNoOwner;
}

void ExtenderKernel::reset() {
    modules_.clear();
    // With the address at 0 the next loadExtenderModule runs in full again.
    ownerService_ = 0;
}

uint16_t ExtenderKernel::getModuleHandle(uint32_t moduleName) {
    activity_.platformCall();
    std::string name;
    uint16_t handle = 0;
    // A name that cannot be read gives handle 0, just as an unknown one does; the log then shows
    // the part that was read.
    if (readFarString(moduleName, name)) {
        if (const KernelModule* m = moduleNamed(name)) handle = m->handle;
    }
    log_.line("KERNEL.%u GetModuleHandle(\"%s\") -> %04X", kGetModuleHandleOrdinal, name.c_str(),
              handle);
    return handle;
}

int16_t ExtenderKernel::getModuleFileName(uint16_t module, uint32_t fileName, int16_t size) {
    activity_.platformCall();
    const KernelModule* m = this->module(module);
    int16_t copied = 0;
    if (m && size > 0) {
        // The size includes the terminator while the result does not: for "C:\A.EXE" and a size of
        // 5, "C:\A" and its terminator are written and 4 is returned. A size of 0 or less writes
        // nothing.
        std::string text = m->file.substr(0, static_cast<size_t>(size - 1));
        if (writeFar(fileName, text.c_str(), static_cast<uint32_t>(text.size() + 1)))
            copied = static_cast<int16_t>(text.size());
    }
    char far[10];
    farText(far, fileName);
    log_.line("KERNEL.%u GetModuleFileName(%04X, %s, %d) -> %d", kGetModuleFileNameOrdinal, module,
              far, size, copied);
    return copied;
}

uint32_t ExtenderKernel::getProcAddress(uint16_t module, uint32_t procName) {
    activity_.platformCall();
    uint32_t address = 0;
    const KernelModule* m = this->module(module);
    // Only entry 43 of the extender's module is exported, and only by number.
    if (m && m->name == kExtenderModuleName && extenderLoaded() && farSelector(procName) == 0 &&
        farOffset(procName) == kOwnerServiceEntry)
        address = ownerServiceAddress();
    char name[10], result[10];
    farText(name, procName);
    farText(result, address);
    log_.line("KERNEL.%u GetProcAddress(%04X, %s) -> %s", kGetProcAddressOrdinal, module, name,
              result);
    return address;
}

uint32_t ExtenderKernel::getFreeSpace(uint16_t flags) {
    activity_.platformCall();
    uint32_t bytes = heap_.freeBytes();
    log_.line("KERNEL.%u GetFreeSpace(%04X) -> %08X", kGetFreeSpaceOrdinal, flags, bytes);
    return bytes;
}

void* kernelExport(unsigned ordinal) {
    // The loader needs plain function addresses, so these are the free functions and not the
    // kernel's methods, which need an object.
    switch (ordinal) {
        case kGetModuleHandleOrdinal:
            return reinterpret_cast<void*>(&GetModuleHandle);
        case kGetModuleFileNameOrdinal:
            return reinterpret_cast<void*>(&GetModuleFileName);
        case kGetProcAddressOrdinal:
            return reinterpret_cast<void*>(&GetProcAddress);
        case kGetFreeSpaceOrdinal:
            return reinterpret_cast<void*>(&GetFreeSpace);
        default:
            return nullptr;
    }
}

}  // namespace zqm
