// The guest's RAM as the emulator holds it, in a file it shares (QEMU's memory-backend-file with
// share=on): mapped read-only and shared, so that a read is a look at the bytes the guest has
// now, with no round trip to the stub. The file is the guest's RAM from physical address 0 on.
//
// The file may shrink (it should not, but another process can cut it): a page past its new end
// is no longer RAM in the file (machine/filemapping.h), and is read through the stub.
//
// Only RAM is in the file. What the guest sees at the legacy hole (A0000-FFFFF: video memory,
// ROM and the chipset's shadow RAM there), past the file's end and at device memory is not, and
// is read through the stub as before.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "machine/filemapping.h"

namespace zqhost {

class SharedRam {
  public:
    // The largest RAM file taken; from 2.75 GiB on they are refused: QEMU's PC machines place
    // RAM beyond their below-4 GiB split (2.75 GiB on q35, 3.5 GiB on pc) at 4 GiB and up, and
    // the file's offsets then stop being physical addresses.
    static constexpr uint64_t kLargestFile = 0xB0000000 - 1;
    static constexpr uint64_t kLegacyHoleStart = 0xA0000, kLegacyHoleEnd = 0x100000;

    // The file at `path` mapped; throws InputError, one line naming the file and why, when it
    // cannot be opened or mapped, is not a regular file, is empty or too large.
    static std::unique_ptr<SharedRam> open(const std::string& path);
    // Over bytes already mapped (a test's): `size` bytes of RAM at `bytes`; `file`, when
    // given, is the mapping they lie in.
    SharedRam(std::shared_ptr<const uint8_t> bytes, uint64_t size,
              std::shared_ptr<const zqm::FileMapping> file = nullptr);

    uint64_t size() const { return size_; }
    // The bytes at physical [physical, physical + size) when all of them are RAM in the file;
    // null when any is not. Valid as long as this object (a page that goes reads as zeros:
    // a copy compares zqm::FileMapping::faults() before and after).
    const uint8_t* at(uint64_t physical, uint32_t size) const;
    // Copies RAM into `out`; false (nothing copied, or `out` written to) when any of it is not
    // RAM in the file.
    bool read(uint64_t physical, void* out, uint32_t size) const;
    // Looks at the file's size again (at every stop): pages past its end are RAM no longer.
    void refresh() const {
        if (file_) file_->refresh();
    }

  private:
    std::shared_ptr<const zqm::FileMapping> file_;
    std::shared_ptr<const uint8_t> bytes_;
    uint64_t size_;  // whole pages only: a partial last page is not taken as RAM
};

}  // namespace zqhost
