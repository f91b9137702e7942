#include "host/terminal/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstring>

#include "host/common/ending.h"
#include "host/common/fd.h"
#include "host/common/keys.h"

namespace zqhost {
namespace {

// How long the terminal may take to answer the position query that ends the drain of input.
constexpr auto kDrain = std::chrono::milliseconds(200);

// Mouse reports (press and release, drags, SGR encoding), xterm's modifyOtherKeys level 1 and
// kitty's disambiguate flag (pushed, so popping it restores what the shell had): the two ways
// a terminal can tell Ctrl-Enter from Enter.
constexpr char kModesOn[] = "\x1b[?1000h\x1b[?1002h\x1b[?1006h\x1b[>4;1m\x1b[>1u";
// In reverse order, with the cursor's form and the colours back to the terminal's defaults.
constexpr char kModesOff[] = "\x1b[<u\x1b[>4m\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[0 q\x1b[0m";

bool utf8Locale() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && std::strcmp(codeset, "UTF-8") == 0;
}

}  // namespace

Terminal::Tty::~Tty() {
    if (fd >= 0) ::close(fd);
}

std::unique_ptr<Terminal> Terminal::open() {
    if (SignalGuard::inUse()) throw TerminalError("the terminal is already in use");
    std::unique_ptr<Terminal> t(new Terminal);
    t->tty_.fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    int fd = t->tty_.fd;
    if (fd < 0)
        throw TerminalError("no terminal to run in (without one, run a script with --script)");
    termios original{};
    if (tcgetattr(fd, &original) == 0) t->guard_ = SignalGuard::install(fd, original);
    if (!t->guard_) throw TerminalError("cannot set up the terminal");

    // CP437's glyphs need a UTF-8 terminal; a plain C locale is the usual reason for its lack.
    std::setlocale(LC_ALL, "");
    if (!utf8Locale()) std::setlocale(LC_CTYPE, "C.UTF-8");

    t->display_ = Display::open(fd);
    // curses has entered the alternate screen; the modes go with it.
    t->guard_->entered(Display::capability("smcup") + kModesOn,
                       kModesOff + Display::capability("cnorm") + Display::capability("rmcup"));
    writeAll(fd, kModesOn, sizeof kModesOn - 1);

    t->stderr_ = std::make_unique<StderrCapture>();
    t->guard_->onRelease(
        [](void* capture) noexcept { static_cast<StderrCapture*>(capture)->release(); },
        t->stderr_.get());
    Terminal* self = t.get();
    t->input_ =
        std::make_unique<TtyInput>(fd, t->guard_->noticeFd(), [self] { self->handleNotices(); });
    t->display_->resize();
    return t;
}

Terminal::~Terminal() {
    release();
}

void Terminal::release() {
    if (!guard_) return;
    if (guard_->active()) {
        writeAll(tty_.fd, kModesOff, sizeof kModesOff - 1);
        TtyInput::drain(tty_.fd, kDrain);
        if (display_) display_->end();
        guard_->left();
    }
    guard_->restore();
    if (stderr_) stderr_->release();
    guard_->removeHandlers();
}

void Terminal::handleNotices() {
    SignalGuard::Notices notices = guard_->takeNotices();
    if (!notices.any) return;
    noticed_ = true;
    // The terminal forgot the cursor we gave it after a stop.
    if (notices.continued) display_->forgetCursor();
    display_->resize();
}

void Terminal::paint() {
    noticed_ = false;
    display_->paint();
}

void Terminal::repaintAll() {
    display_->resize();
    paint();
}

std::optional<TermEvent> Terminal::decode(bool delayOver) {
    while (auto event = input_->decode(delayOver)) {
        if (!display_->tooSmall()) return event;
        // Nothing can be seen to type at, but the way out is always open.
        if (event->kind == TermEvent::Kind::Key &&
            (event->key == key::F10 || event->key == key::AltX)) {
            TermEvent quit;
            quit.kind = TermEvent::Kind::Quit;
            return quit;
        }
    }
    return std::nullopt;
}

std::optional<TermEvent> Terminal::endEvent() {
    if (!ending::requested() || endGiven_) return std::nullopt;
    endGiven_ = true;
    TermEvent quit;
    quit.kind = TermEvent::Kind::Quit;
    return quit;
}

std::optional<TermEvent> Terminal::next() {
    return nextOrPeer(-1);
}

std::optional<TermEvent> Terminal::nextOrPeer(int peerFd) {
    for (;;) {
        if (auto event = endEvent()) return event;
        if (auto event = decode(false)) return event;
        if (input_->incomplete()) {
            // The rest of a sequence follows within the escape delay, or never comes.
            int left = input_->delayLeftMs();
            if (left > 0 && !input_->ended()) {
                input_->read(left);
                continue;
            }
            if (auto event = decode(true)) return event;
            continue;
        }
        if (input_->ended()) return std::nullopt;
        paint();
        bool peerReady = false;
        input_->read(-1, peerFd, peerReady);
        if (peerReady) return TermEvent{};
    }
}

std::optional<TermEvent> Terminal::poll() {
    if (auto event = endEvent()) return event;
    if (!input_->ended()) input_->read(0);
    if (noticed_) paint();
    std::optional<TermEvent> event = decode(false);
    if (!event && input_->incomplete() && input_->delayOver()) event = decode(true);
    return event;
}

}  // namespace zqhost
