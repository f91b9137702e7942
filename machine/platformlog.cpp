/*
 * Writes formatted lines to a file, to a capture in memory, or to both. A failed write does not
 * reach the caller of line(); it is kept in failure_ until the next open().
 */
#include "machine/platformlog.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace zqm {

PlatformLog::~PlatformLog() {
    close();
}

void PlatformLog::open(const std::string& path) {
    // Closing can itself note a failure, which the next step clears.
    close();
    failure_.clear();
    path_ = path;
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) throw LogError("cannot write the machine log " + path);
}

void PlatformLog::close() {
    if (file_ && std::fclose(file_) != 0) noteFailure();
    file_ = nullptr;
}

void PlatformLog::noteFailure() {
    // Keeps the first failure only.
    if (failure_.empty()) failure_ = errno != 0 ? std::strerror(errno) : "write error";
}

void PlatformLog::startCapture() {
    captured_.clear();
    capturing_ = true;
}

void PlatformLog::stopCapture() {
    capturing_ = false;
}

void PlatformLog::line(const char* format, ...) {
    if (!active()) return;
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 511 characters, in the file and the capture alike.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (file_) {
        // Keeps noteFailure() from reporting an error left by an earlier, unrelated call.
        errno = 0;
        // A plug-in that aborts must not take the last lines with it: flushed at once.
        if (std::fputs(text, file_) < 0 || std::fputc('\n', file_) == EOF ||
            std::fflush(file_) != 0)
            noteFailure();
    }
    if (capturing_) captured_.emplace_back(text);
}

}  // namespace zqm
