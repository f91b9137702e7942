// A file mapped read-only that may shrink while it is mapped: a target's memory file, an
// emulator's RAM file. Touching a mapped page past a file's new end raises SIGBUS; here such a
// fault lays zeros over the mapping from the faulting page to its end (so the access that
// faulted goes on) and marks those pages gone, for good: readable() is lowered to where they
// begin. Whoever hands out the mapping's pages asks readable() first, and a copy that may have
// met a fault compares faults() before and after it. refresh() looks at the file's size
// itself, so that pages past its end are found gone before anything touches them.
//
// A fault anywhere else is handed on to the handler that was there before (by default the
// signal ends the process, as it would have).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace zqm {

class FileMapping {
  public:
    // `bytes`: `size` bytes of the open file `fd` mapped read-only from its start (the bytes'
    // owner unmaps them and closes `fd`). The mapping is watched from now on; the result keeps
    // `bytes`.
    static std::shared_ptr<const FileMapping> adopt(std::shared_ptr<const uint8_t> bytes,
                                                    uint64_t size, int fd);
    // The mapping's bytes, owned by `file` (for storage that wants a plain pointer's owner).
    static std::shared_ptr<const uint8_t> storage(const std::shared_ptr<const FileMapping>& file);
    // The watched mapping that holds `at`, or null.
    static const FileMapping* holding(const uint8_t* at);
    // Pages found gone so far, in every mapping: a copy out of a mapping during which this
    // changed may hold zeros where a page went, and is looked at again.
    static uint64_t faults() { return faults_.load(std::memory_order_acquire); }

    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    const uint8_t* bytes() const { return bytes_.get(); }
    uint64_t size() const { return size_; }
    // The bytes from the start that can still be read: the mapping's whole pages until the
    // file is found shorter, then up to the page where it was found to end. Never grows.
    uint64_t readable() const { return readable_->load(std::memory_order_acquire); }
    // Whether [at, at + size) lies in the readable part.
    bool holds(const uint8_t* at, uint64_t size) const {
        auto offset = static_cast<uint64_t>(at - bytes());
        return offset <= readable() && size <= readable() - offset;
    }
    // Looks at the file's size now and lowers readable() to it.
    void refresh() const;

    // Where the fault handler finds a mapping (filemapping.cpp).
    struct Slot;

  private:
    FileMapping(std::shared_ptr<const uint8_t> bytes, uint64_t size, int fd, Slot* slot);

    std::shared_ptr<const uint8_t> bytes_;
    uint64_t size_;
    int fd_;
    Slot* slot_;  // in the list the fault handler reads; never freed, reused once let go
    const std::atomic<uint64_t>* readable_;  // the slot's
    static std::atomic<uint64_t> faults_;
    friend struct FileMappingHandler;
};

}  // namespace zqm
