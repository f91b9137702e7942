#include "host/live/gdblog.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "host/common/errors.h"
#include "host/common/files.h"
#include "host/common/peertext.h"

namespace zqhost {

std::vector<size_t> gdbLogPieces(std::string_view bytes) {
    std::vector<size_t> pieces;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('$', at + 1);
        if (bytes[at] == '$') {
            size_t hash = bytes.find('#', at + 1);
            if (hash != std::string_view::npos && (end == std::string_view::npos || hash < end))
                end = hash + 3;
        } else {
            // Acknowledgements apart from stray bytes: a run of either up to the next `$`.
            auto isAck = [](char c) { return c == '+' || c == '-'; };
            bool acks = isAck(bytes[at]);
            end = at;
            while (end < bytes.size() && bytes[end] != '$' && isAck(bytes[end]) == acks) ++end;
        }
        if (end == std::string_view::npos || end > bytes.size()) end = bytes.size();
        pieces.push_back(end - at);
        at = end;
    }
    return pieces;
}

GdbLog::GdbLog(const std::string& path) : path_(path), start_(std::chrono::steady_clock::now()) {
    // A file's folder must be there: it is never made.
    if (std::string problem = outputFolderProblem(path); !problem.empty())
        throw HostError("cannot write the gdb log " + path + ": " + problem);
    file_ = std::fopen(path.c_str(), "we");
    if (!file_) throw HostError("cannot write the gdb log " + path + ": " + std::strerror(errno));
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S UTC", &utc);
    note(std::string("zqhost's gdb packets, begun ") + stamp +
         "; seconds since, -> sent, <- received");
}

GdbLog::~GdbLog() {
    if (file_) std::fclose(file_);
}

void GdbLog::note(std::string_view text) {
    line("  ", peerText(text, text.size()));
}

void GdbLog::write(const char* direction, std::string_view bytes) {
    size_t at = 0;
    for (size_t length : gdbLogPieces(bytes)) {
        line(direction, peerText(bytes.substr(at, length), length));
        at += length;
    }
}

void GdbLog::line(const char* direction, std::string_view text) {
    if (!file_ || full_) return;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (written_ + text.size() > kLimitBytes) {
        // The end of a flood is lost, but not what led to it.
        full_ = true;
        std::fprintf(file_, "%11.6f    the log is full (%llu MiB): nothing more is written\n",
                     seconds, static_cast<unsigned long long>(kLimitBytes >> 20));
        std::fflush(file_);
        return;
    }
    written_ += text.size();
    // Flushed at each line: the log is read after zqhost was killed as much as after it ended.
    int n = std::fprintf(file_, "%11.6f %s %.*s\n", seconds, direction,
                         static_cast<int>(text.size()), text.data());
    if ((n < 0 || std::fflush(file_) != 0) && failure_.empty()) failure_ = std::strerror(errno);
}

}  // namespace zqhost
