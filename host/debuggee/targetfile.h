// The target-file reader: a TOML file (the format: doc/target-files.md and the manual) read
// into a Target.
//
// Its parts, one job each:
//   targetfile_read.cpp      the file's top level: its tables in order, then the cross-checks
//   targetfile_fields.*      each table's list of fields and how each value is read
//   targetfile_check.*       what one table says of another (modules, descriptors, selectors)
//   targetfile_messages.*    the TOML parser's messages in the words of a target file
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "host/common/errors.h"
#include "host/debuggee/debuggee.h"

namespace zqhost {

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
