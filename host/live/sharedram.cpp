#include "host/live/sharedram.h"

#include <cstring>

#include "host/common/errors.h"
#include "host/common/files.h"

namespace zqhost {
namespace {

constexpr uint64_t kPage = 0x1000;

}  // namespace

std::unique_ptr<SharedRam> SharedRam::open(const std::string& path) {
    auto refused = [&](const std::string& why) {
        return InputError(path + ": cannot use it as the guest's RAM (--gdb-ram): " + why);
    };
    std::string reason;
    auto pages = mapSharedFile(path, reason);
    if (!pages) throw refused(reason);
    if (pages->size < kPage)
        throw refused(pages->size == 0 ? "it is empty" : "it holds less than a page");
    if (pages->size > kLargestFile)
        throw refused("it holds " + std::to_string(pages->size) +
                      " bytes, and RAM files of 2.75 GiB (0xB0000000 bytes) or more are not "
                      "read: the emulator places RAM past its below-4 GiB split elsewhere");
    auto file = zqm::FileMapping::adopt(pages->bytes, pages->size, pages->descriptor);
    return std::make_unique<SharedRam>(zqm::FileMapping::storage(file), pages->size, file);
}

SharedRam::SharedRam(std::shared_ptr<const uint8_t> bytes, uint64_t size,
                     std::shared_ptr<const zqm::FileMapping> file)
    : file_(std::move(file)), bytes_(std::move(bytes)), size_(size / kPage * kPage) {}

const uint8_t* SharedRam::at(uint64_t physical, uint32_t size) const {
    uint64_t end = physical + size;
    if (end < physical || end > size_) return nullptr;
    if (physical < kLegacyHoleEnd && end > kLegacyHoleStart) return nullptr;
    if (file_ && !file_->holds(bytes_.get() + physical, size)) return nullptr;
    return bytes_.get() + physical;
}

bool SharedRam::read(uint64_t physical, void* out, uint32_t size) const {
    const uint8_t* bytes = at(physical, size);
    if (!bytes) return false;
    uint64_t faults = zqm::FileMapping::faults();
    std::memcpy(out, bytes, size);
    // The file cut under the copy: what it could still read is the file's, the rest is not.
    return zqm::FileMapping::faults() == faults || at(physical, size) != nullptr;
}

}  // namespace zqhost
