#include "host/live/gdblog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "host/common/errors.h"
#include "host/common/files.h"
#include "host/common/peertext.h"

namespace zqhost {

// For example `+$OK#9a` gives 1 and 6, and `$ab$OK#9a`, where a packet is begun again, gives 3 and
// 6. Each pass takes at least one byte, so the loop ends, and the lengths add up to the input's
// size.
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
        // A packet whose checksum has not all arrived would otherwise reach past the end.
        if (end == std::string_view::npos || end > bytes.size()) end = bytes.size();
        pieces.push_back(end - at);
        at = end;
    }
    return pieces;
}

GdbLog::GdbLog(const std::string& path, const std::string& peer)
    : path_(path), start_(std::chrono::steady_clock::now()) {
    // A file's folder must be there: it is never made.
    const std::string name = "cannot write the " + peer + " log " + path + ": ";
    if (std::string problem = outputFolderProblem(path); !problem.empty())
        throw HostError(name + problem);
    file_ = std::fopen(path.c_str(), "we");
    if (!file_) throw HostError(name + std::strerror(errno));
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S UTC", &utc);
    note("zqhost's " + std::string(peer == "gdb" ? "gdb packets" : peer + " messages") +
         ", begun " + stamp + "; seconds since, -> sent, <- received");
}

GdbLog::~GdbLog() {
    if (file_) std::fclose(file_);
}

void GdbLog::note(std::string_view text) {
    line("  ", peerText(text, text.size()), true);
}

void GdbLog::write(const char* direction, std::string_view bytes) {
    size_t at = 0;
    for (size_t length : gdbLogPieces(bytes)) {
        line(direction, peerText(bytes.substr(at, length), length), false);
        at += length;
    }
}

void GdbLog::sentMessage(std::string_view bytes) {
    line("->", peerText(bytes, bytes.size()), false);
}

void GdbLog::receivedMessage(std::string_view bytes) {
    line("<-", peerText(bytes, bytes.size()), false);
}

void GdbLog::line(const char* direction, std::string_view text, bool own) {
    if (!file_ || (full_ && !own)) return;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char prefix[64];
    int length = std::snprintf(prefix, sizeof prefix, "%11.6f %s ", seconds, direction);
    if (length < 0) length = 0;
    // What the line adds to the file: its time, direction, text and line break.
    uint64_t bytes = static_cast<uint64_t>(length) + text.size() + 1;
    // The traffic stops short of the limit, so that zqhost's own lines (the error that ends
    // the connection above all) still fit after a flood.
    uint64_t room = own ? kLimitBytes : kLimitBytes - kOwnRoomBytes;
    if (written_ + bytes > room) {
        if (own || full_) return;
        // The end of a flood is lost, but not what led to it, nor what ended it.
        full_ = true;
        char full[128];
        int n = std::snprintf(full, sizeof full,
                              "%11.6f    the log is full (%llu MiB): no more packets are written\n",
                              seconds, static_cast<unsigned long long>(kLimitBytes >> 20));
        if (n > 0) put(full, std::min(static_cast<size_t>(n), sizeof full - 1));
        return;
    }
    std::string out;
    out.reserve(static_cast<size_t>(bytes));
    out.append(prefix, static_cast<size_t>(length));
    out.append(text);
    out.push_back('\n');
    put(out.data(), out.size());
}

void GdbLog::put(const char* bytes, size_t size) {
    written_ += size;
    // Flushed at each line: the log is read after zqhost was killed as much as after it ended.
    size_t n = std::fwrite(bytes, 1, size, file_);
    if ((n != size || std::fflush(file_) != 0) && failure_.empty()) failure_ = std::strerror(errno);
}

}  // namespace zqhost
