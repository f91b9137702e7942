#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/temp_dir.h"

namespace zqtest {

namespace {

// In the child: the environment, the three standard files, the program. Never returns.
[[noreturn]] void becomeProgram(const std::vector<std::string>& argv,
                                const std::map<std::string, std::string>& environment,
                                const std::string& in, const std::string& out,
                                const std::string& err) {
    for (const auto& [name, value] : environment) {
        if (value == kUnset) {
            unsetenv(name.c_str());
        } else {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    // The signals a test sends take their course in the program whatever the test runner
    // ignores (nohup, a shell's background job).
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
    int fdIn = open(in.c_str(), O_RDONLY);
    int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fdIn, 0);
    dup2(fdOut, 1);
    dup2(fdErr, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

int statusOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment,
                         const std::string& input) {
    TempDir dir;
    std::string in = dir.write("stdin", input);
    std::string out = dir.file("stdout");
    std::string err = dir.file("stderr");
    pid_t pid = fork();
    if (pid == 0) becomeProgram(argv, environment, in, out, err);
    int status = 0;
    waitpid(pid, &status, 0);
    ProcessResult result;
    result.status = statusOf(status);
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
}

RunningProcess::RunningProcess(const std::vector<std::string>& argv,
                               const std::map<std::string, std::string>& environment)
    : dir_(std::make_unique<TempDir>()) {
    std::string in = dir_->write("stdin", "");
    pid_ = fork();
    if (pid_ == 0) becomeProgram(argv, environment, in, dir_->file("stdout"), dir_->file("stderr"));
}

RunningProcess::~RunningProcess() {
    if (pid_ > 0 && !result_) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::optional<ProcessResult> RunningProcess::wait(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!result_) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            result_.emplace();
            result_->status = statusOf(status);
            result_->out = readFile(dir_->file("stdout"));
            result_->err = readFile(dir_->file("stderr"));
            break;
        }
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return result_;
}

std::string RunningProcess::errorSoFar() const {
    return readFile(dir_->file("stderr"));
}

}  // namespace zqtest
