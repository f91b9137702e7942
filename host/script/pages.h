// The guest's page tables as text: `print pages` (the linear map as runs of pages, each with
// the permissions combined over every level) and `translate` (one address's walk, level by
// level). Both walk the stop's tables with the one walk there is (host/live/pagewalk.h): a
// live PC's over its RAM file or its stub's physical mode, a target file's over the tables a
// saved stop keeps ([[page_table]]). The manual gives the columns.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host/debugger/debugger.h"
#include "host/live/pagewalk.h"
#include "host/script/script.h"

namespace zqhost {

// What `print pages ARGUMENTS` prints: ARGUMENTS empty (the whole 4 GiB), "ADDR LEN" (ADDR an
// address as every command takes it, LEN 1 to 4 GiB) or "--selector SEL" (the segment's
// base to base plus limit). Throws HostError with a one-line message: arguments that do not
// read, an address that names no place, physical memory that cannot be read while paging is on;
// GdbError (errors.h too) where a live PC's stub fails while the tables are read.
std::string pagesText(Debugger& debugger, const std::string& arguments);
// What `translate ADDRESS` prints; throws HostError as pagesText does.
std::string translateText(Debugger& debugger, const std::string& address);

// The runs of [first, end) of linear memory that `walk` maps, with the header line: what
// `print pages` prints after reading its arguments (the walk reads its tables ahead, each level
// in one readAll). Also for the benchmarks.
std::string pageMapText(PageWalk& walk, uint64_t first, uint64_t end);

// The script's commands: `print pages` (command.text "pages", command.address its arguments)
// and `translate` (command.address). A failure is ScriptFailure: kExitCommandFailed, or
// kExitGuestLost where the stub was lost while the tables were read.
void runPages(Debugger& debugger, const ScriptCommand& command, const std::string& where,
              std::FILE* out);

// Every table page a walk of the whole map at this stop reads, by physical page: what
// save-target keeps. Empty without paging or where physical memory cannot be read.
std::vector<std::pair<uint64_t, std::vector<uint8_t>>> stopTablePages(Debugger& debugger);

}  // namespace zqhost
