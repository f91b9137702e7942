// 32-bit instructions whose Intel-syntax text is long, each with the text the decoder makes of
// it whole: a memory operand's size said where no register says it, immediates and
// displacements in full. The code pane must show each text whole or mark where it cuts it, and
// `disasm` must print it whole. Twelve rows: the pane's twelve lines, laid one after another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqtest {

struct LongEncoding {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string text;
};

inline const std::vector<LongEncoding>& longEncodings() {
    static const std::vector<LongEncoding> rows = {
        {"ImmediateToAnAbsoluteDword",
         {0xC7, 0x05, 0x00, 0xF0, 0x2F, 0x00, 0x0D, 0x60, 0x0D, 0x60},
         "mov dword ptr [0x002FF000], 0x600D600D"},
        {"ImmediateToAnAbsoluteByte",
         {0xC6, 0x05, 0x40, 0x00, 0x00, 0x00, 0x7F},
         "mov byte ptr [0x00000040], 0x7F"},
        {"ImmediateThroughARegister",
         {0xC7, 0x00, 0x78, 0x56, 0x34, 0x12},
         "mov dword ptr [eax], 0x12345678"},
        {"IncrementOfAnAbsoluteDword",
         {0xFF, 0x05, 0x20, 0xF0, 0x2F, 0x00},
         "inc dword ptr [0x002FF020]"},
        {"NegationThroughARegister", {0xF7, 0x18}, "neg dword ptr [eax]"},
        {"PushOfAnAbsoluteDword",
         {0xFF, 0x35, 0x20, 0xF0, 0x2F, 0x00},
         "push dword ptr [0x002FF020]"},
        {"ZeroExtendedByte",
         {0x0F, 0xB6, 0x05, 0x40, 0x00, 0x00, 0x00},
         "movzx eax, byte ptr [0x00000040]"},
        {"LockedExchangeTheRegisterSizes",
         {0xF0, 0x0F, 0xB1, 0x0D, 0x00, 0xF0, 0x2F, 0x00},
         "lock cmpxchg [0x002FF000], ecx"},
        {"ScaledIndexWithSegmentAndImmediate",
         {0x64, 0xC7, 0x84, 0x88, 0x78, 0x56, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12},
         "mov dword ptr fs:[eax+ecx*4+0x12345678], 0x12345678"},
        {"ThreeOperandMultiply",
         {0x26, 0x69, 0x84, 0x88, 0x78, 0x56, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12},
         "imul eax, es:[eax+ecx*4+0x12345678], 0x12345678"},
        {"VexFusedMultiplyAdd",
         {0xC4, 0xE2, 0x75, 0xB8, 0x84, 0xC8, 0x78, 0x56, 0x34, 0x12},
         "vfmadd231ps ymm0, ymm1, [eax+ecx*8+0x12345678]"},
        {"EvexBroadcastWithMask",
         {0x26, 0x62, 0xF1, 0x74, 0xD9, 0x58, 0x84, 0xC8, 0x78, 0x56, 0x34, 0x12},
         "vaddps zmm0 {k1} {z}, zmm1, dword ptr es:[eax+ecx*8+0x12345678] {1to16}"},
    };
    return rows;
}

// The pane's text column: 39 characters; a longer text shows its first 38 and `>`.
inline std::string paneText(const std::string& whole) {
    return whole.size() <= 39 ? whole : whole.substr(0, 38) + ">";
}

// The pane's bytes column: 8 characters; more bytes show their first 3 and `+`.
inline std::string paneBytes(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < bytes.size() && (bytes.size() <= 4 || i < 3); ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return bytes.size() <= 4 ? text : text + "+";
}

}  // namespace zqtest
