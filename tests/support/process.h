// Runs a program and collects what it wrote, for tests that drive zqhost from outside.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zqtest {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// `environment` entries are set (an empty optional-like value "\x01" removes the variable:
// see unsetValue); the rest of the environment is inherited.
inline const std::string kUnset = std::string(1, '\x01');

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment = {},
                         const std::string& input = "");

class TempDir;

// A program started in the background with an empty standard input, for a test that signals
// it while it runs. Killed (SIGKILL) when the object goes while it still runs.
class RunningProcess {
  public:
    RunningProcess(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& environment = {});
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Waits up to `limit` for its end: what it wrote and its status, or nullopt while it runs.
    std::optional<ProcessResult> wait(std::chrono::milliseconds limit);
    // What it has written to standard error so far.
    std::string errorSoFar() const;

  private:
    std::unique_ptr<TempDir> dir_;
    pid_t pid_ = -1;
    std::optional<ProcessResult> result_;
};

}  // namespace zqtest
