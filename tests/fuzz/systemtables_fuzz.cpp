// The IDT's and the TSS's readers over any registers, descriptor tables and memory: every
// answer is lines of printable text, as many rows as IDTR's limit gives (at most 256 gates and
// the lines around them), no read outside the table's own bytes, and print tss fails only where
// no TSS is in use.
//
// The input: a header of the registers (below), then the GDT's and the LDT's entries, 8 bytes
// each, then guest memory from `memoryBase` on (wrapping at 4 GiB), whose pages are absent where
// `absentPages` has their bit (page index from the base, modulo 32).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/common/errors.h"
#include "host/debuggee/systemtables.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint32_t take(size_t bytes) {
        uint32_t value = 0;
        for (size_t i = 0; i < bytes; ++i, ++at)
            if (at < size) value |= uint32_t{data[at]} << (8 * i);
        return value;
    }
};

struct Memory {
    uint32_t base = 0;
    uint32_t absentPages = 0;
    std::vector<uint8_t> bytes;
    // The extent the current reader may read: [first, first + size), wrapping.
    uint32_t first = 0;
    uint64_t allowed = 0;

    uint32_t read(uint32_t linear, uint8_t* out, uint32_t size) const {
        require(uint64_t{linear} + size <= 0x100000000ULL);
        for (uint32_t i = 0; i < size; ++i) {
            uint32_t at = linear + i;
            require(uint32_t(at - first) < allowed);
            uint32_t from = at - base;
            if (from >= bytes.size()) return i;
            if (absentPages & (1u << ((from >> 12) & 31))) return i;
            out[i] = bytes[from];
        }
        return size;
    }
};

// Every line ends with a line end and holds printable characters; returns how many.
size_t lines(const std::string& text) {
    require(!text.empty() && text.back() == '\n');
    size_t count = 0;
    for (char c : text) {
        if (c == '\n') {
            ++count;
            continue;
        }
        require(c >= 0x20 && c < 0x7F);
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    zqhost::SystemView view;
    view.mode = static_cast<zqhost::CpuMode>(in.take(1) & 3);
    view.idtr.base = in.take(4);
    view.idtr.limit = in.take(4);
    view.tr.selector = static_cast<uint16_t>(in.take(2));
    view.tr.base = in.take(4);
    view.tr.limit = in.take(4);
    view.tr.access = static_cast<uint8_t>(in.take(1));
    size_t gdtEntries = in.take(1) % 64, ldtEntries = in.take(1) % 64;
    view.tables.ldtLoaded = in.take(1) & 1;
    Memory memory;
    memory.base = in.take(4);
    memory.absentPages = in.take(4);
    for (auto* table : {&view.tables.gdt, &view.tables.ldt}) {
        size_t count = table == &view.tables.gdt ? gdtEntries : ldtEntries;
        table->resize(count);
        for (auto& d : *table)
            for (auto& b : d.raw) b = static_cast<uint8_t>(in.take(1));
    }
    if (in.at < size) memory.bytes.assign(data + in.at, data + size);
    view.read = [&memory](uint32_t linear, uint8_t* out, uint32_t count) {
        return memory.read(linear, out, count);
    };

    // The IDT: its gates up to the limit, at most 256 of them (256 vectors of 4 bytes in real
    // mode), a row for a gate the limit cuts, one for a limit past the last gate.
    bool real = view.mode == zqhost::CpuMode::real;
    uint64_t entry = real ? 4 : 8, bytes = uint64_t{view.idtr.limit} + 1;
    memory.first = view.idtr.base;
    memory.allowed = std::min<uint64_t>(bytes, 256 * entry);
    uint64_t whole = std::min<uint64_t>(bytes / entry, 256);
    size_t expected = (real ? 2 : 1) + whole + (whole < 256 && bytes % entry ? 1 : 0) +
                      (bytes > 256 * entry ? 1 : 0);
    require(lines(zqhost::interruptTableText(view)) == expected);

    // The TSS: its form's fields, no more.
    memory.first = view.tr.base;
    memory.allowed = std::min<uint64_t>(uint64_t{view.tr.limit} + 1, 0x68);
    bool inUse = !real && (view.tr.selector & 0xFFFC) != 0;
    try {
        std::string text = zqhost::taskStateText(view);
        require(inUse);
        size_t count = lines(text);
        require(count == 6 || count == 6 + 22 || count == 6 + 27 || count == 7 + 22 ||
                count == 7 + 27);
    } catch (const zqhost::HostError& e) {
        require(!inUse);
        require(std::strchr(e.what(), '\n') == nullptr);
    }
    return 0;
}
