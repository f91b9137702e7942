// The files --symbols FILE[@BIAS] names: an ELF file's symbol table, read through libelf, or a
// text file in nm's or System.map's form (ADDRESS TYPE NAME lines, or nm -S's ADDRESS SIZE
// TYPE NAME; /proc/kallsyms's [module] after a tab is left aside). BIAS, hexadecimal, is added
// to every address (not to an absolute symbol's value), wrapping at 4 GiB as a linear address
// does.
//
// What a symbol names: a code or data symbol names the addresses from its value up to its end
// where the file gives its size, else up to the next symbol of its file (an ELF file's: within
// its section), the last of a text file a page at most. Absolute symbols (nm's A) are values
// known by name only; undefined ones (U) and debugging entries (N, -, ?) are left out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/debuggee/symbols.h"

namespace zqhost {

struct SymbolFileName {
    std::string path;
    uint32_t bias = 0;
};

// FILE[@BIAS]: the text after the last @ is the bias where it is a hexadecimal number
// (0x allowed); otherwise the whole text is the file's name.
SymbolFileName splitSymbolFileName(const std::string& text);

// The most bytes of a text symbol file: a kernel's System.map holds a few MiB.
inline constexpr uint64_t kSymbolTextLimit = 64ull << 20;
// How far past it the last unsized symbol of a text file names addresses.
inline constexpr uint32_t kLastSymbolReach = 0x1000;

// The file's symbols, named by `name.path` in lists. Throws InputError: "FILE:LINE: what" for
// a text file's line, "FILE: what" for the file (not there, not readable, an ELF file without
// a symbol table, no symbols at all).
SymbolFile readSymbolFile(const SymbolFileName& name);

// A text file's symbols from its bytes; `file` names it in messages. Throws InputError.
SymbolFile readSymbolText(std::string_view text, const std::string& file, uint32_t bias);

}  // namespace zqhost
