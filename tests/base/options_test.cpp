/*
 * Checks how option text sets two global flags and how two environment variables choose the log
 * path. The option tests reset the plug-in state, parse a string with readOptions and compare
 * ShowPOLL and ShowMALLOC. The path tests set or unset both variables for each row, while their
 * fixture saves the process's own values beforehand and puts them back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/options.h"
#include "plugin/state.h"

namespace {

struct OptionCase {
    const char* value;
    int poll;
    int malloc;
};

class OptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionsTest, SetsFlagsFromSubstrings) {
    // The flags are globals that readOptions does not clear, so a 1 left by the "-p" row would
    // fail the "-m" row, which expects poll 0.
    zquser::resetPluginState();
    zquser::readOptions(GetParam().value);
    EXPECT_EQ(zquser::ShowPOLL, GetParam().poll) << GetParam().value;
    EXPECT_EQ(zquser::ShowMALLOC, GetParam().malloc) << GetParam().value;
}

// An option counts wherever its two characters stand together: "x-mzz-py" holds both, but "-pm"
// holds only "-p", since its m has no dash directly before it. Case matters too.
INSTANTIATE_TEST_SUITE_P(Values, OptionsTest,
                         ::testing::Values(OptionCase{"-p", 1, 0}, OptionCase{"-m", 0, 1},
                                           OptionCase{"-m -p", 1, 1}, OptionCase{"-p-m", 1, 1},
                                           OptionCase{"x-mzz-py", 1, 1}, OptionCase{"-pm", 1, 0},
                                           OptionCase{"-P", 0, 0}, OptionCase{"-M", 0, 0},
                                           OptionCase{"", 0, 0}, OptionCase{"p m", 0, 0}),
                         [](const auto& test) { return "case" + std::to_string(test.index); });

TEST(OptionsTest, FlagsAreNeverCleared) {
    zquser::resetPluginState();
    zquser::readOptions("-p -m");
    zquser::readOptions("");
    zquser::readOptions(nullptr);
    EXPECT_EQ(zquser::ShowPOLL, 1);
    EXPECT_EQ(zquser::ShowMALLOC, 1);
}

// ZQUSERLOG names the log; ZQUSER only when ZQUSERLOG is not set at all, even to nothing.
struct PathCase {
    const char* name;
    const char* zquserlog;  // null: unset
    const char* zquser;
    const char* path;  // null: no path
};

class LogPathTest : public ::testing::TestWithParam<PathCase> {
  protected:
    void SetUp() override {
        for (const char* variable : {"ZQUSERLOG", "ZQUSER"}) {
            // The text is copied because a later setenv may invalidate the pointer from getenv. An
            // unset variable is kept as nullopt, apart from an empty one, as the two choose
            // different paths.
            const char* value = std::getenv(variable);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        // Must list the names in SetUp's order, since saved_ is matched by index.
        const char* variables[] = {"ZQUSERLOG", "ZQUSER"};
        for (size_t i = 0; i < saved_.size(); ++i)
            set(variables[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    static void set(const char* variable, const char* value) {
        if (value)
            setenv(variable, value, 1);
        else
            unsetenv(variable);
    }

  private:
    std::vector<std::optional<std::string>> saved_;
};

TEST_P(LogPathTest, TakesZquserlogElseZquser) {
    const PathCase& c = GetParam();
    set("ZQUSERLOG", c.zquserlog);
    set("ZQUSER", c.zquser);
    const char* path = zquser::logPathFromEnvironment();
    if (c.path == nullptr) {
        EXPECT_EQ(path, nullptr) << path;
    } else {
        ASSERT_NE(path, nullptr);
        EXPECT_STREQ(path, c.path);
    }
}

INSTANTIATE_TEST_SUITE_P(Environment, LogPathTest,
                         ::testing::Values(PathCase{"Neither", nullptr, nullptr, nullptr},
                                           PathCase{"OnlyZquserlog", "a.log", nullptr, "a.log"},
                                           PathCase{"OnlyZquser", nullptr, "b.log", "b.log"},
                                           PathCase{"BothTakeZquserlog", "a.log", "b.log", "a.log"},
                                           PathCase{"EmptyZquserlogHidesZquser", "", "b.log", ""}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
