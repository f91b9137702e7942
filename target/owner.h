// The module a selector belongs to, as the 16-bit build's extender names it: "#N:FILE" with
// the segment number and the module's file name, or "<Unknown>". The 32-bit build has no such
// service and always answers "<Unknown>".
#pragma once

#include <cstdint>

namespace zquser {

// The text lives in one buffer that the next call overwrites.
const char* ownerText(uint16_t selector);

// What the 16-bit build has found of the extender: the handle of its kernel module and the
// far address of the owner service, kept from the first successful look-up for the rest of
// the plug-in's life; 0 until then.
extern uint16_t ownerModuleHandle;
extern uint32_t ownerService;

}  // namespace zquser
