// The script command `disasm ADDR [COUNT]`: the instructions from an address, one a line and
// each whole, for a shell to read (what gdb's x/Ni does). The code pane's decoder makes them,
// so the command and the pane cannot disagree on a byte.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "host/debugger/codepane.h"
#include "host/debugger/debugger.h"
#include "host/script/script.h"

namespace zqhost {

// `command.text` is the address as the user wrote it, evaluated by Debugger::linearOf;
// `command.length` the count. Writes a header line and a line an instruction to `out`; throws
// ScriptFailure (kExitCommandFailed) for an address that does not evaluate and for one whose
// first byte cannot be read. `where` ("SCRIPT:LINE") starts every message.
void runDisasm(Debugger& debugger, const ScriptCommand& command, const std::string& where,
               std::FILE* out);

// The text `disasm` prints for up to `count` instructions of `code`, read through `segment`:
// `named`, each as SEL:OFF and its linear address; otherwise `segment` is flat (base 0) and
// each is its linear address alone. After a line of bytes that cannot be read, nothing more.
// nullopt when the first byte cannot be read.
std::optional<std::string> disasmText(const CodeSegment& segment, bool named, const CodeBytes& code,
                                      int count);

}  // namespace zqhost
