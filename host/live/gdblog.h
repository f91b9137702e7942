// The packet log (--gdb-log): every byte sent to the gdb stub and every byte read from it, a
// line for each packet, run of acknowledgements or stray bytes, and break byte, with the time
// since the log began; so that when a stub misbehaves what was said can be shown. The stub's
// bytes are written escaped as any peer's are (printable ASCII as itself, every other byte as
// \xHH), none left out; a line of the stub's that ends inside a packet is where a read ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zqhost {

class GdbLog {
  public:
    // The most bytes the file holds, every line's time, direction and line break counted: a
    // stub that floods zqhost until its deadline cannot fill a disk.
    static constexpr uint64_t kLimitBytes = uint64_t{64} << 20;
    // Of those, the last bytes are kept for zqhost's own lines (note()): the packets stop
    // short of them, with one line that says so, and the error that ends the connection is
    // still written after a flood.
    static constexpr uint64_t kOwnRoomBytes = uint64_t{64} << 10;

    // Creates (or empties) the file. Throws HostError.
    // `peer` names the log in its first line and errors: "gdb", "QMP".
    explicit GdbLog(const std::string& path, const std::string& peer = "gdb");
    ~GdbLog();
    GdbLog(const GdbLog&) = delete;
    GdbLog& operator=(const GdbLog&) = delete;

    void sent(std::string_view bytes) { write("->", bytes); }
    void received(std::string_view bytes) { write("<-", bytes); }
    // A message of a line-based peer's (QMP's JSON), a line of its own, escaped but unsplit.
    void sentMessage(std::string_view bytes);
    void receivedMessage(std::string_view bytes);
    // A line of zqhost's own: the connection made, the error that ended it.
    void note(std::string_view text);

    const std::string& path() const { return path_; }
    // Why a write failed, the first time one did; empty while none has.
    const std::string& failure() const { return failure_; }

  private:
    void write(const char* direction, std::string_view bytes);
    // `own`: zqhost's note, written into the room kept for them.
    void line(const char* direction, std::string_view text, bool own);
    void put(const char* bytes, size_t size);

    std::string path_;
    std::FILE* file_ = nullptr;
    std::chrono::steady_clock::time_point start_;
    uint64_t written_ = 0;  // bytes in the file
    bool full_ = false;
    std::string failure_;
};

// Where the log's lines break `bytes`: after each packet's checksum, before each `$`, and
// between acknowledgements (`+`, `-`) and other bytes, so that a packet stands on a line of
// its own and the acknowledgements and the stray bytes around it on theirs. The lengths of
// the pieces, in order.
std::vector<size_t> gdbLogPieces(std::string_view bytes);

}  // namespace zqhost
