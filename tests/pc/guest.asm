; A small protected-mode PC program for the live-target tests, booted by QEMU as a multiboot
; kernel (-kernel). It
;   - turns on paging: the first 32 MiB identity-mapped, except linear 0x800000-0x803FFF,
;     which is mapped to physical 0x1800000, and the page at linear 0x900000, not mapped;
;     with CR4.PSE, a 4 MiB page at linear 0x2000000 (physical 0x400000, supervisor, global),
;     and physical 0x1800000 mapped a second time at linear 0x2400000 through a supervisor
;     directory entry (its page's own entry says user), 0x1801000 beside it read-only and
;     uncached (PCD, PWT);
;   - fills memory with known contents (below);
;   - loads a GDT and an LDT with descriptors of every kind, and an IDT with gates of every
;     kind and a second, 16-bit TSS (interrupts.inc);
;   - runs LAR, LSL (32- and 16-bit forms), VERR and VERW on every selector of its LDT, with
;     each RPL, at CPL 0 and again at CPL 3, and stores the answers;
;   - comes back to CPL 0 through a call gate, marks itself done and idles in a loop of NOPs
;     (a HLT could not be single-stepped) and a call to `tick`, which counts the turns in a
;     variable: a call to step over and a write to watch.
;
; Memory the tests know (linear addresses):
;   0x00800000  "REMAPPED" + bytes 0x00..0xFF ...   (physical 0x01800000)
;   0x00800000 physical holds "DECOY!!!": a read that ignored paging would find it
;   0x01BFF000  "ZQMARKER" near the end of the 16 MiB segment at 0x00C00000
;   0x00C0F000  "ZQ16MARK" in the same segment, within reach of 16-bit offsets
;   0x002FF000  done flag: 0x600D600D
;   0x00300000  results: [cpl 0,3][rpl 0..3][entry 0..LDT_ENTRIES-1], 16 bytes each:
;               +0 LAR r32 (0xDEADBEEF when it failed), +4 LSL r32, +8 LAR r16, +10 LSL r16,
;               +12 flags: bit0 LAR32 ZF, bit1 LSL32 ZF, bit2 LAR16 ZF, bit3 LSL16 ZF,
;                   bit4 VERR ZF, bit5 VERW ZF
;   0x002FF010  the address of the idle loop, 0x002FF014 of the LDT, 0x002FF018 entries,
;               0x002FF01C of tick
;   0x002FF020  the idle loop's turns (tick writes it)

bits 32
org 0x100000

LDT_ENTRIES  equ 32
DONE         equ 0x002FF000
TICKS        equ 0x002FF020
RESULTS      equ 0x00300000
PAGE_DIR     equ 0x00200000
PAGE_TABLES  equ 0x00201000         ; 8 tables: 32 MiB
REMAP_LINEAR equ 0x00800000
REMAP_PHYS   equ 0x01800000
HOLE_LINEAR  equ 0x00900000
LARGE_LINEAR equ 0x02000000         ; a 4 MiB page
LARGE_PHYS   equ 0x00400000
TWICE_LINEAR equ 0x02400000         ; REMAP_PHYS again
TWICE_TABLE  equ 0x00209000         ; its page table, behind the 8 of the first 32 MiB
BIG_BASE     equ 0x00C00000         ; 16 MiB data segment
MARKER       equ 0x01BFF000
MARKER16     equ BIG_BASE + 0xF000  ; within the segment's first 64 KiB

%include "descriptors.inc"

%include "boot.inc"
%include "paging.inc"

    ; The decoy at the physical address of the remapped region.
    mov dword [REMAP_LINEAR], 'DECO'
    mov dword [REMAP_LINEAR + 4], 'Y!!!'

    ; Page directory and tables: everything user-accessible and writable.
    IDENTITY_PAGING 1024
    ; The remapped region and the hole.
    mov edi, PAGE_TABLES + (REMAP_LINEAR >> 12) * 4
    mov eax, REMAP_PHYS | 7
    mov ecx, 4
.remap:
    stosd
    add eax, 0x1000
    loop .remap
    mov dword [PAGE_TABLES + (HOLE_LINEAR >> 12) * 4], 0
    ; The 4 MiB page, and the page mapped twice.
    mov dword [PAGE_DIR + (LARGE_LINEAR >> 22) * 4], LARGE_PHYS | 0x183
    mov edi, TWICE_TABLE
    mov ecx, 1024
    xor eax, eax
    rep stosd
    mov dword [PAGE_DIR + (TWICE_LINEAR >> 22) * 4], TWICE_TABLE | 3
    mov dword [TWICE_TABLE], REMAP_PHYS | 7
    mov dword [TWICE_TABLE + 4], (REMAP_PHYS + 0x1000) | 0x19
    mov eax, cr4
    or eax, 0x10                    ; PSE
    mov cr4, eax

    mov eax, PAGE_DIR
    mov cr3, eax
    mov eax, cr0
    or eax, 0x80000000
    mov cr0, eax
    jmp .paged
.paged:

    ; Known contents, written through paging.
    mov dword [REMAP_LINEAR], 'REMA'
    mov dword [REMAP_LINEAR + 4], 'PPED'
    mov edi, REMAP_LINEAR + 8
    xor eax, eax
    mov ecx, 0x4000 - 8
.fill:
    stosb
    inc al
    loop .fill
    mov dword [MARKER], 'ZQMA'
    mov dword [MARKER + 4], 'RKER'
    mov dword [MARKER16], 'ZQ16'
    mov dword [MARKER16 + 4], 'MARK'
    mov dword [DONE + 0x10], ABS(idle)
    mov dword [DONE + 0x14], ABS(ldt)
    mov dword [DONE + 0x18], LDT_ENTRIES
    mov dword [DONE + 0x1C], ABS(tick)
    mov dword [TICKS], 0

    mov ax, 0x18
    lldt ax
    mov ax, 0x20
    ltr ax
    lidt [idtr]

    ; CPL 0.
    mov edi, RESULTS
    call probe_all

    ; To CPL 3.
    push dword 0x33                 ; SS: user data, RPL 3
    push dword stack3_top
    pushfd
    push dword 0x2B                 ; CS: user code, RPL 3
    push dword ring3
    iretd

ring3:
    mov ax, 0x33
    mov ds, ax
    mov es, ax
    mov edi, RESULTS + 4 * LDT_ENTRIES * 16
    call probe_all
    call 0x3B:0                     ; the call gate back to CPL 0

ring0_again:
    mov ax, 0x10
    mov ds, ax
    mov es, ax
    mov dword [DONE], 0x600D600D
    jmp idle
; Before the loop, so that the code pane's lines from anywhere in either stay in them; both
; within one 128-byte block, so that the stop's code lies in the same 512 bytes wherever it is.
align 128
tick:
    inc dword [TICKS]
    ret
idle:
    times 64 nop
    call tick
    jmp idle

; Every selector of the LDT with every RPL; EDI: where the 4 * LDT_ENTRIES records go.
probe_all:
    xor ebx, ebx                    ; RPL
.rpl:
    xor ecx, ecx                    ; entry
.entry:
    mov esi, ecx
    shl esi, 3
    or esi, 4
    or esi, ebx
    call probe
    add edi, 16
    inc ecx
    cmp ecx, LDT_ENTRIES
    jb .entry
    inc ebx
    cmp ebx, 4
    jb .rpl
    ret

; SI: the selector; EDI: its record.
probe:
    xor edx, edx
    mov eax, 0xDEADBEEF
    lar eax, esi
    jnz .1
    or edx, 1
.1: mov [edi], eax
    mov eax, 0xDEADBEEF
    lsl eax, esi
    jnz .2
    or edx, 2
.2: mov [edi + 4], eax
    mov eax, 0xDEADBEEF
    lar ax, si
    jnz .3
    or edx, 4
.3: mov [edi + 8], ax
    mov eax, 0xDEADBEEF
    lsl ax, si
    jnz .4
    or edx, 8
.4: mov [edi + 10], ax
    verr si
    jnz .5
    or edx, 16
.5: verw si
    jnz .6
    or edx, 32
.6: mov [edi + 12], edx
    ret

align 8
gdt:
    dq 0                                        ; 0x00
    desc 0, 0xFFFFF, 0x9A, G32                  ; 0x08 code, CPL 0
    desc 0, 0xFFFFF, 0x92, G32                  ; 0x10 data, CPL 0
    desc ABS(ldt), LDT_ENTRIES * 8 - 1, 0x82, 0 ; 0x18 the LDT
    desc ABS(tss), 103, 0x89, 0                 ; 0x20 32-bit TSS
    desc 0, 0xFFFFF, 0xFA, G32                  ; 0x28 code, DPL 3
    desc 0, 0xFFFFF, 0xF2, G32                  ; 0x30 data, DPL 3
    gate 0x08, ABS(ring0_again), 0xEC, 0        ; 0x38 call gate, DPL 3
    desc 0, 0xFFFF, 0x9A, 0                     ; 0x40 16-bit code
    desc 0x20000, 0xFFFF, 0x12, 0               ; 0x48 not present data
    desc ABS(tss16), tss16_end - tss16 - 1, 0x81, 0 ; 0x50 16-bit TSS
gdt_end:

gdtr:
    dw gdt_end - gdt - 1
    dd ABS(gdt)

align 8
ldt:
    dq 0                                        ; 0  empty
    desc REMAP_LINEAR, 0x3FFF, 0xF3, B32        ; 1  data in the remapped region
    desc 0x100000, 0x0FFF, 0xF5, 0              ; 2  read-only expand-down, 16-bit
    desc 0, 0xFFFFF, 0xFB, G32                  ; 3  code, DPL 3
    desc 0, 0xFFFFF, 0x9F, G32                  ; 4  conforming readable code, DPL 0
    desc 0x100000, 0xFFFF, 0xF9, B32            ; 5  execute-only code
    desc 0x100000, 0xFFFF, 0x73, B32            ; 6  not present data
    desc BIG_BASE, 0xFFF, 0xF3, G32             ; 7  16 MiB data, page granular
    desc 0x100000, 0xFFFF, 0x93, B32            ; 8  data, DPL 0
    desc 0x100000, 0xFFFF, 0xB3, B32            ; 9  data, DPL 1
    desc 0x100000, 0xFFFF, 0xD3, B32            ; 10 data, DPL 2
    desc 0x100000, 0xFFFF, 0xF3, 0              ; 11 data, 16-bit
    gate 0x08, ABS(ring0_again), 0xEC, 0        ; 12 32-bit call gate, DPL 3
    desc ABS(tss), 103, 0x89, 0                 ; 13 32-bit TSS, DPL 0
    gate 0x08, ABS(idle), 0xEE, 0               ; 14 interrupt gate
    gate 0x08, ABS(idle), 0xEF, 0               ; 15 trap gate
    gate 0x20, 0, 0xE5, 0                       ; 16 task gate
    desc ABS(ldt), 0xFF, 0xE2, 0                ; 17 LDT descriptor, DPL 3
    desc 0x1000, 0xFF, 0xE0, 0                  ; 18 reserved system type 0
    desc 0x1000, 0x2B, 0xE3, 0                  ; 19 busy 16-bit TSS, DPL 3
    gate 0x08, 0x1234, 0xE4, 0                  ; 20 16-bit call gate
    desc 0x200000, 0xFFFFF, 0xF7, G32           ; 21 writable expand-down, page granular
    desc 0x100000, 0xFFFF, 0xFC, B32            ; 22 conforming execute-only
    desc 0x100000, 0xFFFF, 0xFE, B32            ; 23 conforming readable, DPL 3
    desc 0x100000, 0xFFFF, 0x9A, B32            ; 24 readable code, DPL 0
    desc 0x100000, 0xFFFF, 0xF1, B32            ; 25 read-only data, accessed
    desc 0x100000, 0xFFFFF, 0xF3, 0x1           ; 26 data, AVL, byte granular 1 MiB
    desc 0x100000, 0x0FFFF, 0xBB, B32           ; 27 code, DPL 1
    desc 0x100000, 0x0FFFF, 0xD8, B32           ; 28 execute-only code, DPL 2
    desc 0x1000, 0xFF, 0x6B, 0                  ; 29 busy 32-bit TSS, DPL 3, not present
    desc 0x1000, 0xFF, 0xED, 0                  ; 30 reserved system type 0xD
    desc 0x1000, 0xFF, 0x91, B32                ; 31 read-only data, DPL 0, accessed
ldt_end:

%include "interrupts.inc"

%include "tail.inc"
