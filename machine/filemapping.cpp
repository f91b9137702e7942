#include "machine/filemapping.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "machine/memory.h"

namespace zqm {

// The mappings watched, as the fault handler reads them: a list that only ever grows, each
// slot's fields atomic, `start` 0 while the slot is free. Slots are taken and let go under
// gTaking; the handler takes no lock.
struct FileMapping::Slot {
    std::atomic<uintptr_t> start{0};
    std::atomic<uint64_t> length{0};     // whole pages mapped
    std::atomic<uint64_t> readable{0};   // see readable()
    std::atomic<int> fd{-1};             // the file, for its size
    const FileMapping* owner = nullptr;  // under gTaking
    Slot* next = nullptr;
};

std::atomic<uint64_t> FileMapping::faults_{0};

namespace {

std::atomic<FileMapping::Slot*> gSlots{nullptr};
std::mutex gTaking;
struct sigaction gPrevious {};

uint64_t wholePages(uint64_t bytes) {
    return (bytes + kPageSize - 1) / kPageSize * kPageSize;
}

void lower(std::atomic<uint64_t>& value, uint64_t to) {
    uint64_t now = value.load(std::memory_order_relaxed);
    while (to < now && !value.compare_exchange_weak(now, to, std::memory_order_acq_rel)) {
    }
}

}  // namespace

struct FileMappingHandler {
    static void onBus(int signal, siginfo_t* info, void* context) {
        int saved = errno;
        auto address = reinterpret_cast<uintptr_t>(info->si_addr);
        for (FileMapping::Slot* s = gSlots.load(std::memory_order_acquire); s; s = s->next) {
            uintptr_t start = s->start.load(std::memory_order_acquire);
            uint64_t length = s->length.load(std::memory_order_acquire);
            if (start == 0 || address < start || address - start >= length) continue;
            uint64_t page = (address - start) / kPageSize * kPageSize;
            // Where the file ends now, if that is before the page: every page past it is
            // gone alike.
            struct stat status {};
            int fd = s->fd.load(std::memory_order_acquire);
            if (fd >= 0 && ::fstat(fd, &status) == 0)
                page = std::min(page, wholePages(static_cast<uint64_t>(status.st_size)));
            // Zeros from there on, private and read-only as the mapping was: the access that
            // faulted reads them.
            void* at = ::mmap(reinterpret_cast<void*>(start + page), length - page, PROT_READ,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (at == MAP_FAILED) break;
            lower(s->readable, page);
            FileMapping::faults_.fetch_add(1, std::memory_order_acq_rel);
            errno = saved;
            return;
        }
        errno = saved;
        // Not a watched mapping's: what would have happened without this handler.
        if (gPrevious.sa_flags & SA_SIGINFO) {
            if (gPrevious.sa_sigaction) return gPrevious.sa_sigaction(signal, info, context);
        } else if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
            return gPrevious.sa_handler(signal);
        }
        // The default action, once the access faults again on return.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(SIGBUS, &fallback, nullptr);
    }

    static void install() {
        static std::once_flag once;
        std::call_once(once, [] {
            struct sigaction action {};
            action.sa_sigaction = onBus;
            action.sa_flags = SA_SIGINFO | SA_RESTART;
            sigemptyset(&action.sa_mask);
            ::sigaction(SIGBUS, &action, &gPrevious);
        });
    }
};

FileMapping::FileMapping(std::shared_ptr<const uint8_t> bytes, uint64_t size, int fd, Slot* slot)
    : bytes_(std::move(bytes)), size_(size), fd_(fd), slot_(slot), readable_(&slot->readable) {}

std::shared_ptr<const FileMapping> FileMapping::adopt(std::shared_ptr<const uint8_t> bytes,
                                                      uint64_t size, int fd) {
    FileMappingHandler::install();
    std::lock_guard lock(gTaking);
    Slot* slot = gSlots.load(std::memory_order_acquire);
    while (slot && slot->start.load(std::memory_order_acquire) != 0) slot = slot->next;
    if (!slot) {
        slot = new Slot;
        slot->next = gSlots.load(std::memory_order_acquire);
        gSlots.store(slot, std::memory_order_release);
    }
    auto start = reinterpret_cast<uintptr_t>(bytes.get());
    std::shared_ptr<const FileMapping> file(new FileMapping(std::move(bytes), size, fd, slot));
    slot->owner = file.get();
    slot->fd.store(fd, std::memory_order_release);
    slot->length.store(wholePages(size), std::memory_order_release);
    slot->readable.store(wholePages(size), std::memory_order_release);
    slot->start.store(start, std::memory_order_release);
    return file;
}

std::shared_ptr<const uint8_t> FileMapping::storage(
    const std::shared_ptr<const FileMapping>& file) {
    return std::shared_ptr<const uint8_t>(file, file->bytes());
}

const FileMapping* FileMapping::holding(const uint8_t* at) {
    auto address = reinterpret_cast<uintptr_t>(at);
    std::lock_guard lock(gTaking);
    for (Slot* s = gSlots.load(std::memory_order_acquire); s; s = s->next) {
        uintptr_t start = s->start.load(std::memory_order_acquire);
        if (start != 0 && address >= start && address - start < s->length.load()) return s->owner;
    }
    return nullptr;
}

FileMapping::~FileMapping() {
    std::lock_guard lock(gTaking);
    slot_->start.store(0, std::memory_order_release);
    slot_->fd.store(-1, std::memory_order_release);
    slot_->owner = nullptr;
}

void FileMapping::refresh() const {
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0) return;
    lower(slot_->readable, wholePages(static_cast<uint64_t>(status.st_size)));
}

}  // namespace zqm
