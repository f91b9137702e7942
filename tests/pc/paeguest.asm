; A third test guest, with PAE page tables laid out as a 32-bit kernel's with a 3 GiB / 1 GiB
; split (a multiboot kernel for QEMU's -kernel, as guest.asm is). It
;   - turns on PAE paging, and EFER.NXE where the processor has the execute-disable bit;
;   - maps, through a pointer table whose entries hold the present bit alone:
;       0x00000000-0x00FFFFFF  one to one, 4 KiB pages, supervisor, writable, global;
;       0x08000000-0x17FFFFFF  "user" memory in 4 KiB pages, 128 tables of 512 pages, the
;                              tables by turns read-only (code) and writable no-execute
;                              (data), physical 0x01000000 + (page number & 0x1FFF) * 4 KiB;
;       0xC0000000-0xF7FFFFFF  the "kernel's" map of physical memory in 2 MiB pages, global,
;                              writable, no-execute but for its first 16 MiB;
;       0xF8800000-0xFC7FFFFF  a "vmalloc" area of 4 KiB pages in 32 tables, every 16th page
;                              left out (a guard), writable no-execute, physical 0x02000000 on;
;   - marks itself done and idles at CPL 0 as guest.asm does.
;
; Memory the tests know: 0x002FF000 done flag 0x600D600D; 0x002FF020 the idle loop's turns;
; 0x002FF030 the high half of the execute-disable bit as written (0x80000000, or 0 without it).

bits 32
org 0x100000

DONE         equ 0x002FF000
TICKS        equ 0x002FF020
NX_HIGH      equ 0x002FF030
POINTERS     equ 0x00400000
DIRECTORY    equ 0x00401000         ; 4 directories, one per GiB
LOW_TABLES   equ 0x00405000         ; 8 tables: 16 MiB
USER_TABLES  equ 0x0040D000         ; 128 tables: 256 MiB
USER_LINEAR  equ 0x08000000
USER_COUNT   equ 128
VM_TABLES    equ USER_TABLES + USER_COUNT * 0x1000
VM_LINEAR    equ 0xF8800000
VM_COUNT     equ 32
TABLES_END   equ VM_TABLES + VM_COUNT * 0x1000
KERNEL_PAGES equ 448                ; 2 MiB pages: 896 MiB

%include "descriptors.inc"

%include "boot.inc"

    ; The execute-disable bit, where the processor has it.
    mov dword [NX_HIGH], 0
    mov eax, 0x80000000
    cpuid
    cmp eax, 0x80000001
    jb .tables
    mov eax, 0x80000001
    cpuid
    test edx, 1 << 20
    jz .tables
    mov ecx, 0xC0000080             ; EFER
    rdmsr
    or eax, 0x800                   ; NXE
    wrmsr
    mov dword [NX_HIGH], 0x80000000
.tables:
    mov edi, POINTERS
    mov ecx, (TABLES_END - POINTERS) / 4
    xor eax, eax
    rep stosd
    ; The pointer table: each directory, present.
    mov edi, POINTERS
    mov eax, DIRECTORY | 1
    mov ecx, 4
.pointers:
    mov [edi], eax
    add edi, 8
    add eax, 0x1000
    loop .pointers

    ; 0-16 MiB one to one.
    mov edi, DIRECTORY
    mov eax, LOW_TABLES | 3
    mov ecx, 8
.low_directory:
    mov [edi], eax
    add edi, 8
    add eax, 0x1000
    loop .low_directory
    mov edi, LOW_TABLES
    mov eax, 0x103                  ; P W G
    mov ecx, 8 * 512
.low_pages:
    mov [edi], eax
    add edi, 8
    add eax, 0x1000
    loop .low_pages

    ; User memory: table k read-only for even k, writable no-execute for odd k.
    mov edi, DIRECTORY + (USER_LINEAR >> 21) * 8
    mov eax, USER_TABLES | 7
    mov ecx, USER_COUNT
.user_directory:
    mov [edi], eax
    add edi, 8
    add eax, 0x1000
    loop .user_directory
    mov edi, USER_TABLES
    xor ebx, ebx                    ; page number
.user_page:
    mov eax, ebx
    and eax, 0x1FFF
    shl eax, 12
    add eax, 0x01000000
    mov edx, ebx
    shr edx, 9                      ; table number
    test edx, 1
    jz .code
    or eax, 7
    mov edx, [NX_HIGH]
    jmp .put_user
.code:
    or eax, 5
    xor edx, edx
.put_user:
    mov [edi], eax
    mov [edi + 4], edx
    add edi, 8
    inc ebx
    cmp ebx, USER_COUNT * 512
    jb .user_page

    ; The kernel's map of physical memory, in 2 MiB pages.
    mov edi, DIRECTORY + 3 * 0x1000
    xor ebx, ebx
.kernel_page:
    mov eax, ebx
    shl eax, 21
    or eax, 0x183                   ; P W PS G
    xor edx, edx
    cmp ebx, 8
    jb .put_kernel
    mov edx, [NX_HIGH]
.put_kernel:
    mov [edi], eax
    mov [edi + 4], edx
    add edi, 8
    inc ebx
    cmp ebx, KERNEL_PAGES
    jb .kernel_page

    ; The vmalloc area: every 16th page a guard.
    mov edi, DIRECTORY + 3 * 0x1000 + ((VM_LINEAR >> 21) & 0x1FF) * 8
    mov eax, VM_TABLES | 3
    mov ecx, VM_COUNT
.vm_directory:
    mov [edi], eax
    add edi, 8
    add eax, 0x1000
    loop .vm_directory
    mov edi, VM_TABLES
    xor ebx, ebx
.vm_page:
    mov eax, ebx
    and eax, 15
    cmp eax, 15
    je .vm_next
    mov eax, ebx
    and eax, 0x1FFF
    shl eax, 12
    add eax, 0x02000000
    or eax, 3
    mov edx, [NX_HIGH]
    mov [edi], eax
    mov [edi + 4], edx
.vm_next:
    add edi, 8
    inc ebx
    cmp ebx, VM_COUNT * 512
    jb .vm_page

    mov eax, cr4
    or eax, 0x20                    ; PAE
    mov cr4, eax
    mov eax, POINTERS
    mov cr3, eax
    mov eax, cr0
    or eax, 0x80000000
    mov cr0, eax
    jmp .paged
.paged:
    mov dword [TICKS], 0
    mov ax, 0x20
    ltr ax
    mov dword [DONE], 0x600D600D
    jmp idle

align 128
tick:
    inc dword [TICKS]
    ret
idle:
    times 64 nop
    call tick
    jmp idle

align 8
gdt:
    dq 0                                        ; 0x00
    desc 0, 0xFFFFF, 0x9A, G32                  ; 0x08 code
    desc 0, 0xFFFFF, 0x92, G32                  ; 0x10 data
    dq 0                                        ; 0x18
    desc ABS(tss), 103, 0x89, 0                 ; 0x20 32-bit TSS
gdt_end:

gdtr:
    dw gdt_end - gdt - 1
    dd ABS(gdt)

%include "tail.inc"
