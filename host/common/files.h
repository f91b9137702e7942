// The host's files: reading targets, scripts and the data blocks targets name, and the one rule
// for the files it writes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A regular file opened for reading (close it), refused as readRegularFile refuses one: -1
// with `reason` set.
int openRegularFile(const std::string& path, std::string& reason);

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

// The rule for every file zqhost writes: a folder named as an output folder (--snapshots DIR)
// is created if missing; the folder of a file it is asked to write must be there, and is never
// created. Each returns an empty text when all is well, else why not, as a message ends
// ("the folder out does not exist").
std::string outputFolderProblem(const std::string& file);
std::string makeOutputFolder(const std::string& folder);

// `data` written to `path` itself (a pipe there is written to, as a file is), whole: where a
// write fails part-way the regular file it made is removed rather than left cut short. Its
// folder must be there. Empty, or why not.
std::string writeWholeFile(const std::string& path, std::string_view data);

// Files and folders written under temporary names beside their own (".NAME.partial-XXXXXX"),
// put in place by `commit` once all are written, so that a failure part-way (a full disk)
// leaves no file cut short: what was written is removed, and what the names held before stays.
// A file inside a staged folder is written into it; a link's file is the one replaced, and what
// is not a regular file (a device, a pipe) is written to in place at the commit, never renamed
// over. Each returns an empty text, or why not.
class StagedOutput {
  public:
    StagedOutput() = default;
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;
    // Removes what was written unless it was committed.
    ~StagedOutput();

    std::string addFolder(const std::string& path);
    std::string addFile(const std::string& given, std::string_view data);
    // The folders, then the files, in the order they were added, renamed over what the names
    // held (a folder there before is removed once the new one is in place).
    std::string commit();

  private:
    struct Staged {
        std::string path, temporary;
        bool folder;
    };
    // A file that is not a regular one (a device, a pipe): written to in place at the commit.
    struct Direct {
        std::string path, data;
    };
    std::string stagedPath(const std::string& path) const;
    void discard();
    std::vector<Staged> staged_;
    std::vector<Direct> direct_;
};

}  // namespace zqhost
