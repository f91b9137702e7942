// The trace log through zqhost, for both plug-ins: the whole log of a script against the
// expected file, and the environment rules of the log and the options.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/cases.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using zqtest::kUnset;
using zqtest::readFile;
using zqtest::runProcess;

// zqhost with its trace log in a folder of the test's own, for the build the test gives.
class TraceRun : public ::testing::Test {
  protected:
    // Each fixture below answers this from its own test parameter, so host() and build() work
    // alike for plain and table-driven tests.
    virtual int buildNumber() const = 0;
    std::string build() const { return std::to_string(buildNumber()); }
    static std::string data(const std::string& name) {
        return std::string(ZQ_TEST_DATA) + "/scenarios/" + name;
    }
    // Feeds the script to zqhost on standard input (`--script -`), which is why script errors are
    // reported under the name <stdin>. The extra arguments go after the fixed ones.
    zqtest::ProcessResult host(const std::string& script,
                               std::map<std::string, std::string> environment,
                               std::vector<std::string> extra = {}) {
        // A variable the test did not name is passed as kUnset, so a value in the developer's own
        // shell cannot change the result.
        for (const char* name : {"ZQUSERLOG", "ZQUSER", "ZQUSEROPT"}) {
            if (!environment.count(name)) environment[name] = kUnset;
        }
        std::vector<std::string> args{ZQ_HOST_BINARY, "--build", build(), "--script", "-"};
        args.insert(args.end(), extra.begin(), extra.end());
        return runProcess(args, environment, script);
    }

    // Must stay declared before log_, whose initialiser calls dir_.file(); members are initialised
    // in declaration order.
    zqtest::TempDir dir_;
    std::string log_ = dir_.file("trace.log");
};

class TraceTest : public TraceRun, public ::testing::WithParamInterface<int> {
  protected:
    int buildNumber() const override { return GetParam(); }
};

// A table of trace-log cases for each build.
template <typename Row>
class TraceTable : public TraceRun, public zqtest::BuildTable<Row> {
  protected:
    // The base depends on Row, so without this-> the compiler would not look for buildParam()
    // there.
    int buildNumber() const override { return this->buildParam(); }
};

// Calls runProcess directly because the script is a data file, not standard input. The -p option
// puts polls in the log too, and the result is compared with one expected file per build, such as
// trace.16.log.
TEST_P(TraceTest, WholeLogOfEveryEntryPoint) {
    auto r = runProcess({ZQ_HOST_BINARY, "--build", build(), "--target", data("trace.target.toml"),
                         "--script", data("trace.zq")},
                        {{"ZQUSEROPT", "-p"}, {"ZQUSERLOG", log_}, {"ZQUSER", kUnset}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(log_), readFile(data("trace." + build() + ".log")));
}

struct LogFileCase {
    const char* name;
    bool zquserlogSet;
    bool zquserlogEmpty;  // set, to nothing
    bool zquserlogWritten;
    bool zquserWritten;
};

using TraceLogFile = TraceTable<LogFileCase>;

TEST_P(TraceLogFile, LogFileComesFromZquserlogBeforeZquser) {
    std::string other = dir_.file("other.log");
    const LogFileCase& c = rowParam();
    std::map<std::string, std::string> environment{{"ZQUSER", other}};
    // When zquserlogSet is false the key stays out of the map and host() fills in kUnset. That
    // keeps "not set" apart from "set to nothing": the first falls back to ZQUSER, the second
    // writes neither file.
    if (c.zquserlogSet) environment["ZQUSERLOG"] = c.zquserlogEmpty ? "" : log_;
    auto r = host("start\n", environment);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::filesystem::exists(log_), c.zquserlogWritten);
    EXPECT_EQ(std::filesystem::exists(other), c.zquserWritten);
    std::string written = c.zquserlogWritten ? readFile(log_) : readFile(other);
    // With EmptyZquserlog no log is expected, so there is no text to search.
    if (c.zquserlogWritten || c.zquserWritten) {
        EXPECT_NE(written.find("\nUserAPIChildStart:"), std::string::npos) << written;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Environment, TraceLogFile,
    ::testing::Combine(::testing::Values(32, 16),
                       ::testing::Values(LogFileCase{"BothSet", true, false, true, false},
                                         LogFileCase{"EmptyZquserlog", true, true, false, false},
                                         LogFileCase{"OnlyZquser", false, false, false, true})),
    zqtest::BuildRowName{});

// The folders no/such/dir are never created under dir_, so opening the log fails; the run must
// still end with status 0 and print no error.
TEST_P(TraceTest, LogThatCannotBeOpenedLeavesThePluginSilentAndWorking) {
    auto r = host("key Ctrl-Enter F8\n", {{"ZQUSERLOG", dir_.file("no/such/dir/trace.log")}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

struct PollCase {
    const char* option;
    bool poll;
};

using TracePollOption = TraceTable<PollCase>;

// The option counts wherever it stands: "-pm" and the last word of "x -m y -p" both turn polling
// on, while "-P" does not.
TEST_P(TracePollOption, PollOptionOnlyFromLowerCaseP) {
    const PollCase& c = rowParam();
    auto r = host("poll 0x1F\n", {{"ZQUSERLOG", log_}, {"ZQUSEROPT", c.option}});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = readFile(log_);
    std::string heading = std::string("\nUserAPIInit:  ShowPOLL = ") + (c.poll ? "1" : "0") + "\n";
    // rfind with position 0 can match only at the start, so this asks whether the log begins with
    // the heading.
    EXPECT_EQ(text.rfind(heading, 0), 0u) << c.option << text;
    // The key code is padded to the build's width: 0x1F is logged as 001F by build 16 and as
    // 0000001F by build 32.
    std::string line =
        buildNumber() == 16 ? "\nUserAPIPollForKey:   001F" : "\nUserAPIPollForKey:   0000001F";
    EXPECT_EQ(text.find(line) != std::string::npos, c.poll) << c.option << text;
}

INSTANTIATE_TEST_SUITE_P(
    Options, TracePollOption,
    ::testing::Combine(::testing::Values(32, 16),
                       ::testing::Values(PollCase{"-pm", true}, PollCase{"-P", false},
                                         PollCase{"-m", false}, PollCase{"x -m y -p", true})),
    zqtest::BuildRowName{});

TEST_P(TraceTest, InitAgainTruncatesAndDoneEndsTheLog) {
    auto r = host("start\ninit\nstop EP_TRACE\ndone\nkey Ctrl-Enter Esc\nstart\n",
                  {{"ZQUSERLOG", log_}});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = readFile(log_);
    EXPECT_EQ(text.rfind("\nUserAPIInit:  ShowPOLL = 0\n", 0), 0u) << text;
    // The first start went with the truncation; nothing is written after done.
    EXPECT_EQ(text.find("UserAPIChildStart"), std::string::npos) << text;
    EXPECT_NE(text.find("Mode: EP_TRACE"), std::string::npos) << text;
    const std::string end = "\nUserAPIDone:";
    // Has to be an ASSERT: with a shorter text the unsigned subtraction below would wrap and
    // substr would throw.
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

TEST_P(TraceTest, ScriptErrorsStopBeforeTheFirstCall) {
    auto r = host("start\nkey Esc Nope\n", {{"ZQUSERLOG", log_}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "<stdin>:2: unknown key 'Nope'\n");
    EXPECT_FALSE(std::filesystem::exists(log_));
}

TEST_P(TraceTest, InvalidTargetIsAUsageError) {
    std::string target = dir_.write("bad.toml", "[debugger]\nthread_id = \"x\"\n");
    auto r = host("start\n", {{"ZQUSERLOG", log_}}, {"--target", target});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, target + ":2: 'thread_id' must be an integer\n");
}

INSTANTIATE_TEST_SUITE_P(Builds, TraceTest, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

}  // namespace
