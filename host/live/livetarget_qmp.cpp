// LiveTarget beside gdb: the guest followed through QEMU's QMP monitor. zqhost sends it only
// `qmp_capabilities`, `query-status`, `human-monitor-command` with `info registers` or
// `xp /Nxw ADDR` (reads), and `stop` or `cont` when the user asks (F7) or to give back a stop
// of zqhost's own at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "host/common/hex.h"
#include "host/live/livetarget.h"

namespace zqhost {
namespace {

constexpr uint32_t kPage = zqm::kPageSize;
// The most an `xp` asks for at once: its text answer is about 2.75 bytes a byte.
constexpr uint32_t kMonitorReadBytes = 16 * kPage;

// The words of an `xp /Nxw` answer ("0000000000100000: 0x00000001 0x00000002 ...\r\n") as
// bytes, little-endian; false unless exactly `count` words came.
bool readWords(const std::string& text, uint32_t count, std::vector<uint8_t>& bytes) {
    bytes.clear();
    bytes.reserve(size_t{count} * 4);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return false;
        line.remove_prefix(colon + 1);
        for (;;) {
            size_t start = line.find("0x");
            if (start == std::string_view::npos) break;
            line.remove_prefix(start + 2);
            uint32_t word = 0;
            auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), word, 16);
            if (ec != std::errc()) return false;
            line.remove_prefix(static_cast<size_t>(ptr - line.data()));
            for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(word >> (8 * k)));
        }
    }
    return bytes.size() == size_t{count} * 4;
}

}  // namespace

// A folder only this user can enter, for pmemsave's file: made at the first read, removed
// with the target. The file QEMU writes there is read and removed at once.
struct LiveTarget::SaveFolder {
    std::string path;
    SaveFolder() {
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/zqhost-pmem-XXXXXX";
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~SaveFolder() {
        if (path.empty()) return;
        ::unlink(file().c_str());
        ::rmdir(path.c_str());
    }
    std::string file() const { return path + "/memory"; }
    // The file's `size` bytes into `out`, the file removed; false when it is not that.
    bool take(uint8_t* out, uint32_t size) const {
        int fd = ::open(file().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        ::unlink(file().c_str());
        if (fd < 0) return false;
        struct stat st {};
        bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == off_t{size};
        for (uint32_t done = 0; ok && done < size;) {
            ssize_t n = ::read(fd, out + done, size - done);
            if (n <= 0)
                ok = false;
            else
                done += static_cast<uint32_t>(n);
        }
        ::close(fd);
        return ok;
    }
};

std::optional<bool> LiveTarget::savedReadPhysical(uint64_t physical, uint8_t* out, uint32_t size) {
    if (!saveTried_) {
        saveTried_ = true;
        auto folder = std::make_shared<SaveFolder>();
        if (!folder->path.empty()) saveFolder_ = folder;
    }
    if (!saveFolder_) return std::nullopt;
    std::string error;
    auto answer = qmp_->tryExecute(
        "pmemsave", {{"val", physical}, {"size", size}, {"filename", saveFolder_->file()}}, error);
    if (answer && saveFolder_->take(out, size)) return true;
    // QEMU on another machine (no file here), or one that cannot write here: `xp` from now on.
    // The RAM it cannot read is said by `xp` as well.
    ::unlink(saveFolder_->file().c_str());
    saveFolder_.reset();
    return std::nullopt;
}

std::unique_ptr<LiveTarget> LiveTarget::attachQmp(const std::string& address, Milliseconds timeout,
                                                  GdbLog* log, std::unique_ptr<SharedRam> ram) {
    QmpClient monitor = [&] {
        try {
            return QmpClient::connect(address, timeout, log);
        } catch (const GdbError& e) {
            if (log) log->note(e.what());
            throw;
        }
    }();
    return std::make_unique<LiveTarget>(std::move(monitor), std::move(ram));
}

LiveTarget::LiveTarget(QmpClient monitor, std::unique_ptr<SharedRam> ram)
    : connection_(-1),
      pages_([this](uint32_t firstPage, uint32_t count, LivePageCache::Pages& pages) {
          fetchPages(firstPage, count, pages);
      }),
      ram_(std::move(ram)),
      qmp_(std::make_unique<QmpClient>(std::move(monitor))) {
    // The monitor reads physical memory (`xp`): the page tables are walked over it, or over
    // the RAM file.
    physicalMode_ = true;
    walk_.emplace(PagingMode{}, [this](uint64_t physical, void* out, uint32_t size) {
        if (ram_) {
            if (ram_->read(physical, out, size)) return true;
            tableOutsideRam_ = true;
            return false;
        }
        return monitorReadPhysical(physical, static_cast<uint8_t*>(out), size);
    });
    try {
        readStatus();
        readState();
        if (ram_) checkRamFile();
        started_ = true;
    } catch (const GdbError& e) {
        qmp_->note(e.what());
        qmp_->close();
        throw;
    }
}

std::string LiveTarget::registersText() {
    if (qmp_) return qmp_->human("info registers", kInfoRegistersLimit);
    return connection_.monitor("info registers", kInfoRegistersLimit);
}

void LiveTarget::failLink(const std::string& what) {
    if (qmp_) qmp_->fail(what);
    connection_.fail(what);
}

void LiveTarget::note(const std::string& text) {
    if (qmp_)
        qmp_->note(text);
    else
        connection_.note(text);
}

void LiveTarget::readStatus() {
    nlohmann::json answer = qmp_->execute("query-status");
    auto status = answer.is_object() ? answer.find("status") : answer.end();
    if (status == answer.end() || !status->is_string())
        qmp_->fail("the QMP monitor's query-status answer has no status");
    statusText_ = status->get<std::string>();
    if (statusText_.size() > 40) statusText_.resize(40);
    status_ = statusText_ == "running"  ? GuestStatus::Running
              : statusText_ == "debug"  ? GuestStatus::Debug
              : statusText_ == "paused" ? GuestStatus::Paused
                                        : GuestStatus::Other;
    if (status_ != GuestStatus::Paused) ownStop_ = false;
}

bool LiveTarget::readFollowedStop() {
    // A RESUME already come: this stop is over, and nothing is asked for it.
    if (qmp_->resumeKept()) return false;
    readStatus();
    if (status_ == GuestStatus::Running || qmp_->resumeKept()) return false;
    GuestState before = state_;
    readState();
    if (qmp_->resumeKept()) {
        // The guest ran on while its registers were read: what came is not one stop's.
        state_ = before;
        dropPages();
        if (installed_) install(*installed_);
        return false;
    }
    return true;
}

void LiveTarget::pauseGuest() {
    qmp_->execute("stop");
    ownStop_ = true;
}

void LiveTarget::continueGuest() {
    qmp_->execute("cont");
    ownStop_ = false;
}

void LiveTarget::detachMonitor() {
    if (!qmp_->open()) return;
    std::string failure;
    if (ownStop_) {
        // The guest stands by zqhost's own `stop`: it runs on as gdb left it.
        try {
            Milliseconds left = ending::timeLeft(ending::cleanupDeadline());
            qmp_->setTimeout(std::min(qmp_->timeout(), std::max(left, Milliseconds(1))));
            qmp_->pollEvents();
            readStatus();
            if (status_ == GuestStatus::Paused) qmp_->execute("cont");
            ownStop_ = false;
        } catch (const GdbError& e) {
            failure = e.what();
        }
    }
    qmp_->close();
    if (!failure.empty()) throw GdbError(failure);
}

bool LiveTarget::monitorReadPhysical(uint64_t physical, uint8_t* out, uint32_t size) {
    if (size == 0) return true;
    // pmemsave is several times faster than xp's text for a page and more (measured in
    // bench/live_bench.cpp): taken where it works.
    if (auto saved = savedReadPhysical(physical, out, size)) return *saved;
    std::vector<uint8_t> words;
    for (uint32_t done = 0; done < size;) {
        uint64_t at = physical + done;
        uint64_t first = at / 4 * 4;
        uint32_t length = std::min(size - done, kMonitorReadBytes);
        uint64_t last = (at + length + 3) / 4 * 4;
        auto count = static_cast<uint32_t>((last - first) / 4);
        std::string text = qmp_->human("xp /" + std::to_string(count) + "xw 0x" +
                                       hexDigits(first, 1, HexCase::Lower));
        if (!readWords(text, count, words)) return false;
        std::memcpy(out + done, words.data() + (at - first), length);
        done += length;
    }
    return true;
}

bool LiveTarget::monitorReadLinear(uint32_t linear, uint8_t* out, uint32_t size) {
    for (uint32_t done = 0; done < size;) {
        uint32_t at = linear + done;
        uint32_t length = std::min(size - done, kPage - at % kPage);
        std::optional<uint64_t> physical = walk_->translate(at);
        if (!physical || !monitorReadPhysical(*physical, out + done, length)) return false;
        done += length;
    }
    return true;
}

}  // namespace zqhost
