// zqhost as a program: its command line, and the inputs it refuses before it runs a plug-in,
// with status 2 and the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cases.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

struct UsageRow {
    const char* name;
    std::vector<std::string> args;
    const char* error;  // the first line of standard error
};

class UsageErrors : public ::testing::TestWithParam<UsageRow> {};

TEST_P(UsageErrors, ExitWithTwo) {
    std::vector<std::string> args = GetParam().args;
    args.insert(args.begin(), ZQ_HOST_BINARY);
    auto r = zqtest::runProcess(args);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_FALSE(r.err.empty());
    // Every command-line error is zqhost's, and says where to read more.
    EXPECT_EQ(r.err, std::string(GetParam().error) + "\nRun zqhost --help for the options.\n");
    EXPECT_EQ(r.out, "");
}

const UsageRow kUsageErrors[] = {
    {"UnknownBuild", {"--build", "8"}, "zqhost: --build: 8 not in {32,16}"},
    {"UnknownOption", {"--bogus"}, "zqhost: unknown option --bogus"},
    // gdb's habits get this program's way of saying the same.
    {"GdbsEx",
     {"-ex", "print regs"},
     "zqhost: unknown option -ex (gdb's -ex is -c here: -c 'COMMAND')"},
    {"GdbsBatch",
     {"-batch", "-c", "print regs"},
     "zqhost: unknown option -batch (gdb's -batch: a script or -c runs headless and ends)"},
    {"BuildTogetherWithPlugin",
     {"--build", "16", "--plugin", ZQ_PLUGIN16},
     "zqhost: --plugin excludes --build"},
    {"CommandsTogetherWithAScript",
     {"--script", "-", "-c", "print regs"},
     "zqhost: --script excludes -c"},
    {"CommandWithoutText", {"-c"}, "zqhost: -c needs its COMMAND"},
    {"TargetWithoutFile", {"--target"}, "zqhost: --target needs its FILE"},
    {"GdbWithoutAddress", {"--gdb"}, "zqhost: --gdb needs its HOST:PORT"},
    {"AWordThatIsNoOption",
     {"report.toml"},
     "zqhost: 'report.toml' is no option: zqhost takes "
     "options only"},
    {"TargetTogetherWithGdb",
     {"--target", "t.toml", "--gdb", ":1234"},
     "zqhost: --target excludes --gdb"},
    {"RamFileWithoutGdb", {"--gdb-ram", "/dev/shm/ram"}, "zqhost: --ram requires --gdb or --qmp"},
    {"RamFileWithoutName", {"--gdb", ":1", "--gdb-ram"}, "zqhost: --ram needs its FILE"},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, UsageErrors, ::testing::ValuesIn(kUsageErrors),
                         zqtest::RowName{});

// --help is the manual's synopsis and each option, within 80 columns.
TEST(Zqhost, HelpFitsEightyColumnsAndShowsTheSynopsisAndEveryOption) {
    auto r = zqtest::runProcess({ZQ_HOST_BINARY, "--help"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_NE(r.out.find("Usage: zqhost [--plugin PATH | --build 32|16] [--target FILE | --gdb "
                         "HOST:PORT]\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("       zqhost --help | --version\n"), std::string::npos) << r.out;
    for (const char* option :
         {"  --plugin PATH ", "  --build 32|16 ", "  --target FILE ", "  --gdb HOST:PORT ",
          "  --script FILE|- ", "  -c COMMAND ... ", "  --snapshots DIR ", "  --machine-log FILE ",
          "  --info ", "  -h,--help ", "  --version ", "  --ram,--gdb-ram FILE ",
          "  --qmp PATH|HOST:PORT ", "  --qmp-log FILE "})
        EXPECT_NE(r.out.find(option), std::string::npos) << option << "\n" << r.out;
    // A description too long for its line goes on under its column.
    EXPECT_NE(r.out.find("gdb stub at\n                        HOST:PORT"), std::string::npos)
        << r.out;
}

TEST(Zqhost, CommandLineCommandsAreScriptLinesOfTheirOwn) {
    auto r = zqtest::runProcess({ZQ_HOST_BINARY, "-c", "print regs", "-c", "print ivt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "-c:2: usage: print ldt|gdt|regs|idt|tss|pages|sym\n");
    EXPECT_EQ(r.out, "");
}

TEST(Zqhost, AGdbAddressWithoutAHostIsTheLocalHost) {
    // Nothing listens on port 1 of the local host.
    auto r = zqtest::runProcess({ZQ_HOST_BINARY, "--gdb", ":1", "-c", "print ldt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the gdb stub at localhost:1"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// A --gdb-ram file zqhost cannot use ends it before it says a word to the stub (nothing
// listens at :1, and the error is the file's, not the connection's): status 2 and one line,
// the file and why.
struct RamFileRow {
    const char* name;
    // Makes the file in `dir`, returns its name.
    std::function<std::string(const zqtest::TempDir& dir)> make;
    const char* reason;
};

const RamFileRow kRamFiles[] = {
    {"Missing", [](const zqtest::TempDir& d) { return d.file("none"); },
     "No such file or directory"},
    {"AFolder", [](const zqtest::TempDir& d) { return d.path().string(); },
     "it is a folder, not a file"},
    {"APipe",
     [](const zqtest::TempDir& d) {
         std::string path = d.file("fifo");
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return path;
     },
     "it is a pipe, not a file"},
    {"ADevice", [](const zqtest::TempDir&) { return std::string("/dev/zero"); },
     "it is a device, not a file"},
    {"Empty", [](const zqtest::TempDir& d) { return d.write("empty", ""); }, "it is empty"},
    {"LessThanAPage",
     [](const zqtest::TempDir& d) { return d.write("short", std::string(4095, 'x')); },
     "it holds less than a page"},
    {"PastTheLowSplit",
     [](const zqtest::TempDir& d) {
         // Sparse: the size is all that counts.
         std::string path = d.write("big", "");
         std::filesystem::resize_file(path, 0xB0000000);
         return path;
     },
     "it holds 2952790016 bytes, and RAM files of 2.75 GiB (0xB0000000 bytes) or more are not "
     "read: the emulator places RAM past its below-4 GiB split elsewhere"},
};

class RamFileErrors : public ::testing::TestWithParam<RamFileRow> {};

TEST_P(RamFileErrors, EndZqhostWithTheFileAndWhy) {
    zqtest::TempDir dir;
    std::string path = GetParam().make(dir);
    auto r =
        zqtest::runProcess({ZQ_HOST_BINARY, "--gdb", ":1", "--gdb-ram", path, "-c", "print ldt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              path + ": cannot use it as the guest's RAM (--gdb-ram): " + GetParam().reason + "\n");
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Files, RamFileErrors, ::testing::ValuesIn(kRamFiles), zqtest::RowName{});

// A file that cannot be read. Permissions do not stop root, so as root zqhost runs as nobody
// (setpriv, of util-linux, which every Debian system has).
TEST(Zqhost, AnUnreadableRamFileEndsZqhostWithTheFileAndWhy) {
    zqtest::TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all |
                                                 std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_exec);
    std::string path = dir.write("locked", std::string(0x1000, 'x'));
    std::filesystem::permissions(path, std::filesystem::perms::none);
    std::vector<std::string> argv{ZQ_HOST_BINARY, "--gdb", ":1",       "--gdb-ram",
                                  path,           "-c",    "print ldt"};
    if (::geteuid() == 0)
        argv.insert(argv.begin(),
                    {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    auto r = zqtest::runProcess(argv);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, path + ": cannot use it as the guest's RAM (--gdb-ram): Permission denied\n");
}

// A file zqhost can use is mapped, and then the stub is asked for: its error is the stub's.
TEST(Zqhost, AUsableRamFileGoesOnToTheStub) {
    zqtest::TempDir dir;
    std::string path = dir.write("ram", std::string(0x10000, '\0'));
    auto r =
        zqtest::runProcess({ZQ_HOST_BINARY, "--gdb", ":1", "--gdb-ram", path, "-c", "print ldt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the gdb stub at localhost:1"), std::string::npos) << r.err;
}

// What each build does the same.
class ZqhostBuilds : public ::testing::TestWithParam<int> {
  protected:
    std::string build() const { return std::to_string(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Builds, ZqhostBuilds, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

TEST_P(ZqhostBuilds, AnInvalidTargetEndsWithStatus2AndFileAndLine) {
    zqtest::TempDir dir;
    std::string target = dir.write("bad.toml", "[[memory]]\naddress = 0x1000\nfile = \"nope\"\n");
    std::string script = dir.write("s.txt", "key F8\n");
    auto r = zqtest::runProcess(
        {ZQ_HOST_BINARY, "--build", build(), "--target", target, "--script", script});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, target + ":3: cannot read the file 'nope': No such file or directory\n");
}

// A machine log that fills up is said at the end, and the status is not 0.
TEST_P(ZqhostBuilds, AMachineLogWriteThatFailsIsReported) {
    zqtest::TempDir dir;
    std::string script = dir.write("s.zq", "key Ctrl-Enter Esc\n");
    auto r = zqtest::runProcess(
        {ZQ_HOST_BINARY, "--build", build(), "--script", script, "--machine-log", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zqhost: cannot write the machine log /dev/full: No space left on device\n");
}

// The plug-in's own trace log stays silent about its writes, as it always has.
TEST(Zqhost, ATraceLogWriteThatFailsIsNotReported) {
    zqtest::TempDir dir;
    std::string script = dir.write("s.zq", "key Ctrl-Enter Esc\n");
    auto r = zqtest::runProcess({ZQ_HOST_BINARY, "--script", script},
                                {{"ZQUSERLOG", "/dev/full"}, {"ZQUSEROPT", "-m"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(Zqhost, MachineLogThatCannotBeWrittenIsAUsageError) {
    zqtest::TempDir dir;
    std::string script = dir.write("s.txt", "key F8\n");
    auto r = zqtest::runProcess(
        {ZQ_HOST_BINARY, "--script", script, "--machine-log", dir.file("no/such/dir/log")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zqhost: cannot write the machine log " + dir.file("no/such/dir/log") +
                         ": the folder " + dir.file("no/such/dir") + " does not exist\n");
    // A file's folder is never made.
    EXPECT_FALSE(std::filesystem::exists(dir.file("no")));
    auto ok =
        zqtest::runProcess({ZQ_HOST_BINARY, "--script", script, "--machine-log", dir.file("log")});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("log")));
}

// Without --script zqhost needs the terminal; in a session of its own (setsid) it has none, and
// says so before it touches anything.
TEST(Zqhost, WithoutATerminalOrAScriptItEndsWithStatus2) {
    auto r = zqtest::runProcess({"/usr/bin/setsid", "--wait", ZQ_HOST_BINARY, "--build", "32"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zqhost: no terminal to run in (without one, run a script with --script)\n");
    EXPECT_EQ(r.out, "");
}

// Target and script names that are not regular files end at once with status 2 and the reason,
// in both builds; nothing waits on a FIFO and a folder is not an empty file.
struct NotAFileRow {
    const char* name;
    const char* option;  // --target (with a good script) or --script
    const char* file;    // "folder", "fifo" and "missing.zq" in the test's folder, or a path
    const char* error;   // after the file's path
};

class NotAFile : public ::testing::Test, public zqtest::BuildTable<NotAFileRow> {
  protected:
    void SetUp() override {
        script_ = dir_.write("s.zq", "key F8\n");
        ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0600), 0);
    }
    std::string path(const std::string& file) const {
        if (file == "folder") return dir_.path().string();
        return file.front() == '/' ? file : dir_.file(file);
    }
    zqtest::TempDir dir_;
    std::string script_;
};

TEST_P(NotAFile, TargetsAndScriptsThatAreNotFilesAreRefused) {
    const NotAFileRow& c = rowParam();
    std::string file = path(c.file);
    std::string error = file + c.error;
    std::vector<std::string> argv{ZQ_HOST_BINARY, "--build", std::to_string(buildParam()), c.option,
                                  file};
    if (std::string(c.option) == "--target") argv.insert(argv.end(), {"--script", script_});
    auto r = zqtest::runProcess(argv);
    EXPECT_EQ(r.status, 2) << error;
    EXPECT_EQ(r.err, error);
}

const NotAFileRow kNotFiles[] = {
    {"TargetFolder", "--target", "folder",
     ": cannot read the target file: it is a folder, not a file\n"},
    {"TargetFifo", "--target", "fifo", ": cannot read the target file: it is a pipe, not a file\n"},
    {"TargetDevice", "--target", "/dev/zero",
     ": cannot read the target file: it is a device, not a file\n"},
    {"ScriptFolder", "--script", "folder",
     ": cannot read the script: it is a folder, not a file\n"},
    {"ScriptFifo", "--script", "fifo", ": cannot read the script: it is a pipe, not a file\n"},
    {"MissingScript", "--script", "missing.zq",
     ": cannot read the script: No such file or directory\n"},
};

INSTANTIATE_TEST_SUITE_P(Files, NotAFile,
                         ::testing::Combine(::testing::Values(32, 16),
                                            ::testing::ValuesIn(kNotFiles)),
                         zqtest::BuildRowName{});

}  // namespace
