// The guest the fake gdb stubs play: QEMU's `info registers` for a flat 32-bit guest stopped at
// 0008:00100123, its GDT at 1000 (5 entries), its LDT 0018 at 2000 (2 entries), its TSS at 3000.
#pragma once

#include <string>

namespace zqtest {

// Without the control registers' line, which a stub adds when its guest pages.
inline const std::string kFlatGuestRegisters =
    "EAX=00000001 EBX=00000002 ECX=00000003 EDX=00000004\n"
    "ESI=00000005 EDI=00000006 EBP=00000007 ESP=00000008\n"
    "EIP=00100123 EFL=00000046 [---Z-P-] CPL=0 II=0 A20=1 SMM=0 HLT=0\n"
    "ES =0010 00000000 ffffffff 00cf9300 DPL=0 DS   [-WA]\n"
    "CS =0008 00000000 ffffffff 00cf9a00 DPL=0 CS32 [-R-]\n"
    "SS =0010 00000000 ffffffff 00cf9300 DPL=0 DS   [-WA]\n"
    "DS =0010 00000000 ffffffff 00cf9300 DPL=0 DS   [-WA]\n"
    "FS =0000 00000000 00000000 00000000\n"
    "GS =0000 00000000 00000000 00000000\n"
    "LDT=0018 00002000 0000000f 00008200 DPL=0 LDT\n"
    "TR =0020 00003000 00000067 00008b00 DPL=0 TSS32-busy\n"
    "GDT=     00001000 00000027\n"
    "IDT=     00000000 000003ff\n";

}  // namespace zqtest
