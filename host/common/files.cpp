#include "host/common/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>

namespace zqhost {
namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder, not a file";
    if (S_ISFIFO(mode)) return "it is a pipe, not a file";
    if (S_ISSOCK(mode)) return "it is a socket, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
    return "it is not a regular file";
}

// `path` opened for reading, with its `status`, when it names a regular file; otherwise an
// invalid descriptor and `reason` says why.
Descriptor openRegular(const std::string& path, struct stat& status, std::string& reason) {
    // c_str() ends at the first NUL for open(), so a longer name would silently open the file
    // named by its front part.
    if (path.find('\0') != std::string::npos) {
        reason = "the name holds a NUL character";
        return Descriptor(-1);
    }
    // Non-blocking, so that opening a FIFO does not wait for a writer; it is refused below.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        reason = std::strerror(errno);
        return fd;
    }
    // Asks about the open descriptor, not the path, so the file checked is the file read even if
    // the name is replaced meanwhile.
    if (::fstat(fd.get(), &status) != 0) {
        reason = std::strerror(errno);
        return Descriptor(-1);
    }
    if (!S_ISREG(status.st_mode)) {
        reason = kindOf(status.st_mode);
        return Descriptor(-1);
    }
    return fd;
}

// A mapping of `size` bytes at `at` as pages that hold the file open while they last (its size
// can be asked again, see FilePages).
FilePages mappedPages(void* at, size_t size, Descriptor& fd) {
    int file = fd.release();
    std::shared_ptr<const uint8_t> bytes(static_cast<const uint8_t*>(at),
                                         [size, file](const uint8_t* p) {
                                             ::munmap(const_cast<uint8_t*>(p), size);
                                             ::close(file);
                                         });
    return FilePages{std::move(bytes), size, file};
}

}  // namespace

int openRegularFile(const std::string& path, std::string& reason) {
    struct stat status {};
    return openRegular(path, status, reason).release();
}

std::optional<std::string> readRegularFile(const std::string& path, uint64_t limit,
                                           std::string& reason, bool* tooLong) {
    if (tooLong) *tooLong = false;
    struct stat status {};
    Descriptor fd = openRegular(path, status, reason);
    if (fd.get() < 0) return std::nullopt;
    auto overLimit = [&] {
        reason = "it holds more than " + std::to_string(limit) + " bytes";
        if (tooLong) *tooLong = true;
        return std::nullopt;
    };
    // Refuses a file known to be too long before any memory is reserved for it.
    if (static_cast<uint64_t>(status.st_size) > limit) return overLimit();
    std::string data;
    data.reserve(static_cast<size_t>(status.st_size));
    // The size is only a hint (a file may grow, /proc files say 0): read to the end, but never
    // past the limit.
    char chunk[65536];
    for (;;) {
        ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            reason = std::strerror(errno);
            return std::nullopt;
        }
        if (got == 0) break;
        // Tested before appending, so data never passes the limit; a file of exactly limit bytes
        // is still accepted.
        if (data.size() + static_cast<uint64_t>(got) > limit) return overLimit();
        data.append(chunk, static_cast<size_t>(got));
    }
    return data;
}

std::optional<FilePages> mapRegularFile(const std::string& path, uint64_t limit,
                                        std::string& reason, bool* tooLong) {
    if (tooLong) *tooLong = false;
    struct stat status {};
    Descriptor fd = openRegular(path, status, reason);
    if (fd.get() < 0) return std::nullopt;
    auto size = static_cast<uint64_t>(status.st_size);
    if (size > limit) {
        reason = "it holds more than " + std::to_string(limit) + " bytes";
        if (tooLong) *tooLong = true;
        return std::nullopt;
    }
    if (size > 0) {
        void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (at != MAP_FAILED) return mappedPages(at, size, fd);
    }
    // No size to map by: read it, into zeroed whole pages.
    auto data = readRegularFile(path, limit, reason, tooLong);
    if (!data) return std::nullopt;
    const std::string& text = *data;
    if (text.empty()) return FilePages{};
    constexpr size_t kPage = 4096;
    size_t room = (text.size() + kPage - 1) / kPage * kPage;
    auto* storage = static_cast<uint8_t*>(std::aligned_alloc(kPage, room));
    if (!storage) throw std::bad_alloc();
    // Bytes, not a string: the zeros behind them fill the last page.
    std::memset(storage, 0, room);
    std::copy(text.begin(), text.end(), storage);
    std::shared_ptr<const uint8_t> bytes(
        storage, [](const uint8_t* p) { std::free(const_cast<uint8_t*>(p)); });
    return FilePages{std::move(bytes), text.size()};
}

std::optional<FilePages> mapSharedFile(const std::string& path, std::string& reason) {
    struct stat status {};
    Descriptor fd = openRegular(path, status, reason);
    if (fd.get() < 0) return std::nullopt;
    auto size = static_cast<uint64_t>(status.st_size);
    if (size == 0) return FilePages{};
    if (size > std::numeric_limits<size_t>::max()) {
        reason = "it is too large to map";
        return std::nullopt;
    }
    void* at = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (at == MAP_FAILED) {
        reason = std::string("it cannot be mapped: ") + std::strerror(errno);
        return std::nullopt;
    }
    return mappedPages(at, size, fd);
}

namespace {

namespace fs = std::filesystem;

// The folder a file goes into, as the user gave it ("." for a bare name).
fs::path folderOf(const std::string& file) {
    fs::path folder = fs::path(file).parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// `data` to the file open for writing at `fd`, all of it, or why not.
std::string writeAll(int fd, std::string_view data) {
    size_t at = 0;
    while (at < data.size()) {
        ssize_t put = ::write(fd, data.data() + at, data.size() - at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return put < 0 ? std::strerror(errno) : "nothing more could be written";
        at += static_cast<size_t>(put);
    }
    return "";
}

// `data` into a new file at `path` (which must not exist), all of it, or why not.
std::string writeNewFile(const std::string& path, std::string_view data) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd.get() < 0) return std::strerror(errno);
    return writeAll(fd.get(), data);
}

// A name beside `path` that nothing holds yet, for the staged copy of it; empty when none is
// found.
std::string temporaryBeside(const std::string& path, const char* what) {
    fs::path p(path);
    fs::path folder = p.parent_path();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char tail[32];
        std::snprintf(tail, sizeof tail, ".%s-%06X", what,
                      (static_cast<unsigned>(std::rand()) ^
                       (static_cast<unsigned>(::getpid()) << 8) ^ attempt) &
                          0xFFFFFF);
        fs::path candidate = folder / ("." + p.filename().string() + tail);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate.string();
    }
    return "";
}

}  // namespace

std::string outputFolderProblem(const std::string& file) {
    if (file.find('\0') != std::string::npos) return "the name holds a NUL character";
    fs::path folder = folderOf(file);
    std::error_code ec;
    auto status = fs::status(folder, ec);
    if (!fs::exists(status)) return "the folder " + folder.string() + " does not exist";
    if (!fs::is_directory(status)) return folder.string() + " is not a folder";
    return "";
}

std::string writeWholeFile(const std::string& path, std::string_view data) {
    if (std::string problem = outputFolderProblem(path); !problem.empty()) return problem;
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd.get() < 0) return std::strerror(errno);
    std::string problem = writeAll(fd.get(), data);
    struct stat status {};
    if (!problem.empty() && ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        ::unlink(path.c_str());
    return problem;
}

std::string makeOutputFolder(const std::string& folder) {
    if (folder.find('\0') != std::string::npos) return "the name holds a NUL character";
    std::error_code ec;
    fs::create_directories(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    if (ec) return ec.message();
    if (!fs::is_directory(folder.empty() ? fs::path(".") : fs::path(folder), ec))
        return folder + " is not a folder";
    return "";
}

StagedOutput::~StagedOutput() {
    discard();
}

std::string StagedOutput::stagedPath(const std::string& path) const {
    fs::path p(path);
    for (const Staged& s : staged_)
        if (s.folder && fs::path(s.path) == p.parent_path())
            return (fs::path(s.temporary) / p.filename()).string();
    return "";
}

std::string StagedOutput::addFolder(const std::string& path) {
    if (std::string problem = outputFolderProblem(path); !problem.empty()) return problem;
    std::string temporary = temporaryBeside(path, "partial");
    if (temporary.empty()) return "no temporary name is free beside it";
    if (::mkdir(temporary.c_str(), 0777) != 0) return std::strerror(errno);
    staged_.push_back({path, temporary, true});
    return "";
}

std::string StagedOutput::addFile(const std::string& given, std::string_view data) {
    // Inside a staged folder, the file goes straight into the folder's temporary copy.
    if (std::string inside = stagedPath(given); !inside.empty()) return writeNewFile(inside, data);
    if (std::string problem = outputFolderProblem(given); !problem.empty()) return problem;
    // A link is kept: the file it names is the one replaced. What is not a regular file (a
    // device, a pipe) is written to as it is, at the commit, never renamed over.
    std::string path = given;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        fs::path target = fs::canonical(path, ec);
        if (!ec) path = target.string();
    }
    auto status = fs::symlink_status(path, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        direct_.push_back({path, std::string(data)});
        return "";
    }
    std::string temporary = temporaryBeside(path, "partial");
    if (temporary.empty()) return "no temporary name is free beside it";
    staged_.push_back({path, temporary, false});
    return writeNewFile(temporary, data);
}

std::string StagedOutput::commit() {
    std::vector<std::string> replaced;  // folders that were there before, moved aside
    auto undo = [&](size_t done, const std::string& why) {
        // The ones put in place go back to their temporary names, and what was there returns.
        for (size_t i = done; i-- > 0;)
            ::rename(staged_[i].path.c_str(), staged_[i].temporary.c_str());
        for (size_t i = 0; i < replaced.size(); ++i)
            if (!replaced[i].empty()) ::rename(replaced[i].c_str(), staged_[i].path.c_str());
        discard();
        return why;
    };
    std::vector<size_t> order;
    for (size_t i = 0; i < staged_.size(); ++i)
        if (staged_[i].folder) order.push_back(i);
    for (size_t i = 0; i < staged_.size(); ++i)
        if (!staged_[i].folder) order.push_back(i);
    std::vector<Staged> sorted;
    sorted.reserve(order.size());
    for (size_t i : order) sorted.push_back(staged_[i]);
    staged_ = std::move(sorted);
    replaced.assign(staged_.size(), "");
    for (size_t i = 0; i < staged_.size(); ++i) {
        const Staged& s = staged_[i];
        std::error_code ec;
        if (s.folder && fs::exists(fs::symlink_status(s.path, ec))) {
            // A folder cannot be renamed over one that holds files: the old one moves aside.
            std::string aside = temporaryBeside(s.path, "replaced");
            if (aside.empty() || ::rename(s.path.c_str(), aside.c_str()) != 0)
                return undo(i, s.path + ": " + std::strerror(errno));
            replaced[i] = aside;
        }
        if (::rename(s.temporary.c_str(), s.path.c_str()) != 0)
            return undo(i, s.path + ": " + std::strerror(errno));
    }
    for (const std::string& aside : replaced) {
        std::error_code ec;
        if (!aside.empty()) fs::remove_all(aside, ec);
    }
    staged_.clear();
    std::vector<Direct> direct = std::move(direct_);
    direct_.clear();
    for (const Direct& d : direct)
        if (std::string problem = writeWholeFile(d.path, d.data); !problem.empty()) return problem;
    return "";
}

void StagedOutput::discard() {
    for (const Staged& s : staged_) {
        std::error_code ec;
        fs::remove_all(s.temporary, ec);
    }
    staged_.clear();
    direct_.clear();
}

}  // namespace zqhost
