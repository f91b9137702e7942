// The tty input over pipes: what it adds to the decoder is the reading (in pieces, as the
// terminal sends them), the wait for the rest of a sequence, a lone Esc once the escape delay
// is over, the signals' notices, the end of the input and the drain before the terminal goes
// back to the shell.
#include "host/terminal/ttyinput.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/cases.h"

namespace zqhost {
namespace {

using namespace std::chrono_literals;
using Kind = TermEvent::Kind;

TermEvent key(uint16_t code) {
    TermEvent e;
    e.kind = Kind::Key;
    e.key = code;
    return e;
}

TermEvent mouse(int x, int y, bool pressed) {
    TermEvent e;
    e.kind = Kind::Mouse;
    e.x = x;
    e.y = y;
    e.pressed = pressed;
    return e;
}

// Lists of events are compared as text, so that a mismatch prints readably: key(0x4800) becomes
// "key 4800 ". Only the fields that belong to the kind are written.
std::string describe(const std::vector<TermEvent>& events) {
    std::string out;
    char text[64];
    for (const auto& e : events) {
        if (e.kind == Kind::Key)
            std::snprintf(text, sizeof text, "key %04x ", e.key);
        else if (e.kind == Kind::Mouse)
            std::snprintf(text, sizeof text, "mouse %d,%d %s ", e.x, e.y,
                          e.pressed ? "down" : "up");
        else
            std::snprintf(text, sizeof text, "kind %d ", static_cast<int>(e.kind));
        out += text;
    }
    return out;
}

// One pipe stands in for the terminal and a second for the signals' notices. Tests write to the
// far ends, call read() to take bytes in, then collect the decoded events.
class TtyInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pipe2(terminal_, O_CLOEXEC), 0);
        // Non-blocking, because the callback below reads until the pipe is empty; with a blocking
        // pipe its last read would hang.
        ASSERT_EQ(pipe2(notice_, O_CLOEXEC | O_NONBLOCK), 0);
        input_ = std::make_unique<TtyInput>(terminal_[0], notice_[0], [this] {
            ++notices_;
            char drained[16];
            while (::read(notice_[0], drained, sizeof drained) > 0) {
            }
        });
    }
    void TearDown() override {
        // The input goes first, so that it does not outlive the descriptors it was given.
        input_.reset();
        for (int fd : {terminal_[0], terminal_[1], notice_[0], notice_[1]})
            if (fd >= 0) ::close(fd);
    }
    void type(const std::string& bytes) {
        ASSERT_EQ(::write(terminal_[1], bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    void hangUp() {
        ::close(terminal_[1]);
        // Marks the end as closed, so that TearDown does not close the same number a second time.
        terminal_[1] = -1;
    }
    // Every event complete so far.
    std::vector<TermEvent> events(bool delayOver = false) {
        // Collects until decode() has nothing complete to give. With delayOver false an unfinished
        // tail stays in the input for the next read; with true it is settled as Esc or dropped.
        std::vector<TermEvent> out;
        while (auto e = input_->decode(delayOver)) out.push_back(*e);
        return out;
    }

    int terminal_[2] = {-1, -1};
    int notice_[2] = {-1, -1};
    int notices_ = 0;
    std::unique_ptr<TtyInput> input_;
};

struct SplitRow {
    const char* name;
    std::vector<std::string> reads;
    std::vector<TermEvent> events;
    bool waiting;  // for the rest of a sequence at the end
};

class TtyInputSplit : public TtyInputTest, public ::testing::WithParamInterface<SplitRow> {};

// Each piece is written and read before the next is sent, so the split falls exactly where the row
// puts it. In KeysAroundIt the first read gives 'a' and keeps ESC [; the second completes the
// cursor key with 'A' and then gives '1'.
TEST_P(TtyInputSplit, SequencesSplitAcrossReadsAreDecodedOnceComplete) {
    const SplitRow& c = GetParam();
    std::vector<TermEvent> got;
    for (const auto& bytes : c.reads) {
        type(bytes);
        ASSERT_TRUE(input_->read(1000));
        // The delay is passed as not over, so a slow run does not turn a split ESC into the Esc
        // key.
        for (const auto& e : events()) got.push_back(e);
    }
    EXPECT_EQ(describe(got), describe(c.events));
    // The events alone would not show a tail that was lost or kept by mistake.
    EXPECT_EQ(input_->incomplete(), c.waiting);
    EXPECT_FALSE(input_->ended());
}

const SplitRow kSplits[] = {
    {"InOneRead", {"\x1b[A"}, {key(0x4800)}, false},
    {"AfterTheESC", {"\x1b", "[A"}, {key(0x4800)}, false},
    {"AfterTheCSI", {"\x1b[", "A"}, {key(0x4800)}, false},
    {"InTheParameters", {"\x1b[1;", "5H"}, {key(0x7700)}, false},
    {"InThreeReads", {"\x1b", "[15;", "5~"}, {key(0x6200)}, false},
    {"SS3", {"\x1bO", "P"}, {key(0x3B00)}, false},
    // The letter came within the delay: Alt with it, not Esc and the letter.
    {"Alt", {"\x1b", "x"}, {key(0x2D00)}, false},
    {"Kitty", {"\x1b[13;", "5u"}, {key(0x1C0A)}, false},
    {"MouseReport", {"\x1b[<0;12", ";7M"}, {mouse(12, 7, true)}, false},
    {"KeysAroundIt", {"a\x1b[", "A1"}, {key(0x1E61), key(0x4800), key(0x0231)}, false},
    {"TwoKeysARead", {"a1", " a"}, {key(0x1E61), key(0x0231), key(0x3920), key(0x1E61)}, false},
    {"ASequenceThatMeansNothingIsPassedOver", {"\x1b[99", "~a"}, {key(0x1E61)}, false},
    {"AnotherButtonsReportIsPassedOver", {"\x1b[<2;1;1M", "a"}, {key(0x1E61)}, false},
    {"ALoneESCWaits", {"\x1b"}, {}, true},
    {"AnUnfinishedSequenceWaits", {"a", "\x1b[1;5"}, {key(0x1E61)}, true},
    {"TheSecondOfTwoESCsWaits", {"\x1b\x1b"}, {key(0x011B)}, true},
};

INSTANTIATE_TEST_SUITE_P(Rows, TtyInputSplit, ::testing::ValuesIn(kSplits), zqtest::RowName{});

TEST_F(TtyInputTest, ALoneEscIsTheEscKeyOnceTheDelayIsOver) {
    type("\x1b");
    ASSERT_TRUE(input_->read(1000));
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(input_->incomplete());
    // Only an upper bound can be checked, as time has been running since the read.
    EXPECT_LE(input_->delayLeftMs(), TtyInput::kEscapeDelay.count());
    std::this_thread::sleep_for(TtyInput::kEscapeDelay + 5ms);
    EXPECT_TRUE(input_->delayOver());
    EXPECT_EQ(input_->delayLeftMs(), 0);
    EXPECT_EQ(describe(events(input_->delayOver())), describe({key(0x011B)}));
    EXPECT_FALSE(input_->incomplete());
    // What comes after it is a key of its own, not Alt with it.
    type("x");
    ASSERT_TRUE(input_->read(1000));
    // 0x2D78 is a plain 'x'; had the ESC been kept, this would be Alt-X, 0x2D00.
    EXPECT_EQ(describe(events()), describe({key(0x2D78)}));
}

TEST_F(TtyInputTest, AnUnfinishedSequenceIsDroppedOnceTheDelayIsOver) {
    type("\x1b[1;5");
    ASSERT_TRUE(input_->read(1000));
    EXPECT_TRUE(events().empty());
    std::this_thread::sleep_for(TtyInput::kEscapeDelay + 5ms);
    ASSERT_TRUE(input_->delayOver());
    EXPECT_TRUE(events(true).empty());
    EXPECT_FALSE(input_->incomplete());
    // Had the five bytes stayed, the 'a' would have ended the sequence instead of being a key.
    type("a");
    ASSERT_TRUE(input_->read(1000));
    EXPECT_EQ(describe(events()), describe({key(0x1E61)}));
}

TEST_F(TtyInputTest, TheEndOfTheInputComesAfterWhatWasTypedBeforeIt) {
    type("a\x1b");
    hangUp();
    // A closed pipe still delivers what was written before, so the first read succeeds and only
    // the second meets the end.
    ASSERT_TRUE(input_->read(1000));
    EXPECT_FALSE(input_->ended());
    EXPECT_EQ(describe(events()), describe({key(0x1E61)}));
    EXPECT_FALSE(input_->read(1000));
    EXPECT_TRUE(input_->ended());
    // The last ESC, with no more to come, is still the Esc key.
    EXPECT_EQ(describe(events(true)), describe({key(0x011B)}));
}

TEST_F(TtyInputTest, AWaitEndsAtANoticeAtTheTimeOutOrWithBytes) {
    // Nothing: the time-out, no notice, no end.
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(input_->read(30));
    // Slightly less than the 30 ms asked for, to leave room for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 25ms);
    EXPECT_EQ(notices_, 0);
    EXPECT_FALSE(input_->ended());

    // A notice alone.
    ASSERT_EQ(::write(notice_[1], "C", 1), 1);
    // The result tells only whether bytes came from the terminal: a notice ends the wait, yet
    // read() returns false.
    EXPECT_FALSE(input_->read(1000));
    EXPECT_EQ(notices_, 1);
    EXPECT_FALSE(input_->ended());

    // A notice and bytes together: both taken in one wait.
    ASSERT_EQ(::write(notice_[1], "W", 1), 1);
    type("a");
    // The notice must not make the wait return before the waiting byte is taken.
    EXPECT_TRUE(input_->read(1000));
    EXPECT_EQ(notices_, 2);
    EXPECT_EQ(describe(events()), describe({key(0x1E61)}));
}

TEST_F(TtyInputTest, InputLongerThanOneReadArrivesWholeOverSeveralReads) {
    const std::string typed(10000, 'a');
    // Nothing reads while this is written, so the text must fit in the pipe's buffer, which 10000
    // bytes do by default on Linux.
    type(typed);
    size_t keys = 0;
    int reads = 0;
    // A read that times out ends the loop, so lost bytes show up as a wrong count and not as a
    // hang.
    while (keys < typed.size() && input_->read(100)) {
        ++reads;
        for (const auto& e : events()) {
            EXPECT_EQ(e.key, 0x1E61);
            ++keys;
        }
    }
    EXPECT_EQ(keys, typed.size());
    EXPECT_GT(reads, 1);
    EXPECT_FALSE(input_->read(10));
}

// The drain on a socket pair standing in for the terminal: it asks for the cursor position
// and drops what comes up to the answer.
struct DrainRow {
    const char* name;
    std::vector<std::string> answer;  // written 60 ms apart
    std::chrono::milliseconds timeout;
    // The lower bound shows that the drain waited for the last piece; the upper one, well below a
    // 2000 ms time-out, that it stopped at the answer.
    std::chrono::milliseconds atLeast, below;
};

class TtyInputDrain : public ::testing::TestWithParam<DrainRow> {};

TEST_P(TtyInputDrain, DropsReportsUpToTheCursorPositionOrTheTimeOut) {
    const DrainRow& c = GetParam();
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::string asked;
    // The terminal's side needs its own thread, since drain() blocks while it waits for a reply.
    // It answers only after the question has arrived.
    std::thread terminal([&] {
        char buffer[16];
        ssize_t n = ::read(pair[1], buffer, sizeof buffer);
        if (n > 0) asked.assign(buffer, static_cast<size_t>(n));
        for (size_t i = 0; i < c.answer.size(); ++i) {
            // No pause before the first piece, so a row with two pieces takes about 60 ms, above
            // its lower bound of 50.
            if (i) std::this_thread::sleep_for(60ms);
            (void)!::write(pair[1], c.answer[i].data(), c.answer[i].size());
        }
    });
    auto started = std::chrono::steady_clock::now();
    TtyInput::drain(pair[0], c.timeout);
    auto took = std::chrono::steady_clock::now() - started;
    // Joining comes before `asked` is looked at, because the thread writes it, and before the
    // sockets it uses are closed.
    terminal.join();
    // This asks for the cursor position; the answer has the form ESC [ row ; column R.
    EXPECT_EQ(asked, "\x1b[6n");
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, c.below);
    ::close(pair[0]);
    ::close(pair[1]);
}

// "\x1b[R" ends in the same letter but carries no row and column, so the drain must go on to
// "\x1b[1;1R". With no answer at all, it gives up at the 150 ms time-out.
const DrainRow kDrains[] = {
    {"TheAnswerAtOnce",
     {"\x1b[<0;3;3m"
      "x\x1b[12;40R"},
     2000ms,
     0ms,
     1000ms},
    {"TheAnswerInTwoPieces", {"\x1b[<0;3;3m\x1b[12;", "40R"}, 2000ms, 50ms, 1000ms},
    {"AReportLikeItIsNotTheAnswer", {"\x1b[R", "\x1b[1;1R"}, 2000ms, 50ms, 1000ms},
    {"NoAnswer", {"\x1b[<0;3;3m"}, 150ms, 140ms, 1000ms},
};

INSTANTIATE_TEST_SUITE_P(Rows, TtyInputDrain, ::testing::ValuesIn(kDrains), zqtest::RowName{});

}  // namespace
}  // namespace zqhost

namespace zqhost {
namespace {

// A peer the session follows (a QMP monitor) wakes a wait for ever, as a key does, and is said
// apart from the keys: nothing of the peer's goes into the input.
TEST_F(TtyInputTest, APeerThatBecomesReadableEndsAWaitWithoutInput) {
    int peer[2];
    ASSERT_EQ(pipe2(peer, O_CLOEXEC), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(::write(peer[1], "{", 1), 1);
    });
    bool peerReady = false;
    EXPECT_FALSE(input_->read(-1, peer[0], peerReady));
    writer.join();
    EXPECT_TRUE(peerReady);
    EXPECT_TRUE(events().empty());
    // A key and the peer at once: both said, the key in the input.
    type("a");
    EXPECT_TRUE(input_->read(-1, peer[0], peerReady));
    EXPECT_TRUE(peerReady);
    ASSERT_EQ(events().size(), 1u);
    // Without a peer (-1) only the terminal and the notices are waited on.
    EXPECT_FALSE(input_->read(0, -1, peerReady));
    EXPECT_FALSE(peerReady);
    ::close(peer[0]);
    ::close(peer[1]);
}

}  // namespace
}  // namespace zqhost
