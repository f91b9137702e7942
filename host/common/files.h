// The host's files: reading targets, scripts and the data blocks targets name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zqhost {

// The most bytes a target or script file may hold.
inline constexpr uint64_t kTextFileLimit = 64ull << 20;

// The bytes of a regular file, never more than `limit` of them: a device, a FIFO or a folder
// is refused without being read (and without waiting for a writer). nullopt with `reason` set
// ("it is a folder", "No such file or directory", "it holds more than 4096 bytes" ...) when
// the file cannot be read whole within the limit; `tooLong`, when given, says whether the limit
// was the reason.
std::optional<std::string> readRegularFile(const std::string& path, uint64_t limit,
                                           std::string& reason, bool* tooLong = nullptr);

// A regular file's bytes as whole pages of read-only storage: the file mapped private and
// read-only where it can be (nothing is read until a page is touched, and the bytes behind the
// file's end up to the end of its last page read as zeros), else read into storage of its own
// (a file whose size the system does not know, such as those in /proc). The storage lives as
// long as any copy of `bytes`.
struct FilePages {
    std::shared_ptr<const uint8_t> bytes;  // null for an empty file
    uint64_t size = 0;
    // Where `bytes` are a mapping: the file, open until they go (its size can be looked at
    // again: a file may shrink while it is mapped, see machine/filemapping.h); else -1.
    int descriptor = -1;
};
// As readRegularFile, with the same refusals and reasons.
std::optional<FilePages> mapRegularFile(const std::string& path, uint64_t limit,
                                        std::string& reason, bool* tooLong = nullptr);

// A regular file mapped read-only and shared: what another process writes to it shows at once
// (an emulator's guest RAM). Opened as readRegularFile opens it, with its refusals, and never
// read into storage of its own: nullopt with `reason` when it cannot be mapped. An empty file
// has no bytes (size 0). A page past the end of a file that shrank faults when touched: the
// mapping is for a FileMapping to watch.
std::optional<FilePages> mapSharedFile(const std::string& path, std::string& reason);

}  // namespace zqhost
