// A target: the debuggee as a TOML file describes it (the format: doc/target-files.md and the
// manual).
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
    std::vector<TargetSymbol> symbols;
    std::vector<TargetModule> modules;
};

// Each segment register the file gives names one of its descriptors (local or global), the null
// selector, an entry of the [processor] gdt_limit or one of `own` (the debugger's, known once
// its world is placed); throws InputError at the register's line otherwise.
void checkSegmentRegisters(const Target& target, std::span<const uint16_t> own);

// Both throw InputError.
Target loadTargetFile(const std::string& path);
Target parseTarget(const std::string& text, const std::string& source,
                   const std::string& directory);

// The target a host starts with when none is named (host/loader/install.h finds the folder its
// relative paths are taken from).
const char* sampleTargetText();

}  // namespace zqhost
