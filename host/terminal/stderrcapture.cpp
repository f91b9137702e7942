/*
 * Swaps descriptor 2 for an unlinked temporary file, then on release swaps it back and copies the
 * file's contents there.
 */
#include "host/terminal/stderrcapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "host/common/fd.h"

namespace zqhost {

StderrCapture::StderrCapture() {
    if (!isatty(STDERR_FILENO)) return;
    char path[] = "/tmp/zqhost-stderr-XXXXXX";
    int file = mkstemp(path);
    if (file < 0) return;
    unlink(path);
    file_ = file;
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    dup2(file, STDERR_FILENO);
}

void StderrCapture::release() noexcept {
    if (saved_ < 0) return;
    int saved = saved_;
    // Cleared first, so a repeated or nested call returns at once.
    saved_ = -1;
    dup2(saved, STDERR_FILENO);
    ::close(saved);
    // dup2 shares the file offset, which stands after the last captured write.
    if (lseek(file_, 0, SEEK_SET) == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(file_, buffer, sizeof buffer)) > 0)
            writeAll(STDERR_FILENO, buffer, static_cast<size_t>(n));
    }
    ::close(file_);
    file_ = -1;
}

}  // namespace zqhost
