// The real terminal front end in a real terminal: zqhost in a detached tmux session of 80x25,
// driven with send-keys and read back with capture-pane and the pane's mode flags. Each test
// runs its own tmux server on a private socket, removed even when the test fails.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "tests/support/cases.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Generous: a loaded CI machine may take long to start tmux and the plug-in.
constexpr auto kTimeout = 60s;

// Nearly 4 GB of zero bytes mapped from a file (tests/scenarios/longsearch.target.toml, copied
// into the build tree beside the file) and the pattern that makes every one of them a
// candidate: fifteen zeros and a 7A, which each position matches for fifteen bytes before it
// fails, so the search examines them all, sixteen bytes a position, for seconds.
const std::string kLongSearchTarget = ZQ_LONGSEARCH_TARGET;
const std::string kLongPattern = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 7A";

// A tmux session of its own for zqhost of the build the test gives.
class TmuxSession : public ::testing::Test {
  protected:
    virtual int buildNumber() const = 0;
    void SetUp() override {
        socket_ = dir_.file("tmux.sock");
        config_ = dir_.write("tmux.conf", "set -g status off\n");
    }
    std::string hostCommand() const {
        // No core files from the fault signals a test sends.
        std::string command = "ulimit -c 0; TERM=" + term_ + " LANG=C.UTF-8 " +
                              std::string(ZQ_HOST_BINARY) + " --build " +
                              std::to_string(buildNumber());
        if (!target_.empty()) command += " --target " + target_;
        return command;
    }
    // zqhost in the background of a non-interactive shell keeps the terminal as its foreground
    // group and tells us its process id; afterwards a shell takes over.
    void start() {
        std::string command = hostCommand() + " & echo $! > " + dir_.file("pid") +
                              "; wait $!; echo EXIT=$? > " + dir_.file("exit") + "; exec sh";
        newSession({"sh", "-c", command});
    }
    // The same as a job of an interactive shell with job control, as a user runs it: its
    // process group is not orphaned, so a stop signal really stops it.
    void startInShell() {
        newSession({"bash", "--norc", "--noprofile", "-i"});
        std::string line = "sh -c '" + hostCommand() + " & echo $! > " + dir_.file("pid") +
                           "; wait $!; echo EXIT=$? > " + dir_.file("exit") + "'";
        ASSERT_EQ(tmux({"send-keys", "-t", "zq", "-l", line}).status, 0);
        ASSERT_EQ(tmux({"send-keys", "-t", "zq", "Enter"}).status, 0);
    }
    void newSession(std::vector<std::string> command) {
        // A server of its own for every session: a server that was just killed may still be
        // going away on its socket.
        socket_ = dir_.file("tmux-" + std::to_string(++sessions_) + ".sock");
        std::vector<std::string> args = {"new-session", "-d", "-x", "80", "-y", "25", "-s", "zq"};
        args.insert(args.end(), command.begin(), command.end());
        auto r = tmux(args);
        ASSERT_EQ(r.status, 0) << r.err;
        started_ = true;
    }
    void TearDown() override {
        if (started_) tmux({"kill-server"});
    }

    zqtest::ProcessResult tmux(std::vector<std::string> args) {
        std::vector<std::string> argv = {"/usr/bin/env", "tmux", "-S", socket_, "-f", config_};
        argv.insert(argv.end(), args.begin(), args.end());
        return zqtest::runProcess(argv, {{"TMUX", zqtest::kUnset}});
    }
    std::string pane(bool escapes = false) {
        auto r = escapes ? tmux({"capture-pane", "-p", "-e", "-t", "zq"})
                         : tmux({"capture-pane", "-p", "-t", "zq"});
        return r.out;
    }
    std::string flag(const std::string& format) {
        std::string out = tmux({"display", "-p", "-t", "zq", format}).out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    void keys(std::vector<std::string> hex) {
        std::vector<std::string> args = {"send-keys", "-t", "zq", "-H"};
        args.insert(args.end(), hex.begin(), hex.end());
        ASSERT_EQ(tmux(args).status, 0);
    }
    // Polls until `done` holds; false after the timeout.
    static bool eventually(const std::function<bool()>& done) {
        auto until = std::chrono::steady_clock::now() + kTimeout;
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return done();
    }
    bool paneShows(const std::string& text) {
        return eventually([&] { return pane().find(text) != std::string::npos; });
    }
    bool flagBecomes(const std::string& format, const std::string& value) {
        return eventually([&] { return flag(format) == value; });
    }
    std::string fileText(const std::string& name) {
        std::ifstream in(dir_.file(name));
        std::string text;
        std::getline(in, text);
        return text;
    }
    pid_t hostPid() {
        EXPECT_TRUE(eventually([&] { return !fileText("pid").empty(); }));
        return static_cast<pid_t>(std::stol(fileText("pid")));
    }
    // The state letter of a process (T: stopped).
    static char processState(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t at = text.rfind(')');
        return at == std::string::npos || at + 2 >= text.size() ? '?' : text[at + 2];
    }
    std::string module() const { return buildNumber() == 16 ? "ZQUSER16" : "zquser32"; }

    // The shell after zqhost reads a line and runs it: the line discipline is cooked again.
    void expectUsableShell() {
        ASSERT_EQ(tmux({"send-keys", "-t", "zq", "echo ok-$((6*7))", "Enter"}).status, 0);
        EXPECT_TRUE(paneShows("ok-42")) << pane();
    }
    void expectModesUndone() {
        EXPECT_TRUE(flagBecomes("#{alternate_on}", "0"));
        EXPECT_EQ(flag("#{mouse_any_flag}#{mouse_button_flag}#{mouse_sgr_flag}"), "000");
        EXPECT_EQ(flag("#{cursor_flag}"), "1");
    }

    zqtest::TempDir dir_;
    std::string term_ = "xterm-256color";
    std::string target_;  // the built-in sample when empty
    std::string socket_, config_;
    int sessions_ = 0;
    bool started_ = false;
};

class TerminalInTmux : public TmuxSession, public ::testing::WithParamInterface<int> {
  protected:
    int buildNumber() const override { return GetParam(); }
    // Types a search pattern eight keys at a time, each lot shown before the next: the
    // keyboard's buffer holds 15.
    void typePattern(const std::string& text) {
        for (size_t at = 0; at < text.size(); at += 8) {
            std::vector<std::string> typed;
            for (char c : text.substr(at, 8)) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(c));
                typed.push_back(hex);
            }
            keys(typed);
            ASSERT_TRUE(paneShows(text.substr(0, at + typed.size()))) << pane();
        }
    }
};

// A table of terminal sessions for each build: a session of its own per row.
template <typename Row>
class TmuxTable : public TmuxSession, public zqtest::BuildTable<Row> {
  protected:
    int buildNumber() const override { return this->buildParam(); }
};

TEST_P(TerminalInTmux, ShowsTheDebuggerStepsWithF8AndQuitsWithF10) {
    start();
    ASSERT_TRUE(paneShows("F8 Step")) << pane();
    std::string screen = pane();
    EXPECT_NE(screen.find("user API: " + module()), std::string::npos) << screen;
    EXPECT_NE(screen.find(" Stopped: EP_BKPT"), std::string::npos) << screen;
    // The machine's screen at the top left, cell for cell: the title bar is row 1, the key
    // line row 25.
    EXPECT_EQ(screen.substr(0, screen.find('\n')).rfind(" zqhost   target: sample", 0), 0u);
    EXPECT_EQ(screen.substr(0, 7), " zqhost");
    // Attribute 0x70, black on light grey; 0x1F, bright white on blue.
    std::string coloured = pane(true);
    EXPECT_NE(coloured.find("\x1b[30m\x1b[47m zqhost"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("\x1b[97m\x1b[44m"), std::string::npos) << coloured;
    // Our modes are on; the hardware cursor is where the debugger left it.
    EXPECT_EQ(flag("#{alternate_on} #{mouse_button_flag} #{mouse_sgr_flag}"), "1 1 1");
    EXPECT_EQ(flag("#{cursor_flag} #{cursor_x},#{cursor_y}"), "1 0,23");

    keys({"1b", "5b", "31", "39", "7e"});  // F8: ESC [ 19 ~
    EXPECT_TRUE(paneShows(" Stopped: EP_TRACE")) << pane();
    keys({"1b", "5b", "32", "31", "7e"});  // F10: ESC [ 21 ~
    EXPECT_TRUE(eventually([&] { return fileText("exit") == "EXIT=0"; })) << fileText("exit");
    expectModesUndone();
    expectUsableShell();
}

TEST_P(TerminalInTmux, CtrlEnterOpensTheSelectorWindowAndEscGivesTheScreenBack) {
    start();
    ASSERT_TRUE(paneShows("F8 Step")) << pane();
    std::string before = pane();
    keys({"1b", "5b", "32", "37", "3b", "35", "3b", "31", "33", "7e"});  // ESC [ 27;5;13 ~
    ASSERT_TRUE(paneShows("[ Selector Window ]")) << pane();
    EXPECT_TRUE(paneShows("0007:<Invalid Selector>")) << pane();
    keys({"1b", "5b", "31", "35", "7e"});  // F5 zooms
    EXPECT_TRUE(paneShows("0047:[00110000](00001FFF)<FB>")) << pane();
    keys({"0a"});  // Ctrl-J, the fallback for Ctrl-Enter: the detail view
    EXPECT_TRUE(paneShows("[ Selector View ]")) << pane();
    keys({"1b"});
    EXPECT_TRUE(eventually([&] { return pane().find("[ Selector View ]") == std::string::npos; }))
        << pane();
    keys({"1b"});
    EXPECT_TRUE(eventually([&] { return pane() == before; })) << pane();
    keys({"1b", "5b", "32", "31", "7e"});  // F10
    EXPECT_TRUE(eventually([&] { return fileText("exit") == "EXIT=0"; })) << fileText("exit");
    expectModesUndone();
}

TEST_P(TerminalInTmux, F3OpensAViewThatScrollsAndEscGivesTheScreenBack) {
    start();
    ASSERT_TRUE(paneShows("F8 Step")) << pane();
    std::string before = pane();
    keys({"1b", "4f", "52"});  // F3: ESC O R
    ASSERT_TRUE(paneShows("[ Views ]")) << pane();
    keys({"72"});  // r: the registers
    ASSERT_TRUE(paneShows("lines 1-22 of 31")) << pane();
    keys({"1b", "5b", "36", "7e"});  // PgDn: ESC [ 6 ~
    EXPECT_TRUE(paneShows("lines 10-31 of 31")) << pane();
    keys({"1b"});
    EXPECT_TRUE(eventually([&] { return pane() == before; })) << pane();
    // Opened again where it was left.
    keys({"1b", "4f", "52"});
    ASSERT_TRUE(paneShows("[ Views ]")) << pane();
    keys({"52"});  // R
    EXPECT_TRUE(paneShows("lines 10-31 of 31")) << pane();
    keys({"1b", "5b", "32", "31", "7e"});  // F10 quits from a view
    EXPECT_TRUE(eventually([&] { return fileText("exit") == "EXIT=0"; })) << fileText("exit");
    expectModesUndone();
}

TEST_P(TerminalInTmux, ASmallTerminalIsAskedToGrowAndTheScreenComesBack) {
    start();
    ASSERT_TRUE(paneShows("F8 Step")) << pane();
    ASSERT_EQ(tmux({"resize-window", "-t", "zq", "-x", "60", "-y", "20"}).status, 0);
    EXPECT_TRUE(paneShows("needs a terminal of 80x25; this one is 60x20")) << pane();
    EXPECT_TRUE(paneShows("or press F10 to quit")) << pane();
    // Keys while it is too small are dropped: F8 must not step.
    keys({"1b", "5b", "31", "39", "7e"});
    ASSERT_EQ(tmux({"resize-window", "-t", "zq", "-x", "80", "-y", "25"}).status, 0);
    EXPECT_TRUE(paneShows("F8 Step")) << pane();
    EXPECT_TRUE(paneShows(" Stopped: EP_BKPT")) << pane();
    EXPECT_EQ(fileText("exit"), "");
    keys({"1b", "5b", "32", "31", "7e"});
    EXPECT_TRUE(eventually([&] { return fileText("exit") == "EXIT=0"; })) << fileText("exit");
}

struct QuitCase {
    const char* name;
    std::vector<std::string> key;
    bool inWindow;
};

using QuitFromTheRequestToEnlarge = TmuxTable<QuitCase>;

TEST_P(QuitFromTheRequestToEnlarge, F10AndAltXQuitFromTheRequestToEnlarge) {
    const QuitCase& c = rowParam();
    start();
    ASSERT_TRUE(paneShows("F8 Step")) << pane();
    if (c.inWindow) {
        keys({"0a"});  // Ctrl-J: the Selector Window holds the screen
        ASSERT_TRUE(paneShows("[ Selector Window ]")) << pane();
    }
    ASSERT_EQ(tmux({"resize-window", "-t", "zq", "-x", "60", "-y", "20"}).status, 0);
    ASSERT_TRUE(paneShows("needs a terminal of 80x25")) << pane();
    keys(c.key);
    EXPECT_TRUE(eventually([&] { return fileText("exit") == "EXIT=0"; })) << fileText("exit");
    expectModesUndone();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, QuitFromTheRequestToEnlarge,
    ::testing::Combine(::testing::Values(32, 16),
                       ::testing::Values(QuitCase{"F10", {"1b", "5b", "32", "31", "7e"}, false},
                                         QuitCase{"AltX", {"1b", "78"}, false},
                                         QuitCase{"F10OverTheSelectorWindow",
                                                  {"1b", "5b", "32", "31", "7e"},
                                                  true})),
    zqtest::BuildRowName{});

// A plug-in's assertion writes its text, then aborts: the text must be readable on the shell's
// screen afterwards, not lost with the alternate screen.
struct SignalCase {
    const char* name;
    int signal;
    const char* exit;
};

using EndingSignal = TmuxTable<SignalCase>;

TEST_P(EndingSignal, EndingSignalsGiveTheTerminalBackAndKeepWhatWasWrittenToStandardError) {
    const SignalCase& c = rowParam();
    start();
    ASSERT_TRUE(paneShows("F8 Step")) << pane();
    pid_t pid = hostPid();
    std::string message = "message-" + std::to_string(c.signal) + " before the end";
    {
        std::ofstream err("/proc/" + std::to_string(pid) + "/fd/2");
        err << message << "\n";
    }
    EXPECT_EQ(pane().find(message), std::string::npos) << "not drawn over the screen";
    ASSERT_EQ(kill(pid, c.signal), 0);
    EXPECT_TRUE(eventually([&] { return fileText("exit") == c.exit; })) << fileText("exit");
    expectModesUndone();
    EXPECT_TRUE(paneShows(message)) << pane();
    expectUsableShell();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndingSignal,
    ::testing::Combine(::testing::Values(32, 16),
                       ::testing::Values(SignalCase{"SIGABRT", SIGABRT, "EXIT=134"},
                                         SignalCase{"SIGTERM", SIGTERM, "EXIT=143"},
                                         SignalCase{"SIGSEGV", SIGSEGV, "EXIT=139"},
                                         SignalCase{"SIGHUP", SIGHUP, "EXIT=129"})),
    zqtest::BuildRowName{});

TEST_P(TerminalInTmux, SuspendedItGivesTheTerminalBackAndContinuedItRepaints) {
    startInShell();
    ASSERT_TRUE(paneShows("F8 Step")) << pane();
    pid_t pid = hostPid();
    ASSERT_EQ(kill(pid, SIGTSTP), 0);
    EXPECT_TRUE(eventually([&] { return processState(pid) == 'T'; })) << processState(pid);
    expectModesUndone();
    EXPECT_TRUE(eventually([&] { return pane().find("F8 Step") == std::string::npos; }));
    EXPECT_EQ(fileText("exit"), "");
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    EXPECT_TRUE(flagBecomes("#{alternate_on} #{mouse_button_flag} #{mouse_sgr_flag}", "1 1 1"));
    EXPECT_TRUE(paneShows("F8 Step")) << pane();
    // Still reading keys.
    keys({"1b", "5b", "31", "39", "7e"});
    EXPECT_TRUE(paneShows(" Stopped: EP_TRACE")) << pane();
    keys({"1b", "5b", "32", "31", "7e"});
    EXPECT_TRUE(eventually([&] { return fileText("exit") == "EXIT=0"; })) << fileText("exit");
    expectModesUndone();
    expectUsableShell();
}

// A stop right after a continue, before zqhost is back in its modes: stopped, it has given the
// terminal back every time; continued, it repaints. The gap between the two signals varies.
TEST_P(TerminalInTmux, AStopRightAfterAContinueGivesTheTerminalBackToo) {
    startInShell();
    ASSERT_TRUE(paneShows("F8 Step")) << pane();
    pid_t pid = hostPid();
    ASSERT_EQ(kill(pid, SIGTSTP), 0);
    ASSERT_TRUE(eventually([&] { return processState(pid) == 'T'; })) << processState(pid);
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(kill(pid, SIGCONT), 0);
        auto gap = std::chrono::steady_clock::now() + std::chrono::microseconds(round * 25);
        while (std::chrono::steady_clock::now() < gap) {
        }
        ASSERT_EQ(kill(pid, SIGTSTP), 0);
        ASSERT_TRUE(eventually([&] { return processState(pid) == 'T'; }))
            << "round " << round << ": " << processState(pid);
        ASSERT_TRUE(flagBecomes("#{alternate_on}", "0")) << "stopped in its modes, round " << round;
    }
    expectModesUndone();
    EXPECT_EQ(fileText("exit"), "");
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    EXPECT_TRUE(flagBecomes("#{alternate_on} #{mouse_button_flag} #{mouse_sgr_flag}", "1 1 1"));
    EXPECT_TRUE(paneShows("F8 Step")) << pane();
    keys({"1b", "5b", "31", "39", "7e"});  // F8
    EXPECT_TRUE(paneShows(" Stopped: EP_TRACE")) << pane();
    keys({"1b", "5b", "32", "31", "7e"});  // F10
    EXPECT_TRUE(eventually([&] { return fileText("exit") == "EXIT=0"; })) << fileText("exit");
    expectModesUndone();
    expectUsableShell();
}

struct EightColourCase {
    const char* name;  // the TERM
};

using EightColourTerminal = TmuxTable<EightColourCase>;

TEST_P(EightColourTerminal, TerminalsWithEightColoursAndSixtyFourPairsGetColours) {
    term_ = rowParam().name;
    start();
    ASSERT_TRUE(paneShows("F8 Step")) << pane();
    // The title bar black on light grey, the code area bright white on blue.
    std::string coloured = pane(true);
    EXPECT_NE(coloured.find("\x1b[30m\x1b[47m zqhost"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("\x1b[44m"), std::string::npos) << coloured;
    keys({"1b", "5b", "32", "31", "7e"});  // F10
    EXPECT_TRUE(eventually([&] { return fileText("exit") == "EXIT=0"; })) << fileText("exit");
}

INSTANTIATE_TEST_SUITE_P(Terms, EightColourTerminal,
                         ::testing::Combine(::testing::Values(32, 16),
                                            ::testing::Values(EightColourCase{"screen"},
                                                              EightColourCase{"linux"})),
                         zqtest::BuildRowName{});

TEST_P(TerminalInTmux, ATerminalThatCannotMoveTheCursorIsRefused) {
    term_ = "dumb";
    start();
    EXPECT_TRUE(eventually([&] { return fileText("exit") == "EXIT=2"; })) << fileText("exit");
    EXPECT_TRUE(paneShows("zqhost: cannot use the terminal type 'dumb'")) << pane();
    expectModesUndone();
}

// A flat 4 GB selector in a dump and a search for bytes that are not there. In the 32-bit build
// the long search's selector searched for its pattern, which lasts seconds. The 16-bit build's
// offsets end at 64 KB, so its search of the sample's flat selector for 'zz' is over at once.
TEST_P(TerminalInTmux, EscStopsALongSearchWhileTheIndicatorTurns) {
    const bool long32 = GetParam() == 32;
    if (long32) target_ = kLongSearchTarget;
    const std::string flat = long32 ? "000F" : "001F";
    start();
    ASSERT_TRUE(paneShows("F8 Step")) << pane();
    keys({"1b", "5b", "32", "37", "3b", "35", "3b", "31", "33", "7e"});  // Ctrl-Enter
    ASSERT_TRUE(paneShows("[ Selector Window ]")) << pane();
    keys({"13"});  // Ctrl-S
    ASSERT_TRUE(paneShows("Enter")) << pane();
    keys({long32 ? "30" : "31", "46", "0d"});  // 0F or 1F, Enter
    ASSERT_TRUE(paneShows(flat + ":[00000000]")) << pane();
    keys({"0d"});
    ASSERT_TRUE(paneShows("[ Dump of Selector " + flat + " ]")) << pane();
    keys({"0e"});  // Ctrl-N
    ASSERT_TRUE(paneShows(" Enter search bytes ")) << pane();
    const std::string text = long32 ? kLongPattern : "'zz'";
    ASSERT_NO_FATAL_FAILURE(typePattern(text));
    keys({"0d"});
    if (GetParam() == 16) {
        EXPECT_TRUE(paneShows(" No further matches found ")) << pane();
    } else {
        std::this_thread::sleep_for(1s);
        std::string during = pane();
        EXPECT_EQ(during.find(" Enter search bytes "), std::string::npos)
            << "the input window it closed is gone\n"
            << during;
        EXPECT_EQ(during.find(" No further matches found "), std::string::npos) << during;
        bool turning = false;
        for (const char* c : {"\\", "|", "/", "-"})
            turning |= during.find(std::string("\u2554") + c + "\u2550") != std::string::npos;
        EXPECT_TRUE(turning) << "the indicator in the dump window's frame\n" << during;
        keys({"1b"});
        auto sent = std::chrono::steady_clock::now();
        bool shown = false;
        while (!shown && std::chrono::steady_clock::now() - sent < 1s) {
            shown = pane().find(" No further matches found ") != std::string::npos;
            if (!shown) std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(shown) << "within a second of the Esc\n" << pane();
    }
    keys({"1b"});
    EXPECT_TRUE(eventually([&] { return pane().find("No further matches") == std::string::npos; }))
        << pane();
    keys({"1b"});
    EXPECT_TRUE(eventually([&] { return pane().find("[ Dump of") == std::string::npos; }));
    keys({"1b"});
    EXPECT_TRUE(
        eventually([&] { return pane().find("[ Selector Window ]") == std::string::npos; }));
    keys({"1b", "5b", "32", "31", "7e"});  // F10
    EXPECT_TRUE(eventually([&] { return fileText("exit") == "EXIT=0"; })) << fileText("exit");
    expectModesUndone();
}

// The README's long search pattern pasted at once into the search dialog: 32 keys reach
// zqhost together, twice what the keyboard buffer holds, and the dialog shows all of them.
TEST_P(TerminalInTmux, APasteIntoTheSearchDialogIsTakenWhole) {
    start();
    ASSERT_TRUE(paneShows("F8 Step")) << pane();
    keys({"0a"});  // Ctrl-J
    ASSERT_TRUE(paneShows("[ Selector Window ]")) << pane();
    keys({"13"});  // Ctrl-S
    ASSERT_TRUE(paneShows("Enter")) << pane();
    keys({"31", "46", "0d"});  // 1F, Enter
    ASSERT_TRUE(paneShows("001F:[00000000]")) << pane();
    keys({"0d"});
    ASSERT_TRUE(paneShows("[ Dump of Selector 001F ]")) << pane();
    keys({"0e"});  // Ctrl-N
    ASSERT_TRUE(paneShows(" Enter search bytes ")) << pane();
    const std::string pattern = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 7A";
    std::vector<std::string> typed;
    for (char c : pattern) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(c));
        typed.push_back(hex);
    }
    keys(typed);
    EXPECT_TRUE(paneShows(pattern)) << pane();
    for (const char* window : {" Enter search bytes ", "[ Dump of", "[ Selector Window ]"}) {
        keys({"1b"});
        EXPECT_TRUE(eventually([&] { return pane().find(window) == std::string::npos; })) << pane();
    }
    keys({"1b", "5b", "32", "31", "7e"});  // F10
    EXPECT_TRUE(eventually([&] { return fileText("exit") == "EXIT=0"; })) << fileText("exit");
    expectModesUndone();
}

INSTANTIATE_TEST_SUITE_P(Builds, TerminalInTmux, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

}  // namespace

namespace {

// Only the 32-bit build's search of a flat selector lasts long enough to be suspended in.
class LongSearchInTmux : public TerminalInTmux {
  protected:
    void SetUp() override {
        TerminalInTmux::SetUp();
        target_ = kLongSearchTarget;
    }
    // Ctrl-J, Ctrl-S 0F, a dump of the flat selector and the long search in it, under way once
    // the search's input window is gone.
    void startSearch() {
        keys({"0a"});
        ASSERT_TRUE(paneShows("[ Selector Window ]")) << pane();
        keys({"13"});
        ASSERT_TRUE(paneShows("Enter")) << pane();
        keys({"30", "46", "0d"});
        ASSERT_TRUE(paneShows("000F:[00000000]")) << pane();
        keys({"0d"});
        ASSERT_TRUE(paneShows("[ Dump of Selector 000F ]")) << pane();
        keys({"0e"});
        ASSERT_TRUE(paneShows(" Enter search bytes ")) << pane();
        ASSERT_NO_FATAL_FAILURE(typePattern(kLongPattern));
        keys({"0d"});
        ASSERT_TRUE(
            eventually([&] { return pane().find(" Enter search bytes ") == std::string::npos; }));
    }
};

TEST_P(LongSearchInTmux, ContinuedDuringASearchTheScreenComesBackAtOnce) {
    startInShell();
    ASSERT_TRUE(paneShows("F8 Step")) << pane();
    pid_t pid = hostPid();
    ASSERT_NO_FATAL_FAILURE(startSearch());
    ASSERT_EQ(kill(pid, SIGTSTP), 0);
    EXPECT_TRUE(eventually([&] { return processState(pid) == 'T'; })) << processState(pid);
    expectModesUndone();
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    // Back while the search goes on, well before it could end.
    EXPECT_TRUE(paneShows("[ Dump of Selector 000F ]")) << pane();
    EXPECT_EQ(pane().find(" No further matches found "), std::string::npos) << pane();
    keys({"1b"});
    EXPECT_TRUE(paneShows(" No further matches found ")) << pane();
    keys({"1b"});
    EXPECT_TRUE(eventually([&] { return pane().find("No further matches") == std::string::npos; }))
        << pane();
    keys({"1b"});
    EXPECT_TRUE(eventually([&] { return pane().find("[ Dump of") == std::string::npos; }));
    keys({"1b"});
    EXPECT_TRUE(
        eventually([&] { return pane().find("[ Selector Window ]") == std::string::npos; }));
    keys({"1b", "5b", "32", "31", "7e"});
    EXPECT_TRUE(eventually([&] { return fileText("exit") == "EXIT=0"; })) << fileText("exit");
}

TEST_P(LongSearchInTmux, F10OnTheRequestToEnlargeStopsTheSearchAndQuits) {
    start();
    ASSERT_TRUE(paneShows("F8 Step")) << pane();
    ASSERT_NO_FATAL_FAILURE(startSearch());
    ASSERT_EQ(tmux({"resize-window", "-t", "zq", "-x", "60", "-y", "20"}).status, 0);
    ASSERT_TRUE(paneShows("needs a terminal of 80x25")) << pane();
    keys({"1b", "5b", "32", "31", "7e"});
    EXPECT_TRUE(eventually([&] { return fileText("exit") == "EXIT=0"; })) << fileText("exit");
    expectModesUndone();
}

INSTANTIATE_TEST_SUITE_P(Build32, LongSearchInTmux, ::testing::Values(32),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

}  // namespace
