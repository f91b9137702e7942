// The debuggee's registers: what a target file gives, a live PC's stub reads, the information
// block's register block receives and the evaluator reads by name.
#pragma once

#include <cstdint>
#include <iterator>

#include "host/common/symbolname.h"

namespace zqhost {

struct Registers {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0, esp = 0;
    uint32_t eip = 0, eflags = 0x202;
    uint16_t cs = 0, ds = 0, es = 0, fs = 0, gs = 0, ss = 0;
};

// Each register with its name; the names, and their order, are the ones the evaluator's words
// are made of (host/common/symbolname.h).
struct WideRegister {
    const char* name;
    uint32_t Registers::*field;
};
struct SegmentRegister {
    const char* name;
    uint16_t Registers::*field;
};
inline constexpr WideRegister kWideRegisters[] = {
    {kWideRegisterNames[0], &Registers::eax}, {kWideRegisterNames[1], &Registers::ebx},
    {kWideRegisterNames[2], &Registers::ecx}, {kWideRegisterNames[3], &Registers::edx},
    {kWideRegisterNames[4], &Registers::esi}, {kWideRegisterNames[5], &Registers::edi},
    {kWideRegisterNames[6], &Registers::ebp}, {kWideRegisterNames[7], &Registers::esp},
    {kWideRegisterNames[8], &Registers::eip}, {kWideRegisterNames[9], &Registers::eflags}};
inline constexpr SegmentRegister kSegmentRegisters[] = {
    {kSegmentRegisterNames[0], &Registers::cs}, {kSegmentRegisterNames[1], &Registers::ds},
    {kSegmentRegisterNames[2], &Registers::es}, {kSegmentRegisterNames[3], &Registers::fs},
    {kSegmentRegisterNames[4], &Registers::gs}, {kSegmentRegisterNames[5], &Registers::ss}};
static_assert(std::size(kWideRegisters) == std::size(kWideRegisterNames));
static_assert(std::size(kSegmentRegisters) == std::size(kSegmentRegisterNames));

// The byte halves: al/ah are eax's low two bytes, and so on (kByteRegisterLetters' order).
inline constexpr uint32_t Registers::*kByteRegisterSources[] = {&Registers::eax, &Registers::ebx,
                                                                &Registers::ecx, &Registers::edx};
static_assert(std::size(kByteRegisterSources) == std::size(kByteRegisterLetters));

}  // namespace zqhost
