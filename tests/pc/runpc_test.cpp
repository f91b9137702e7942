// tools/run-pc.sh, what `make run-pc` runs: the test guest booted in qemu-system-i386 and
// zqhost opened on its stub. Its zqhost is a wrapper that notes the arguments and runs the real
// one, so that the test learns the stub's port and the guest's RAM file. Whatever zqhost does,
// the script ends with its exit status, nothing of QEMU's reaches the script's output, QEMU
// and the RAM file are gone afterwards, and zqhost gets the further arguments, given to the
// script or as `make run-pc ARGS=...`.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cases.h"
#include "tests/support/process.h"
#include "tests/support/qemu_guest.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

bool listening(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

struct RunPcRow {
    const char* name;
    std::vector<std::string> arguments;  // zqhost's, after --gdb; "SCRIPT" is an empty script
    int status;
    const char* err;    // part of the script's standard error (zqhost's); nullptr: none at all
    bool make = false;  // through `make run-pc ARGS=...` (its build step left out)
};

class RunPc : public ::testing::TestWithParam<RunPcRow> {
  protected:
    void SetUp() override {
        if (!zqtest::QemuGuest::available()) GTEST_SKIP() << zqtest::QemuGuest::why();
        fs::create_directories(build() / "bin");
        fs::create_directories(build() / "tests/pc");
        fs::copy_file(ZQ_PC_GUEST, build() / "tests/pc/guest.bin");
        fs::copy_file(ZQ_PC_GUEST_SYMBOLS, build() / "tests/pc/guest.nm");
        std::string wrapper = "#!/bin/sh\necho \"$@\" >" + dir.file("arguments") + "\nexec " +
                              ZQ_HOST_BINARY + " \"$@\"\n";
        dir.write("build/bin/zqhost", wrapper);
        fs::permissions(build() / "bin/zqhost", fs::perms::owner_all);
    }
    fs::path build() const { return dir.path() / "build"; }

    zqtest::TempDir dir;
};

TEST_P(RunPc, EndsWithZqhostsStatusAndQemusMessagesInTheLog) {
    const auto& row = GetParam();
    std::vector<std::string> given;
    for (const auto& a : row.arguments) given.push_back(a == "SCRIPT" ? dir.write("s.zq", "") : a);
    std::vector<std::string> argv{ZQ_SOURCE_DIR "/tools/run-pc.sh", build().string()};
    argv.insert(argv.end(), given.begin(), given.end());
    if (row.make) {
        // The tree is configured and built already: neither step runs again.
        std::string words;
        for (const auto& a : given) words += (words.empty() ? "" : " ") + a;
        argv = {"/usr/bin/env", "make",
                "-s",           "--no-print-directory",
                "-C",           ZQ_SOURCE_DIR,
                "-o",           "configure",
                "run-pc",       "BUILD_DIR=" + build().string(),
                "CMAKE=true",   "ARGS=" + words};
    }
    auto r = zqtest::runProcess(argv, {{"ZQUSER", zqtest::kUnset},
                                       {"ZQUSEROPT", zqtest::kUnset},
                                       {"ZQUSERLOG", zqtest::kUnset},
                                       {"MAKEFLAGS", zqtest::kUnset},
                                       {"MFLAGS", zqtest::kUnset},
                                       {"MAKELEVEL", zqtest::kUnset}});
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_EQ(r.out, "");
    if (row.err)
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    else
        EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.err.find("qemu"), std::string::npos) << r.err;

    std::string arguments = zqtest::readFile(dir.file("arguments"));
    ASSERT_EQ(arguments.rfind("--gdb 127.0.0.1:", 0), 0u) << arguments;
    int port = std::stoi(arguments.substr(16));
    EXPECT_FALSE(listening(port)) << "QEMU still listens on " << port;
    // zqhost read the guest's RAM from a file of its own, under /dev/shm where there is one.
    std::string ramOption = " --gdb-ram ";
    size_t at = arguments.find(ramOption);
    ASSERT_NE(at, std::string::npos) << arguments;
    std::string ram = arguments.substr(at + ramOption.size());
    ram = ram.substr(0, ram.find_first_of(" \n"));
    std::string folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : build().string() + "/";
    EXPECT_EQ(ram.rfind(folder + "zqhost-run-pc-", 0), 0u) << ram;
    // The guest's symbols, then the further arguments, each a word of its own.
    std::string rest = arguments.substr(at + ramOption.size() + ram.size());
    std::string expected = " --symbols " + (build() / "tests/pc/guest.nm").string();
    for (const auto& a : given) expected += " " + a;
    EXPECT_EQ(rest, expected + "\n");
    EXPECT_FALSE(fs::exists(ram)) << ram << " is left behind";
    std::string log = zqtest::readFile((build() / "run-pc-qemu.log").string());
    EXPECT_NE(log.find("qemu-system-i386: terminating on signal 15"), std::string::npos) << log;
}

const RunPcRow kRunPcRows[] = {
    {"ScriptDone", {"--script", "SCRIPT"}, 0, nullptr},
    {"UsageError", {"--no-such-option"}, 2, "--no-such-option"},
    {"ScriptMissing", {"--script", "/nonexistent/s.zq"}, 2, "/nonexistent/s.zq"},
    {"MakeRunPcPassesArgs", {"--build", "16", "--script", "SCRIPT"}, 0, nullptr, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, RunPc, ::testing::ValuesIn(kRunPcRows), zqtest::RowName{});

}  // namespace

// tools/run-pc-gdb.sh (`make run-pc-gdb`): the same guest with gdb on its stub in a tmux pane
// below zqhost on QMP and the RAM file, here in a session nobody attaches to. zqhost sees gdb's
// attach as the first stop; the script ends with zqhost's status, QEMU and the files gone.
class RunPcGdb : public RunPc {};

TEST_P(RunPcGdb, ZqhostBesideGdbEndsTheSessionWithItsStatus) {
    if (::access("/usr/bin/gdb", X_OK) != 0) GTEST_SKIP() << "gdb is not installed";
    const auto& row = GetParam();
    std::vector<std::string> argv{ZQ_SOURCE_DIR "/tools/run-pc-gdb.sh", build().string()};
    argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
    auto r = zqtest::runProcess(argv, {{"RUN_PC_GDB_DETACHED", "1"}, {"TMUX", zqtest::kUnset}});
    EXPECT_EQ(r.status, row.status) << r.err;
    std::string arguments = zqtest::readFile(dir.file("arguments"));
    ASSERT_EQ(arguments.rfind("--qmp ", 0), 0u) << arguments;
    std::string qmp = arguments.substr(6, arguments.find(' ', 6) - 6);
    size_t at = arguments.find(" --ram ");
    ASSERT_NE(at, std::string::npos) << arguments;
    std::string ram = arguments.substr(at + 7, arguments.find(' ', at + 7) - at - 7);
    EXPECT_FALSE(fs::exists(ram)) << ram << " is left behind";
    EXPECT_FALSE(fs::exists(qmp)) << qmp << " is left behind";
    std::string log = zqtest::readFile((build() / "run-pc-qemu.log").string());
    EXPECT_NE(log.find("qemu-system-i386: terminating on signal 15"), std::string::npos) << log;
}

const RunPcRow kRunPcGdbRows[] = {
    {"GdbsAttachIsTheFirstStop",
     {"-c", "wait-stop 20", "-c", "expect \"Stopped: EP_KEYINTR\"", "-c",
      "expect \"(QEMU: paused)\""},
     0,
     nullptr},
    {"FailedExpect", {"-c", "wait-stop 20", "-c", "expect \"nothing of the kind\""}, 4, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, RunPcGdb, ::testing::ValuesIn(kRunPcGdbRows), zqtest::RowName{});
