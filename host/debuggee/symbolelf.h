// An ELF file's symbol table as symbolfile.h reads it, through libelf.
#pragma once

#include <cstdint>
#include <string>

#include "host/debuggee/symbols.h"

namespace zqhost {

// The symbols of the ELF file open on `fd` (closed here, whatever happens), named `path`: its
// full symbol table, else its dynamic one. Throws InputError ("FILE: what").
SymbolFile readElfSymbols(int fd, const std::string& path, uint32_t bias);

}  // namespace zqhost
