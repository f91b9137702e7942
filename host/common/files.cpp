#include "host/common/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

}  // namespace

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
        if (at != MAP_FAILED) {
            int file = fd.release();
            std::shared_ptr<const uint8_t> bytes(static_cast<const uint8_t*>(at),
                                                 [size, file](const uint8_t* p) {
                                                     ::munmap(const_cast<uint8_t*>(p), size);
                                                     ::close(file);
                                                 });
            return FilePages{std::move(bytes), size, file};
        }
    }
    // No size to map by: read it, into zeroed whole pages.
    auto data = readRegularFile(path, limit, reason, tooLong);
    if (!data) return std::nullopt;
    if (data->empty()) return FilePages{};
    constexpr size_t kPage = 4096;
    size_t room = (data->size() + kPage - 1) / kPage * kPage;
    auto* storage = static_cast<uint8_t*>(std::aligned_alloc(kPage, room));
    if (!storage) throw std::bad_alloc();
    std::memset(storage, 0, room);
    std::memcpy(storage, data->data(), data->size());
    std::shared_ptr<const uint8_t> bytes(
        storage, [](const uint8_t* p) { std::free(const_cast<uint8_t*>(p)); });
    return FilePages{std::move(bytes), data->size()};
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
    int file = fd.release();
    std::shared_ptr<const uint8_t> bytes(static_cast<const uint8_t*>(at),
                                         [size, file](const uint8_t* p) {
                                             ::munmap(const_cast<uint8_t*>(p), size);
                                             ::close(file);
                                         });
    return FilePages{std::move(bytes), size, file};
}

}  // namespace zqhost
