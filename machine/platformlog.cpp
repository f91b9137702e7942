#include "machine/platformlog.h"

#include <cstdarg>

namespace zqm {

PlatformLog::~PlatformLog() {
    close();
}

bool PlatformLog::open(const std::string& path) {
    close();
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
}

void PlatformLog::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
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
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (file_) {
        std::fputs(text, file_);
        std::fputc('\n', file_);
        // A plug-in that aborts must not take the last lines with it.
        std::fflush(file_);
    }
    if (capturing_) captured_.emplace_back(text);
}

}  // namespace zqm
