#include "host/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "host/cp437.h"
#include "machine/machine.h"

// The curses pseudo-functions (erase, clear, move ...) would clash with ordinary names.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace zqhost {
namespace {

// How long the rest of an escape sequence may take to arrive before a lone ESC is the Esc key.
constexpr int kEscapeDelayMs = 25;
// How long the terminal may take to answer the position query that ends the drain of input.
constexpr int kDrainMs = 200;

// Mouse reports (press and release, drags, SGR encoding), xterm's modifyOtherKeys level 1 and
// kitty's disambiguate flag (pushed, so popping it restores what the shell had): the two ways
// a terminal can tell Ctrl-Enter from Enter.
constexpr char kModesOn[] = "\x1b[?1000h\x1b[?1002h\x1b[?1006h\x1b[>4;1m\x1b[>1u";
// In reverse order, with the cursor's form and the colours back to the terminal's defaults.
constexpr char kModesOff[] = "\x1b[<u\x1b[>4m\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[0 q\x1b[0m";

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE};
const int kOtherSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

// What the signal handlers need, prepared while the terminal is set up: they may use only
// async-signal-safe calls (write, tcsetattr, dup2 ...), never curses.
struct Shared {
    bool exists = false;
    int fd = -1;
    int wakeRead = -1, wakeWrite = -1;
    termios original{};
    termios raw{};
    char enter[512] = {};  // alternate screen, then our modes
    size_t enterLength = 0;
    char leave[512] = {};  // our modes off, cursor on, main screen
    size_t leaveLength = 0;
    volatile sig_atomic_t active = 0;  // the terminal is in our modes
    int savedStderr = -1;              // the real standard error while it is captured
    int capture = -1;                  // the file it is captured in
    struct sigaction previous[std::size(kEndingSignals) + std::size(kOtherSignals)] = {};
};
Shared g;

void writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void append(char* buffer, size_t& length, size_t size, const char* text) {
    if (!text || text == reinterpret_cast<const char*>(-1)) return;
    size_t n = std::strlen(text);
    if (length + n >= size) return;
    std::memcpy(buffer + length, text, n);
    length += n;
}

// Out of our modes, at once and without curses (a signal handler, atexit).
void leaveModes() {
    if (!g.active) return;
    g.active = 0;
    writeAll(g.fd, g.leave, g.leaveLength);
    tcsetattr(g.fd, TCSADRAIN, &g.original);
    tcflush(g.fd, TCIFLUSH);
}

void enterModes() {
    if (g.active) return;
    tcsetattr(g.fd, TCSADRAIN, &g.raw);
    writeAll(g.fd, g.enter, g.enterLength);
    g.active = 1;
}

// Standard error back to the terminal, with what was written to it meanwhile.
void releaseStderr() {
    if (g.savedStderr < 0) return;
    int saved = g.savedStderr;
    g.savedStderr = -1;
    dup2(saved, STDERR_FILENO);
    ::close(saved);
    if (lseek(g.capture, 0, SEEK_SET) == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(g.capture, buffer, sizeof buffer)) > 0)
            writeAll(STDERR_FILENO, buffer, static_cast<size_t>(n));
    }
    ::close(g.capture);
    g.capture = -1;
}

void notify(char what) {
    if (g.wakeWrite >= 0) [[maybe_unused]]
        auto n = ::write(g.wakeWrite, &what, 1);
}

void onEndingSignal(int signal) {
    leaveModes();
    releaseStderr();
    // The handler was reset to the default action: this ends the process as the signal would
    // have (for a fault, with the same core dump).
    raise(signal);
}

void onStop(int) {
    int savedErrno = errno;
    leaveModes();
    struct sigaction stop = {};
    stop.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &stop, nullptr);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &mask, nullptr);
    raise(SIGTSTP);  // stopped here until continued
    struct sigaction again = {};
    again.sa_handler = onStop;
    sigemptyset(&again.sa_mask);
    sigaction(SIGTSTP, &again, nullptr);
    enterModes();
    notify('C');
    errno = savedErrno;
}

void onContinue(int) {
    int savedErrno = errno;
    // Stopped by SIGSTOP the terminal kept our modes, but the shell may have reset the line
    // discipline; after SIGTSTP everything comes back.
    if (g.active)
        tcsetattr(g.fd, TCSADRAIN, &g.raw);
    else
        enterModes();
    notify('C');
    errno = savedErrno;
}

void onResize(int) {
    int savedErrno = errno;
    notify('W');
    errno = savedErrno;
}

void installHandlers() {
    size_t k = 0;
    for (int signal : kEndingSignals) {
        struct sigaction action = {};
        action.sa_handler = onEndingSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(signal, &action, &g.previous[k++]);
    }
    for (int signal : kOtherSignals) {
        struct sigaction action = {};
        action.sa_handler = signal == SIGTSTP ? onStop : signal == SIGCONT ? onContinue : onResize;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a wait in poll() returns to look at the notice at once.
        sigaction(signal, &action, &g.previous[k++]);
    }
}

void removeHandlers() {
    size_t k = 0;
    for (int signal : kEndingSignals) sigaction(signal, &g.previous[k++], nullptr);
    for (int signal : kOtherSignals) sigaction(signal, &g.previous[k++], nullptr);
}

void atExit() {
    if (!g.exists) return;
    leaveModes();
    releaseStderr();
}

bool utf8Locale() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && std::strcmp(codeset, "UTF-8") == 0;
}

int milliseconds(std::chrono::steady_clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// Whether `bytes` hold a cursor position report, ESC [ row ; column R.
bool answersPosition(const std::string& bytes) {
    for (size_t at = bytes.find("\x1b["); at != std::string::npos;
         at = bytes.find("\x1b[", at + 1)) {
        size_t i = at + 2;
        while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
        if (i < bytes.size() && i > at + 2 && bytes[i] == 'R') return true;
    }
    return false;
}

SCREEN* asScreen(void* p) {
    return static_cast<SCREEN*>(p);
}

}  // namespace

std::unique_ptr<Terminal> Terminal::open(std::string& error) {
    if (g.exists) {
        error = "the terminal is already in use";
        return nullptr;
    }
    std::unique_ptr<Terminal> terminal(new Terminal);
    if (!terminal->setUp(error)) return nullptr;
    return terminal;
}

bool Terminal::setUp(std::string& error) {
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "no terminal to run in (without one, run a script with --script)";
        return false;
    }
    termios original{};
    int wake[2];
    if (tcgetattr(fd, &original) != 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(fd);
        error = "cannot set up the terminal";
        return false;
    }
    g = Shared{};
    g.exists = true;
    g.fd = fd;
    g.original = original;
    g.wakeRead = wake[0];
    g.wakeWrite = wake[1];

    // CP437's glyphs need a UTF-8 terminal; a plain C locale is the usual reason for its lack.
    std::setlocale(LC_ALL, "");
    if (!utf8Locale()) std::setlocale(LC_CTYPE, "C.UTF-8");

    // Ours before curses starts, so that curses installs none of its own.
    installHandlers();
    static bool atExitInstalled = false;
    if (!atExitInstalled) {
        std::atexit(atExit);
        atExitInstalled = true;
    }

    FILE* out = fdopen(fcntl(fd, F_DUPFD_CLOEXEC, 0), "w");
    FILE* in = fdopen(fcntl(fd, F_DUPFD_CLOEXEC, 0), "r");
    out_ = out;
    in_ = in;
    SCREEN* screen = (out && in) ? newterm(nullptr, out, in) : nullptr;
    if (!screen) {
        const char* term = std::getenv("TERM");
        error = std::string("cannot use the terminal type '") + (term ? term : "") + "'";
        return false;
    }
    screen_ = screen;
    set_term(screen);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);  // the decoder reads the terminal's own bytes
    if (has_colors() && start_color() == OK) {
        if (COLORS >= 16 && COLOR_PAIRS > 256) {
            colourLevel_ = 16;
            brightBackgrounds_ = true;
            for (int bg = 0; bg < 16; ++bg)
                for (int fg = 0; fg < 16; ++fg)
                    init_pair(static_cast<short>(1 + bg * 16 + fg), static_cast<short>(fg),
                              static_cast<short>(bg));
        } else if (COLORS >= 8 && COLOR_PAIRS > 64) {
            colourLevel_ = 8;
            for (int bg = 0; bg < 8; ++bg)
                for (int fg = 0; fg < 8; ++fg)
                    init_pair(static_cast<short>(1 + bg * 8 + fg), static_cast<short>(fg),
                              static_cast<short>(bg));
        }
    }
    tcgetattr(fd, &g.raw);
    append(g.enter, g.enterLength, sizeof g.enter, tigetstr("smcup"));
    append(g.enter, g.enterLength, sizeof g.enter, kModesOn);
    append(g.leave, g.leaveLength, sizeof g.leave, kModesOff);
    append(g.leave, g.leaveLength, sizeof g.leave, tigetstr("cnorm"));
    append(g.leave, g.leaveLength, sizeof g.leave, tigetstr("rmcup"));
    // curses has entered the alternate screen; our modes go with it.
    writeAll(fd, kModesOn, sizeof kModesOn - 1);
    g.active = 1;

    if (isatty(STDERR_FILENO)) {
        char path[] = "/tmp/zqhost-stderr-XXXXXX";
        int capture = mkstemp(path);
        if (capture >= 0) {
            unlink(path);
            g.capture = capture;
            g.savedStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
            dup2(capture, STDERR_FILENO);
        }
    }
    resize();
    return true;
}

Terminal::~Terminal() {
    release();
    if (screen_) delscreen(asScreen(screen_));
    if (out_) std::fclose(static_cast<FILE*>(out_));
    if (in_) std::fclose(static_cast<FILE*>(in_));
    if (g.fd >= 0) ::close(g.fd);
    if (g.wakeRead >= 0) ::close(g.wakeRead);
    if (g.wakeWrite >= 0) ::close(g.wakeWrite);
    g.fd = g.wakeRead = g.wakeWrite = -1;
    g.exists = false;
}

void Terminal::release() {
    if (!g.exists || g.fd < 0) return;
    if (g.active) {
        writeAll(g.fd, kModesOff, sizeof kModesOff - 1);
        // Reports already on their way (a mouse release, a key's repeat) must not reach the
        // shell: ask for the cursor position and drop everything up to the answer.
        static constexpr char kAsk[] = "\x1b[6n";
        writeAll(g.fd, kAsk, sizeof kAsk - 1);
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainMs);
        std::string seen;
        while (!answersPosition(seen)) {
            pollfd p{g.fd, POLLIN, 0};
            int left = milliseconds(until);
            if (left == 0 || poll(&p, 1, left) <= 0) break;
            char buffer[256];
            ssize_t n = ::read(g.fd, buffer, sizeof buffer);
            if (n <= 0) break;
            seen.append(buffer, static_cast<size_t>(n));
        }
        if (screen_) endwin();
        g.active = 0;
    }
    tcsetattr(g.fd, TCSADRAIN, &g.original);
    tcflush(g.fd, TCIFLUSH);
    releaseStderr();
    removeHandlers();
}

void Terminal::resize() {
    winsize size{};
    if (ioctl(g.fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
    tooSmall_ = LINES < zqm::kScreenRows || COLS < zqm::kScreenColumns;
    werase(stdscr);
    clearok(curscr, TRUE);
    diff_.invalidate();
}

void Terminal::handleNotices() {
    char notices[64];
    bool any = false, continued = false;
    ssize_t n;
    while ((n = ::read(g.wakeRead, notices, sizeof notices)) > 0) {
        any = true;
        for (ssize_t i = 0; i < n; ++i) continued |= notices[i] == 'C';
    }
    if (!any) return;
    if (continued) {
        // The terminal forgot the cursor we gave it: it shows its own again, as curses must
        // learn before it is told to hide it.
        curs_set(1);
        cursorShown_ = -1;
        formSent_ = false;
    }
    resize();
}

void Terminal::paintTooSmall() {
    werase(stdscr);
    char text[96];
    std::snprintf(text, sizeof text, "zqhost needs a terminal of 80x25; this one is %dx%d.", COLS,
                  LINES);
    mvwaddnstr(stdscr, 0, 0, text, COLS);
    mvwaddnstr(stdscr, 1, 0, "Enlarge it to go on.", COLS);
    if (cursorShown_ != 0) curs_set(0);
    cursorShown_ = 0;
    wnoutrefresh(stdscr);
    doupdate();
    diff_.invalidate();
}

void Terminal::paint() {
    if (tooSmall_) {
        paintTooSmall();
        return;
    }
    const zqm::Video& video = zqm::machine().video();
    for (const CellRun& run : diff_.update(ScreenDiff::capture(video))) {
        for (int column = run.column; column < run.column + run.length; ++column) {
            uint8_t attribute = video.attribute(column, run.row);
            wchar_t text[2] = {
                static_cast<wchar_t>(cp437ToUnicode(video.character(column, run.row))), 0};
            if (text[0] == 0) text[0] = L' ';
            TermColours colours = attributeColours(attribute, brightBackgrounds_);
            attr_t attrs = A_NORMAL;
            short pair = 0;
            if (colourLevel_ == 16) {
                pair = static_cast<short>(1 + colours.background * 16 + colours.foreground);
            } else if (colourLevel_ == 8) {
                pair =
                    static_cast<short>(1 + (colours.background & 7) * 8 + (colours.foreground & 7));
                if (colours.foreground & 8) attrs |= A_BOLD;
            } else {
                if (attribute & 0x70) attrs |= A_REVERSE;
                if (attribute & 0x08) attrs |= A_BOLD;
            }
            cchar_t cell;
            setcchar(&cell, text, attrs, pair, nullptr);
            mvwadd_wch(stdscr, run.row, column, &cell);
        }
    }
    CursorForm form = cursorForm(video.cursorFirstLine(), video.cursorLastLine());
    int shown = form == CursorForm::Hidden ? 0 : 1;
    if (shown)
        wmove(stdscr, std::clamp(video.cursorRow(), 0, zqm::kScreenRows - 1),
              std::clamp(video.cursorColumn(), 0, zqm::kScreenColumns - 1));
    wnoutrefresh(stdscr);
    if (shown != cursorShown_) curs_set(shown);
    cursorShown_ = shown;
    doupdate();
    if (shown && (!formSent_ || form != cursorForm_)) {
        // DECSCUSR: 2 a steady block, 4 a steady underline.
        const char* sequence = form == CursorForm::Block ? "\x1b[2 q" : "\x1b[4 q";
        std::fflush(static_cast<FILE*>(out_));
        writeAll(g.fd, sequence, std::strlen(sequence));
        cursorForm_ = form;
        formSent_ = true;
    }
}

bool Terminal::readInput(int timeoutMs) {
    pollfd fds[2] = {{g.fd, POLLIN, 0}, {g.wakeRead, POLLIN, 0}};
    int ready = poll(fds, 2, timeoutMs);
    if (ready < 0) {
        if (errno != EINTR) ended_ = true;
        return false;
    }
    if (fds[1].revents & POLLIN) handleNotices();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[4096];
        ssize_t n = ::read(g.fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes_.append(buffer, static_cast<size_t>(n));
            return true;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
    }
    return false;
}

bool Terminal::inputWaiting() {
    if (bytes_.empty() && !ended_) {
        paint();
        readInput(0);
    }
    return !bytes_.empty() || ended_;
}

std::optional<TermEvent> Terminal::next() {
    for (;;) {
        while (!bytes_.empty()) {
            DecodeResult r = decodeTerminalInput(bytes_, false);
            if (r.needMore) {
                // The rest of a sequence follows within the escape delay, or never comes.
                auto until =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(kEscapeDelayMs);
                bool more = false;
                while (!more && !ended_ && milliseconds(until) > 0)
                    more = readInput(milliseconds(until));
                if (more) continue;
                r = decodeTerminalInput(bytes_, true);
            }
            bytes_.erase(0, std::max<size_t>(r.consumed, 1));
            if (r.event.kind == TermEvent::Kind::None || tooSmall_) continue;
            return r.event;
        }
        if (ended_) return std::nullopt;
        paint();
        readInput(-1);
    }
}

}  // namespace zqhost
