/*
 * Repeats write(2) from where the last call stopped, since one call may take only part of the
 * data.
 */
#include "host/common/fd.h"

#include <unistd.h>

#include <cerrno>

namespace zqhost {

void writeAll(int fd, const char* data, size_t length) noexcept {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

}  // namespace zqhost
