// QEMU's own view of a stop's paging, as its human monitor prints it, for the real-system
// tests to compare zqhost with: `info tlb` (every present leaf entry, a large page as one
// line: "LINEAR: PHYSICAL XGPDACTUW", the flags the leaf entry's own) and `info mem` (runs of
// linear pages whose user and writable bits, combined over the levels, agree: "START-END SIZE
// urw"). Both expand to one entry per 4 KiB page.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zqos {

// One line of `info tlb`.
struct TlbLine {
    uint32_t linear = 0;
    uint64_t physical = 0;  // the frame's address (QEMU prints the no-execute bit in it; not here)
    uint32_t size = 0;      // 4 KiB, or 2 MiB (PAE) / 4 MiB for a line with the large-page flag
    std::string flags;      // "XGPDACTUW", '-' for a bit clear
};

// A 4 KiB page of the map.
struct TlbPage {
    uint64_t physical = 0;
    std::string flags;  // the leaf entry's, as its line has them
};

// One line of `info mem`: linear START up to END (excluded).
struct MemRange {
    uint64_t start = 0, end = 0;
    bool user = false, writable = false;
};

// The lines of `info tlb`'s output (the echo of the command line and the prompt passed over);
// nullopt, with `error`, for a line that starts like an entry and is not one. `pae` says how
// large a large page is.
std::optional<std::vector<TlbLine>> parseInfoTlb(const std::string& text, bool pae,
                                                 std::string& error);
std::optional<std::vector<MemRange>> parseInfoMem(const std::string& text, std::string& error);

// Every 4 KiB page the lines map, by linear address.
std::map<uint32_t, TlbPage> expandTlb(const std::vector<TlbLine>& lines);
// Every 4 KiB page the ranges cover, by linear address: the range's (user, writable).
std::map<uint32_t, std::pair<bool, bool>> expandMem(const std::vector<MemRange>& ranges);

// Whether `flags` ("XGPDACTUW") has `which` set.
bool hasFlag(const std::string& flags, char which);

}  // namespace zqos
