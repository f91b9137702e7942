// The DOS extender's Windows-compatible kernel, as the 16-bit plug-in imports it by ordinal,
// and its module "DXH.EXE", whose entry 43 names the module and segment a selector belongs
// to. The modules it knows are the debuggee's, as the host loaded them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/activity.h"
#include "machine/cpu.h"
#include "machine/descriptor.h"
#include "machine/guestcode.h"
#include "machine/heap.h"
#include "machine/memory.h"
#include "machine/platformlog.h"

namespace zqm {

// The extender's code addresses live here in the platform's part of the linear space.
inline constexpr uint32_t kKernelCodeBase = 0xFF020000;

inline constexpr unsigned kGetModuleHandleOrdinal = 47;
inline constexpr unsigned kGetModuleFileNameOrdinal = 49;
inline constexpr unsigned kGetProcAddressOrdinal = 50;
inline constexpr unsigned kGetFreeSpaceOrdinal = 169;
inline constexpr unsigned kOwnerServiceEntry = 43;  // of "DXH.EXE"
inline constexpr const char* kExtenderModuleName = "DXH.EXE";

struct KernelModule {
    std::string name;
    std::string file;                // what GetModuleFileName answers
    std::vector<uint16_t> segments;  // selector of segment 1, 2, ...
    uint16_t handle = 0;
};

class ExtenderKernel {
  public:
    // Texts and results go through `processor`'s descriptors into `memory`; the extender's
    // module takes its code descriptor from `ldt` and binds its entry in `code`; GetFreeSpace
    // reports on `heap`.
    ExtenderKernel(Processor& processor, GuestMemory& memory, DescriptorTable& ldt, GuestCode& code,
                   KernelHeap& heap, PlatformLog& log, Activity& activity)
        : processor_(processor),
          memory_(memory),
          ldt_(ldt),
          code_(code),
          heap_(heap),
          log_(log),
          activity_(activity) {}
    ExtenderKernel(const ExtenderKernel&) = delete;
    ExtenderKernel& operator=(const ExtenderKernel&) = delete;

    // A module of the debuggee; returns its handle.
    uint16_t addModule(std::string name, std::string file, std::vector<uint16_t> segments);
    // Loads "DXH.EXE" with its entry 43. Its code segment takes a descriptor-table entry from
    // the top; false when none is free.
    bool loadExtenderModule();
    bool extenderLoaded() const { return ownerService_ != 0; }
    // The far code address of entry 43; 0 while the module is not loaded.
    uint32_t ownerServiceAddress() const { return ownerService_; }

    const KernelModule* module(uint16_t handle) const;
    // By module name, or by that name without its extension, in any case.
    const KernelModule* moduleNamed(const std::string& name) const;
    // Entry 43: 0 with the module's handle and the segment's number (from 1) when the
    // selector, bit 3 cleared on both sides, is one of a module's segment selectors; modules
    // and segments are searched in order.
    uint16_t ownerOf(uint16_t selector, uint16_t& module, uint8_t& segment) const;

    void reset();

    // KERNEL's exports (the free functions below).
    uint16_t getModuleHandle(uint32_t moduleName);
    int16_t getModuleFileName(uint16_t module, uint32_t fileName, int16_t size);
    uint32_t getProcAddress(uint16_t module, uint32_t procName);
    uint32_t getFreeSpace(uint16_t flags);

  private:
    bool readFarString(uint32_t far, std::string& out, unsigned maxLength = 256) const;
    bool writeFar(uint32_t far, const void* bytes, uint32_t size);

    Processor& processor_;
    GuestMemory& memory_;
    DescriptorTable& ldt_;
    GuestCode& code_;
    KernelHeap& heap_;
    PlatformLog& log_;
    Activity& activity_;
    std::vector<KernelModule> modules_;
    uint32_t ownerService_ = 0;
};

// KERNEL's exports of the machine's kernel, with their Windows meanings. Far pointers are
// selector:offset values.
uint16_t GetModuleHandle(uint32_t moduleName);
int16_t GetModuleFileName(uint16_t module, uint32_t fileName, int16_t size);
// `procName` with a selector word of 0 names an entry by its number (the offset word).
uint32_t GetProcAddress(uint16_t module, uint32_t procName);
uint32_t GetFreeSpace(uint16_t flags);

// What the loader binds to a client's import of KERNEL by ordinal; null for an ordinal that
// KERNEL does not export.
void* kernelExport(unsigned ordinal);

}  // namespace zqm
