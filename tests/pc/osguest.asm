; A second test guest, laid out as an operating system lays out a process (a multiboot kernel
; for QEMU's -kernel, as guest.asm is). It
;   - turns on paging: the first 32 MiB identity-mapped, and linear 0xFF000000-0xFF000FFF
;     mapped to physical 0x01100000; nothing else from 0xFF000000 up is mapped;
;   - loads a GDT with the flat ring-3 selectors where Linux has them (code 0x73, data 0x7B)
;     and a thread block at 0x33, and an LDT of all 8192 entries, zero but for entries 1, 2,
;     8190 and 8191;
;   - writes a marker behind each of them;
;   - marks itself done and spins at CPL 3 with interrupts off, so that every stop lands in
;     the ring-3 loop.
;
; Memory the tests know (linear addresses):
;   0x002FF000  done flag: 0x600D600D
;   0x00009000  "ZQFLAT16": through 0x7B, within 16-bit offsets
;   0x00E00000  "ZQTHREAD": the thread block (0x33, limit 0xFFF)
;   0x01000000  "ZQLDT001": LDT entry 1 (0x000F), data, limit 0xFFF
;   0x01001000  "ZQLDTFF7": LDT entry 8190 (0xFFF7)
;   0x01002000  "ZQLDTFFF": LDT entry 8191 (0xFFFF)
;   0x01003000  "OUTSIDE!": offset 0 of LDT entry 2 (0x0017), expand-down with limit 0xFFF,
;               so outside the segment
;   0x01200000  "ZQFLAT7B": through 0x7B
;   0xFF000000  "ZQHIGHMK": the one page mapped from 0xFF000000 up

bits 32
org 0x100000

DONE         equ 0x002FF000
PAGE_DIR     equ 0x00200000
PAGE_TABLES  equ 0x00201000         ; 8 tables: 32 MiB
HIGH_TABLE   equ 0x00209000         ; the table of 0xFF000000-0xFF3FFFFF
HIGH_LINEAR  equ 0xFF000000
HIGH_PHYS    equ 0x01100000
LDT_BASE     equ 0x00400000
LDT_ENTRIES  equ 8192
THREAD_BASE  equ 0x00E00000
SEG1_BASE    equ 0x01000000

%include "descriptors.inc"

%include "boot.inc"
%include "paging.inc"

    ; Page directory and tables: everything user-accessible and writable.
    IDENTITY_PAGING 1024 + 9 * 1024
    mov dword [PAGE_DIR + (HIGH_LINEAR >> 22) * 4], HIGH_TABLE | 7
    mov dword [HIGH_TABLE], HIGH_PHYS | 7

    mov eax, PAGE_DIR
    mov cr3, eax
    mov eax, cr0
    or eax, 0x80000000
    mov cr0, eax
    jmp .paged
.paged:

    ; The LDT: all zeros, then the four entries in use.
    mov edi, LDT_BASE
    mov ecx, LDT_ENTRIES * 2
    xor eax, eax
    rep stosd
    mov esi, ldt_used
.entry:
    mov edi, [esi]
    cmp edi, -1
    je .entries_done
    shl edi, 3
    add edi, LDT_BASE
    mov eax, [esi + 4]
    mov [edi], eax
    mov eax, [esi + 8]
    mov [edi + 4], eax
    add esi, 12
    jmp .entry
.entries_done:

    ; The markers.
    mov esi, markers
.marker:
    mov edi, [esi]
    test edi, edi
    jz .markers_done
    mov eax, [esi + 4]
    mov [edi], eax
    mov eax, [esi + 8]
    mov [edi + 4], eax
    add esi, 12
    jmp .marker
.markers_done:

    mov ax, 0x18
    lldt ax
    mov ax, 0x20
    ltr ax
    mov dword [DONE], 0x600D600D

    ; To CPL 3, with interrupts off (IF is clear in the flags pushed).
    push dword 0x7B                 ; SS
    push dword stack3_top
    pushfd
    push dword 0x73                 ; CS
    push dword ring3
    iretd

ring3:
    mov ax, 0x7B
    mov ds, ax
    mov es, ax
    mov ax, 0x33
    mov gs, ax
    xor ax, ax
    mov fs, ax
spin:
    times 64 nop
    jmp spin

; An 8-byte marker: its address and its text.
%macro marker 2
    dd %1
    db %2
%endmacro

align 4
markers:
    marker 0x00009000, "ZQFLAT16"
    marker THREAD_BASE, "ZQTHREAD"
    marker SEG1_BASE, "ZQLDT001"
    marker SEG1_BASE + 0x1000, "ZQLDTFF7"
    marker SEG1_BASE + 0x2000, "ZQLDTFFF"
    marker SEG1_BASE + 0x3000, "OUTSIDE!"
    marker 0x01200000, "ZQFLAT7B"
    marker HIGH_LINEAR, "ZQHIGHMK"
    dd 0

; An LDT entry in use: its index and its descriptor.
%macro used 5
    dd %1
    desc %2, %3, %4, %5
%endmacro

ldt_used:
    used 1, SEG1_BASE, 0xFFF, 0xF3, B32
    used 2, SEG1_BASE + 0x3000, 0xFFF, 0xF7, 0          ; expand-down, 16-bit
    used 8190, SEG1_BASE + 0x1000, 0xFFF, 0xF3, B32
    used 8191, SEG1_BASE + 0x2000, 0xFFF, 0xF3, B32
    dd -1

align 8
gdt:
    dq 0                                        ; 0x00
    desc 0, 0xFFFFF, 0x9A, G32                  ; 0x08 kernel code
    desc 0, 0xFFFFF, 0x92, G32                  ; 0x10 kernel data
    desc LDT_BASE, LDT_ENTRIES * 8 - 1, 0x82, 0 ; 0x18 the LDT
    desc ABS(tss), 103, 0x89, 0                 ; 0x20 32-bit TSS
    dq 0                                        ; 0x28
    desc THREAD_BASE, 0xFFF, 0xF3, B32          ; 0x30 thread block, DPL 3 (0x33)
    times 7 dq 0                                ; 0x38-0x68
    desc 0, 0xFFFFF, 0xFA, G32                  ; 0x70 user code, DPL 3 (0x73)
    desc 0, 0xFFFFF, 0xF2, G32                  ; 0x78 user data, DPL 3 (0x7B)
    times 16 dq 0                               ; to 32 entries
gdt_end:

gdtr:
    dw gdt_end - gdt - 1
    dd ABS(gdt)

%include "tail.inc"
