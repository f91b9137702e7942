// A target: the debuggee as the host holds it, read from a target file (targetfile.h) or put
// together from a live PC (host/live/livetarget.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/common/errors.h"
#include "host/debuggee/registers.h"
#include "host/debuggee/stopplace.h"

namespace zqhost {

struct TargetModule {
    std::string name;
    uint32_t value = 0;
    std::string file;                // what GetModuleFileName answers
    std::vector<uint16_t> segments;  // selectors of segment 1, 2, ...
    long line = 0;
    long fileLine = 0;
    long valueLine = 0;
};

// One descriptor-table entry, local ([[descriptor]]) or global ([[global_descriptor]]): the
// entry is selector >> 3.
struct TargetDescriptor {
    uint16_t selector = 0;
    uint32_t base = 0;
    uint32_t limit = 0;  // in bytes, whatever the granularity
    uint8_t access = 0;
    bool granular = false;
    bool big = false;
    bool available = false;
    long line = 0;
};

// Committed guest memory: `bytes` (or the `fileSize` bytes of a file's pages) at the start,
// zeros up to `size`.
struct TargetMemory {
    uint32_t address = 0;
    uint32_t size = 0;
    std::vector<uint8_t> bytes;
    // A file's bytes as whole pages of read-only storage, mapped rather than copied.
    std::shared_ptr<const uint8_t> filePages;
    uint32_t fileSize = 0;
    long line = 0;
    uint64_t dataSize() const { return filePages ? fileSize : bytes.size(); }
    std::span<const uint8_t> data() const {
        if (filePages) return {filePages.get(), fileSize};
        return bytes;
    }
};

struct TargetSymbol {
    std::string name;
    uint32_t value = 0;
    long line = 0;
};

// Guest physical memory that a saved stop's page tables lie in ([[page_table]]): whole pages
// of 4 KiB from `address` on, read-only.
struct TargetPhysical {
    uint64_t address = 0;
    uint64_t size = 0;
    std::shared_ptr<const uint8_t> bytes;
    long line = 0;
};

struct Target {
    std::string name = "sample";
    std::string source;     // the file name used in messages
    std::string directory;  // relative paths in the file start here

    // [debugger]
    uint32_t processHandle = 0;
    uint32_t threadId = 0;
    uint16_t screenSelector = 0xB8;
    uint16_t apiVersion = 0x0100;
    std::optional<uint16_t> codeSelector;
    std::optional<uint16_t> dataSelector;
    bool extenderKernel = true;
    uint8_t stopReason = 0;

    long codeSelectorLine = 0;
    long dataSelectorLine = 0;
    long screenSelectorLine = 0;
    // The line of each segment register the file gives ("cs" -> 12).
    std::map<std::string, long> segmentRegisterLines;
    // "FILE:LINE: warning: ..." for forms that load but almost surely mean something else.
    std::vector<std::string> warnings;

    Registers registers;
    // [processor]; the code segment's size comes from its descriptor where the file declares
    // it.
    StopPlace place;
    std::map<char, std::string> drives;               // upper-case letter -> folder (resolved)
    std::vector<TargetDescriptor> descriptors;        // local entries
    std::vector<TargetDescriptor> globalDescriptors;  // global entries
    std::vector<TargetMemory> memory;
    std::vector<TargetPhysical> pageTables;  // by address, none overlapping
    std::vector<TargetSymbol> symbols;
    std::vector<TargetModule> modules;
};

}  // namespace zqhost
