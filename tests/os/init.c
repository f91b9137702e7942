/* The initramfs's /init for the real-system test: a static 32-bit Linux program whose two
 * processes each fill their own LDT through modify_ldt, write a marker string behind each
 * selector that has one, print what the kernel holds for it (the table as modify_ldt reads it
 * back, not what was asked for) and then spin at CPL 3, the only runnable tasks, so that any
 * stop of the guest lands in one of them sooner or later. The child fills the "full" table,
 * which also uses entries 8190 and 8191 and so makes the kernel size the table to all 8192
 * entries, and the parent the "small" one, after the child has printed its own: every line of
 * one table's comes before the other's. Every line the test reads starts with "zqldt ".
 */
#include <asm/ldt.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum { kArenaSize = 0x40000, kNoMarker = 0xFFFFFFFFu, kFlat = 0xFFFFFFFEu };

/* Segment bases point into this block, so that every marker lies in memory the process owns. */
static unsigned char arena[kArenaSize] __attribute__((aligned(4096)));
static __thread char threadMarker[16];

struct segment {
    unsigned index;
    uint32_t base;  /* into the arena, or kFlat for base 0 */
    uint32_t limit; /* as modify_ldt takes it: 20 bits, in pages when `pages` */
    unsigned pages : 1, is32 : 1, contents : 2, readExecOnly : 1, notPresent : 1, useable : 1;
    uint32_t marker; /* offset in the segment (flat: in the arena), kNoMarker for none */
};

/* The kinds of descriptor modify_ldt can make: read/write and read-only data, readable and
 * execute-only code, 16-bit data and code, a page-granular segment larger than 64 KiB, an
 * expand-down one, a not-present one, one with the available bit, and a flat one. Entries left
 * out between them stay zero. */
static const struct segment small[] = {
    {0, 0x00000, 0x0FFF, 0, 1, 0, 0, 0, 0, 0x0120},
    {1, 0x02000, 0x1FFF, 0, 1, 0, 1, 0, 0, 0x1AB8},
    {2, 0x05000, 0x0FFF, 0, 1, 2, 0, 0, 0, 0x0450},
    {3, 0x06000, 0x0FFF, 0, 1, 2, 1, 0, 0, 0x0010},
    {4, 0x07000, 0xFFFF, 0, 0, 0, 0, 0, 0, 0xF000},
    {5, 0x00000, 0x003F, 1, 1, 0, 0, 0, 0, 0x3F800},
    {6, 0x20000, 0x0FFF, 0, 1, 1, 0, 0, 0, kNoMarker},
    {7, 0x21000, 0x0FFF, 0, 1, 0, 0, 1, 0, kNoMarker},
    {8, kFlat, 0xFFFFF, 1, 1, 0, 0, 0, 0, 0x30000},
    {9, 0x22000, 0x0FFF, 0, 0, 2, 0, 0, 0, 0x0800},
    {10, 0x23000, 0x0FFF, 0, 1, 0, 0, 0, 1, 0x0A00},
    {40, 0x24000, 0x0FFF, 0, 1, 0, 0, 0, 0, 0x0C00},
};

static const struct segment full[] = {
    {0, 0x00000, 0x0FFF, 0, 1, 0, 0, 0, 0, 0x0120},
    {1, 0x02000, 0x1FFF, 0, 1, 0, 1, 0, 0, 0x1AB8},
    {2, 0x05000, 0x0FFF, 0, 1, 2, 0, 0, 0, 0x0450},
    {8190, 0x25000, 0x0FFF, 0, 1, 0, 0, 0, 0, 0x0E00},
    {8191, 0x26000, 0x0FFF, 0, 1, 2, 0, 0, 0, 0x0F00},
};

static uint32_t baseOf(const struct segment* s) {
    return s->base == kFlat ? 0 : (uint32_t)(uintptr_t)arena + s->base;
}

/* A flat segment's marker is given in the arena; its offset in the segment is its address. */
static uint32_t markerOffset(const struct segment* s) {
    if (s->marker == kNoMarker || s->base != kFlat) return s->marker;
    return (uint32_t)(uintptr_t)arena + s->marker;
}

static int install(const struct segment* s) {
    struct user_desc d;
    memset(&d, 0, sizeof d);
    d.entry_number = s->index;
    d.base_addr = baseOf(s);
    d.limit = s->limit;
    d.seg_32bit = s->is32;
    d.contents = s->contents;
    d.read_exec_only = s->readExecOnly;
    d.limit_in_pages = s->pages;
    d.seg_not_present = s->notPresent;
    d.useable = s->useable;
    return (int)syscall(SYS_modify_ldt, 1, &d, sizeof d);
}

/* A marker is made at run time, so that its bytes occur nowhere in the program's image. */
static void writeMarker(char* at, const char* what) {
    char text[9];
    snprintf(text, sizeof text, "ZQ%.4sMK", what);
    memcpy(at, text, 8);
}

static void say(const char* line) {
    write(1, line, strlen(line));
}

/* Fills this process's LDT with `table`, prints what the kernel keeps of it and the GDT's
 * selectors, each line starting "zqldt NAME ". */
static void fill(const char* name, const struct segment* table, size_t count) {
    char line[256];
    for (size_t i = 0; i < count; ++i) {
        if (install(&table[i]) != 0) {
            snprintf(line, sizeof line, "zqldt %s failed %u\n", name, table[i].index);
            say(line);
        }
        if (table[i].marker != kNoMarker) {
            char selector[9];
            snprintf(selector, sizeof selector, "%04X",
                     (unsigned)(uint16_t)((table[i].index << 3) | 7));
            writeMarker((char*)(uintptr_t)(baseOf(&table[i]) + markerOffset(&table[i])), selector);
        }
    }

    /* What the kernel keeps, entry by entry. modify_ldt pads its reading with zeros to the
     * size asked for; the table the kernel loads ends at the highest entry in use. */
    static uint32_t ldt[8192 * 2];
    int bytes = (int)syscall(SYS_modify_ldt, 0, ldt, sizeof ldt);
    int size = 0;
    for (int e = 0; e < bytes / 8; ++e)
        if (ldt[2 * e] != 0 || ldt[2 * e + 1] != 0) size = e + 1;
    snprintf(line, sizeof line, "zqldt %s size %d\n", name, bytes < 0 ? -1 : size);
    say(line);
    for (int e = 0; e < size; ++e) {
        uint32_t lo = ldt[2 * e], hi = ldt[2 * e + 1];
        if (lo == 0 && hi == 0) continue;
        uint32_t base = (lo >> 16) | ((hi & 0xFF) << 16) | (hi & 0xFF000000u);
        uint32_t limit = (lo & 0xFFFF) | (hi & 0x000F0000u);
        if (hi & 0x00800000u) limit = (limit << 12) | 0xFFF;
        uint32_t marker = kNoMarker;
        for (size_t i = 0; i < count; ++i)
            if (table[i].index == (unsigned)e) marker = markerOffset(&table[i]);
        /* The marker's text as it stands in memory at base + offset. */
        const char* text = marker == kNoMarker ? "-" : (const char*)(uintptr_t)(base + marker);
        snprintf(line, sizeof line,
                 "zqldt %s entry %d lo=%08X hi=%08X base=%08X limit=%08X access=%02X "
                 "marker=%08X text=%.8s\n",
                 name, e, lo, hi, base, limit, (hi >> 8) & 0xFF, marker, text);
        say(line);
    }

    /* Two markers for the GDT's selectors: one through the flat data selector (a linear
     * address), one in the thread block that the thread-area selector in GS reaches. */
    uint32_t threadBase;
    unsigned short gs;
    __asm__ volatile("movl %%gs:0, %0" : "=r"(threadBase));
    __asm__ volatile("movw %%gs, %0" : "=r"(gs));
    writeMarker(threadMarker, "TLS_");
    char* flat = (char*)arena + 0x30800;
    writeMarker(flat, "FLAT");
    unsigned short ds;
    __asm__ volatile("movw %%ds, %0" : "=r"(ds));
    snprintf(line, sizeof line, "zqldt %s gdt %04X base=%08X marker=%08X text=%.8s\n", name, gs,
             threadBase, (uint32_t)(uintptr_t)threadMarker - threadBase, threadMarker);
    say(line);
    snprintf(line, sizeof line, "zqldt %s gdt %04X base=00000000 marker=%08X text=%.8s\n", name, ds,
             (uint32_t)(uintptr_t)flat, flat);
    say(line);
}

/* Where both processes spin; a function of its own, so that a stop in it has a name. */
static void __attribute__((noinline, noreturn)) spinForever(void) {
    for (volatile uint32_t spin = 0;; ++spin) {
    }
}

int main(void) {
    /* Without a console in the archive the kernel leaves the standard handles closed. */
    if (fcntl(1, F_GETFD) < 0) {
        int fd = open("/dev/console", O_RDWR);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
    }
    int done[2];
    if (pipe(done) != 0) {
        say("zqldt failed pipe\n");
        spinForever();
    }
    pid_t child = fork();
    if (child == 0) {
        close(done[0]);
        fill("full", full, sizeof full / sizeof full[0]);
        close(done[1]);
        spinForever();
    }
    close(done[1]);
    if (child < 0) {
        say("zqldt failed fork\n");
    } else {
        /* The child's lines first: its end of the pipe closes once it has printed them. */
        char byte;
        while (read(done[0], &byte, 1) > 0) {
        }
    }
    fill("small", small, sizeof small / sizeof small[0]);
    say("zqldt ready\n");
    spinForever();
}
