// The machine log: one line per platform call the plug-in makes (an interrupt, a descriptor
// instruction, a process-memory read, a kernel import), with what went in and what came
// back. It goes to a file for `zqhost --machine-log`, and into memory for tests.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace zqm {

// The log's file cannot be written; the text names it.
class LogError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class PlatformLog {
  public:
    PlatformLog() = default;
    PlatformLog(const PlatformLog&) = delete;
    PlatformLog& operator=(const PlatformLog&) = delete;
    ~PlatformLog();

    // A log already open is closed first. Throws LogError ("cannot write the machine log
    // PATH") when the file cannot be written.
    void open(const std::string& path);
    void close();

    // The reason the first failed write to the file failed (its error text), or an empty
    // text while every line reached it. Closing the log keeps it.
    const std::string& writeFailure() const { return failure_; }
    // The file last opened.
    const std::string& path() const { return path_; }

    // Keeps every following line in memory (the previous capture is dropped).
    void startCapture();
    void stopCapture();
    const std::vector<std::string>& captured() const { return captured_; }

    // Callers test this before they format a line, so that a machine without a log pays
    // nothing for it.
    bool active() const { return file_ != nullptr || capturing_; }
    [[gnu::format(printf, 2, 3)]] void line(const char* format, ...);

  private:
    void noteFailure();

    std::FILE* file_ = nullptr;
    std::string failure_;
    std::string path_;
    bool capturing_ = false;
    std::vector<std::string> captured_;
};

}  // namespace zqm
