// A 32-bit program that asks the processor it runs on: it installs every code and data
// descriptor that Linux's modify_ldt accepts in its own local descriptor table, runs LAR, LSL
// (16- and 32-bit forms), VERR and VERW on each, and reads single bytes through FS at the
// edges of each segment's limit, with 32-bit and 16-bit addressing. It prints the eight bytes
// the kernel stored for each entry together with the processor's answers, for the machine's
// comparison test to replay. Faults are caught with a signal handler and printed with their
// vector and error code.
//
// Output, one record a line, numbers in hexadecimal:
//   skip REASON                       the kernel cannot install the descriptors (nothing else)
//   byte ADDRESS VV|--                a linear address some read may reach, and what a flat
//                                     read of it gives (-- : it faults)
//   form SELECTOR B0B1B2B3B4B5B6B7    the entry's bytes as the kernel stored them
//   lar16|lar32|lsl16|lsl32 SELECTOR ZF VALUE   the destination after the instruction (it
//                                     starts as DEADBEEF)
//   verr|verw SELECTOR ZF
//   read32|read16 SELECTOR OFFSET ok VV
//   read32|read16 SELECTOR OFFSET fault VECTOR ERRORCODE ADDRESS   (ADDRESS: CR2 of a #PF)
//   end FORMS ANSWERS
#include <asm/ldt.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#if !defined(__i386__)
#error "the probe must be built as a 32-bit program: only there does the processor check limits"
#endif

namespace {

constexpr uint32_t kUntouched = 0xDEADBEEF;
constexpr uint32_t kPage = 0x1000;

struct Trap {
    uint32_t vector = 0, error = 0, address = 0;
};

sigjmp_buf faultJump;
volatile sig_atomic_t armed = 0;
Trap lastTrap;

void onFault(int signal, siginfo_t*, void* context) {
    if (!armed) {
        // A fault outside a probe is a fault of this program: let it end the process.
        ::signal(signal, SIG_DFL);
        return;
    }
    const auto& mc = static_cast<ucontext_t*>(context)->uc_mcontext;
    lastTrap.vector = static_cast<uint32_t>(mc.gregs[REG_TRAPNO]);
    lastTrap.error = static_cast<uint32_t>(mc.gregs[REG_ERR]);
    lastTrap.address = lastTrap.vector == 14 ? static_cast<uint32_t>(mc.cr2) : 0;
    armed = 0;
    siglongjmp(faultJump, 1);
}

uint16_t currentFs() {
    uint16_t fs;
    asm volatile("movw %%fs, %0" : "=r"(fs));
    return fs;
}

void setFs(uint16_t fs) {
    asm volatile("movw %0, %%fs" : : "r"(fs) : "memory");
}

uint8_t readFs32(uint16_t selector, uint32_t offset) {
    uint8_t value;
    asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(selector), "r"(offset)
                 : "memory");
    return value;
}

// With the address-size prefix only SI, the low word of the offset, forms the address.
uint8_t readFs16(uint16_t selector, uint32_t offset) {
    uint8_t value;
    asm volatile("movw %1, %%fs\n\tmovb %%fs:(%%si), %0"
                 : "=q"(value)
                 : "r"(selector), "S"(offset)
                 : "memory");
    return value;
}

uint8_t readFlat(uint32_t linear) {
    uint8_t value;
    asm volatile("movb (%1), %0" : "=q"(value) : "r"(linear) : "memory");
    return value;
}

// Runs one read with faults caught; FS is put back either way.
bool guardedRead(uint8_t (*read)(uint16_t, uint32_t), uint16_t selector, uint32_t offset,
                 uint8_t& value, Trap& trap) {
    uint16_t savedFs = currentFs();
    if (sigsetjmp(faultJump, 0)) {
        setFs(savedFs);
        trap = lastTrap;
        return false;
    }
    armed = 1;
    value = read(selector, offset);
    armed = 0;
    setFs(savedFs);
    return true;
}

uint8_t flatRead(uint16_t, uint32_t linear) {
    return readFlat(linear);
}

struct Answer {
    bool zf;
    uint32_t value;
};

Answer lar16(uint16_t selector) {
    uint32_t v = kUntouched;
    uint8_t zf;
    asm volatile("larw %2, %w0\n\tsetz %1" : "+r"(v), "=q"(zf) : "m"(selector) : "cc");
    return {zf != 0, v & 0xFFFF};
}
Answer lar32(uint16_t selector) {
    uint32_t v = kUntouched;
    uint8_t zf;
    asm volatile("lar %2, %0\n\tsetz %1" : "+r"(v), "=q"(zf) : "m"(selector) : "cc");
    return {zf != 0, v};
}
Answer lsl16(uint16_t selector) {
    uint32_t v = kUntouched;
    uint8_t zf;
    asm volatile("lslw %2, %w0\n\tsetz %1" : "+r"(v), "=q"(zf) : "m"(selector) : "cc");
    return {zf != 0, v & 0xFFFF};
}
Answer lsl32(uint16_t selector) {
    uint32_t v = kUntouched;
    uint8_t zf;
    asm volatile("lsl %2, %0\n\tsetz %1" : "+r"(v), "=q"(zf) : "m"(selector) : "cc");
    return {zf != 0, v};
}
bool verr(uint16_t selector) {
    uint8_t zf;
    asm volatile("verr %1\n\tsetz %0" : "=q"(zf) : "m"(selector) : "cc");
    return zf != 0;
}
bool verw(uint16_t selector) {
    uint8_t zf;
    asm volatile("verw %1\n\tsetz %0" : "=q"(zf) : "m"(selector) : "cc");
    return zf != 0;
}

int modifyLdt(int function, void* data, unsigned long size) {
    return static_cast<int>(syscall(SYS_modify_ldt, function, data, size));
}

uint32_t byteLimit(const user_desc& u) {
    return u.limit_in_pages ? (u.limit << 12) | 0xFFF : u.limit;
}

// The offsets read in each segment: both sides of the limit, both sides of 64 KiB, the ends
// of the address space.
std::vector<uint32_t> offsetsFor(const user_desc& u) {
    uint32_t limit = byteLimit(u);
    std::set<uint32_t> offsets{0, 1, limit, limit + 1, 0xFFFF, 0x10000, 0xFFFFFFFF};
    return {offsets.begin(), offsets.end()};
}

// Address-dependent contents, so that a read from the wrong address shows.
uint8_t pattern(uint32_t linear) {
    return static_cast<uint8_t>((linear * 0x9E3779B1u) >> 24);
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);

    struct sigaction action {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);

    // The memory the segments reach: 16 MiB and a little more, inaccessible except for a few
    // pages that lie at the limits' edges, so that some reads succeed and some page-fault.
    constexpr uint32_t kReserve = 0x1004000;
    void* reserved =
        mmap(nullptr, kReserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) {
        std::fprintf(stderr, "cannot reserve the probe's memory: %s\n", std::strerror(errno));
        return 1;
    }
    const uint32_t area = reinterpret_cast<uintptr_t>(reserved) + kPage;
    for (uint32_t page : {0u, 0x1000u, 0xF000u, 0xFF000u, 0xFFF000u}) {
        auto* start = reinterpret_cast<uint8_t*>(area + page);
        if (mprotect(start, kPage, PROT_READ | PROT_WRITE) != 0) {
            std::fprintf(stderr, "mprotect: %s\n", std::strerror(errno));
            return 1;
        }
        for (uint32_t i = 0; i < kPage; ++i) start[i] = pattern(area + page + i);
    }
    // A page-aligned base, one whose first two bytes straddle a page boundary, and one that
    // wraps around the top of the address space.
    const uint32_t bases[] = {area, area + 0x1FFF, 0xFFFFF000};
    const uint32_t limits[] = {0, 1, 0xFFF, 0xFFFFF};

    // Every form modify_ldt takes: data, expand-down data, code, and conforming code (which it
    // takes only not present); read/write or read/exec versus read-only or execute-only; 16 or
    // 32 bits; byte or page granular; present or not; AVL clear or set.
    std::vector<user_desc> forms;
    unsigned entry = 1;
    for (uint32_t base : bases) {
        for (uint32_t limit : limits) {
            for (unsigned contents = 0; contents < 4; ++contents) {
                for (unsigned bits = 0; bits < 32; ++bits) {
                    user_desc u{};
                    u.entry_number = entry;
                    u.base_addr = base;
                    u.limit = limit;
                    u.contents = contents & 3;
                    u.read_exec_only = bits & 1;
                    u.seg_32bit = (bits >> 1) & 1;
                    u.limit_in_pages = (bits >> 2) & 1;
                    u.seg_not_present = (bits >> 3) & 1;
                    u.useable = (bits >> 4) & 1;
                    if (contents == 3 && !u.seg_not_present) continue;
                    forms.push_back(u);
                    ++entry;
                }
            }
        }
    }

    for (auto& u : forms) {
        if (modifyLdt(0x11, &u, sizeof u) == 0) continue;
        int error = errno;
        if (error == EPERM) {
            std::printf("skip modify_ldt is not permitted here (a system-call filter)\n");
        } else if (error == ENOSYS) {
            std::printf(
                "skip this kernel has no modify_ldt (built without "
                "CONFIG_MODIFY_LDT_SYSCALL, or a system-call filter refuses it)\n");
        } else if (error == EINVAL && !u.seg_32bit) {
            std::printf(
                "skip this kernel refuses 16-bit segments (built without "
                "CONFIG_X86_16BIT)\n");
        } else {
            std::printf("skip modify_ldt refused entry %u (contents %u, 32-bit %u): %s\n",
                        u.entry_number, u.contents, u.seg_32bit, std::strerror(error));
        }
        return 0;
    }

    // The table as the kernel keeps it.
    std::vector<uint8_t> table(8 * (forms.size() + 1));
    int read = modifyLdt(0, table.data(), table.size());
    if (read != static_cast<int>(table.size())) {
        std::fprintf(stderr, "reading the local descriptor table gave %d bytes\n", read);
        return 1;
    }

    // What a flat read of every linear address a segment read may reach gives.
    std::set<uint32_t> reached;
    for (const auto& u : forms) {
        for (uint32_t offset : offsetsFor(u)) {
            reached.insert(u.base_addr + offset);
            reached.insert(u.base_addr + (offset & 0xFFFF));
        }
    }
    for (uint32_t linear : reached) {
        uint8_t value = 0;
        Trap trap;
        if (guardedRead(flatRead, 0, linear, value, trap)) {
            std::printf("byte %08" PRIX32 " %02X\n", linear, value);
        } else {
            std::printf("byte %08" PRIX32 " --\n", linear);
        }
    }

    unsigned answers = 0;
    auto printRead = [&](const char* name, uint16_t selector, uint32_t offset,
                         uint8_t (*fn)(uint16_t, uint32_t)) {
        uint8_t value = 0;
        Trap trap;
        if (guardedRead(fn, selector, offset, value, trap)) {
            std::printf("%s %04X %08" PRIX32 " ok %02X\n", name, selector, offset, value);
        } else {
            std::printf("%s %04X %08" PRIX32 " fault %02" PRIX32 " %04" PRIX32 " %08" PRIX32 "\n",
                        name, selector, offset, trap.vector, trap.error, trap.address);
        }
        ++answers;
    };
    for (const auto& u : forms) {
        auto selector = static_cast<uint16_t>((u.entry_number << 3) | 7);
        std::printf("form %04X ", selector);
        for (unsigned i = 0; i < 8; ++i) std::printf("%02X", table[8 * u.entry_number + i]);
        std::printf("\n");
        struct {
            const char* name;
            Answer (*fn)(uint16_t);
            int width;
        } const values[] = {
            {"lar16", lar16, 4}, {"lar32", lar32, 8}, {"lsl16", lsl16, 4}, {"lsl32", lsl32, 8}};
        for (const auto& v : values) {
            Answer a = v.fn(selector);
            std::printf("%s %04X %d %0*" PRIX32 "\n", v.name, selector, a.zf ? 1 : 0, v.width,
                        a.value);
            ++answers;
        }
        std::printf("verr %04X %d\n", selector, verr(selector) ? 1 : 0);
        std::printf("verw %04X %d\n", selector, verw(selector) ? 1 : 0);
        answers += 2;
        for (uint32_t offset : offsetsFor(u)) {
            printRead("read32", selector, offset, readFs32);
            printRead("read16", selector, offset, readFs16);
        }
    }
    std::printf("end %zu %u\n", forms.size(), answers);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
