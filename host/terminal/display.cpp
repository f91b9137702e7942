/*
 * Shows the machine's video memory, cursor, beeps and dropped keys on a terminal through curses.
 * open() starts curses and prepares the colour pairs, and resize() decides whether the screen
 * fits. Each paint() then copies the changed cells into stdscr, lays the dropped-keys notice over
 * them and lets curses send the result. Whatever spoils the picture in stdscr invalidates diff_,
 * so that the next normal paint draws the cells again. The descriptor stays the caller's: it is
 * used here but not closed.
 */
#include "host/terminal/display.h"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/common/cp437.h"
#include "host/common/errors.h"
#include "host/common/fd.h"
#include "machine/machine.h"

// The curses pseudo-functions (erase, clear, move ...) would clash with ordinary names.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace zqhost {
namespace {

std::string termName() {
    const char* term = std::getenv("TERM");
    return term ? term : "";
}

}  // namespace

// tigetstr gives null for an absent capability and -1 for a name that is not a string capability;
// both come back empty. It reads the current terminal's description, so newterm must have
// succeeded first.
std::string Display::capability(const char* name) {
    const char* text = tigetstr(name);
    if (!text || text == reinterpret_cast<const char*>(-1)) return {};
    return text;
}

std::unique_ptr<Display> Display::open(int fd) {
    std::unique_ptr<Display> display(new Display);
    display->fd_ = fd;
    // The streams get duplicates, so closing them in the destructor leaves fd itself open.
    display->out_ = fdopen(fcntl(fd, F_DUPFD_CLOEXEC, 0), "w");
    display->in_ = fdopen(fcntl(fd, F_DUPFD_CLOEXEC, 0), "r");
    SCREEN* s =
        (display->out_ && display->in_) ? newterm(nullptr, display->out_, display->in_) : nullptr;
    // A throw from here on destroys display, and its destructor frees whichever of the screen and
    // streams exist.
    if (!s) throw TerminalError("cannot use the terminal type '" + termName() + "'");
    display->screen_ = s;
    set_term(s);
    if (capability("cup").empty()) {
        // A terminal that cannot place the cursor (dumb, a printer) would show a scramble.
        endwin();
        throw TerminalError("cannot use the terminal type '" + termName() +
                            "': it cannot move the cursor");
    }
    // Raw mode delivers Ctrl-C and its like as bytes instead of signals, and nonl() keeps Enter's
    // carriage return from turning into a line feed.
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);  // the decoder reads the terminal's own bytes
    Display& d = *display;
    if (has_colors() && start_color() == OK) {
        if (COLORS >= 16 && COLOR_PAIRS >= 16 * 16)
            d.colourLevel_ = 16;
        else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8)
            d.colourLevel_ = 8;
        d.brightBackgrounds_ = d.colourLevel_ == 16;
        int combinations = d.colourLevel_ * d.colourLevel_;
        // Pair 0 cannot be set; a terminal with no pair to spare (screen and linux have exactly
        // 64) gets light grey on black from it, which curses takes its default colours to be.
        d.pairZero_ = COLOR_PAIRS < combinations + 1;
        for (int bg = 0; bg < d.colourLevel_; ++bg)
            for (int fg = 0; fg < d.colourLevel_; ++fg)
                if (short pair = d.pairFor(bg * d.colourLevel_ + fg); pair != 0)
                    init_pair(pair, static_cast<short>(fg), static_cast<short>(bg));
    }
    // Starting from the current counts keeps beeps and drops from before the display opened from
    // being announced.
    d.beeps_ = zqm::machine().video().beeps();
    d.droppedSeen_ = zqm::machine().keyboard().dropped();
    return display;
}

// The screen goes before the streams it was built on.
Display::~Display() {
    if (screen_) delscreen(screen_);
    if (out_) std::fclose(out_);
    if (in_) std::fclose(in_);
}

void Display::end() {
    if (screen_) endwin();
}

void Display::resize() {
    winsize size{};
    // Without a usable size from the terminal, curses keeps the one it has.
    if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
    tooSmall_ = LINES < zqm::kScreenRows || COLS < zqm::kScreenColumns;
    werase(stdscr);
    // Makes curses clear the terminal and send everything at the next update, since a resize may
    // have disturbed what it believes is there.
    clearok(curscr, TRUE);
    diff_.invalidate();
}

void Display::forgetCursor() {
    // curses must learn that the terminal shows its own cursor before it is told to hide it.
    curs_set(1);
    // Matches neither 0 nor 1, so the next paint must call curs_set again.
    cursorShown_ = -1;
    formSent_ = false;
}

// Numbers a colour combination the same way for init_pair and for painting. Without sharing, 0 to
// 63 become pairs 1 to 64. With it, 7 takes pair 0, 6 becomes 7 and 8 stays 8, so 64 combinations
// fill pairs 0 to 63 with no clash.
short Display::pairFor(int combination) const {
    constexpr int kGreyOnBlack = 7;  // background 0, foreground 7
    if (!pairZero_) return static_cast<short>(combination + 1);
    if (combination == kGreyOnBlack) return 0;
    return static_cast<short>(combination < kGreyOnBlack ? combination + 1 : combination);
}

void Display::ringBeeps() {
    unsigned beeps = zqm::machine().video().beeps();
    // Only a change in the count matters, so several beeps between two paints ring once.
    if (beeps == beeps_) return;
    beeps_ = beeps;
    beep();
}

// Two drops followed by three more while the notice is up show as 5 and restart its three seconds;
// once it has gone, those three would show as 3. Expiry is noticed only when a paint calls this.
void Display::updateDroppedNotice() {
    constexpr auto kNoticeTime = std::chrono::seconds(3);
    unsigned dropped = zqm::machine().keyboard().dropped();
    auto now = std::chrono::steady_clock::now();
    // Otherwise new drops would go unreported until the count passed its old value.
    if (dropped < droppedSeen_) droppedSeen_ = dropped;  // the machine was reset
    if (dropped > droppedSeen_) {
        // Drops that follow each other add up while the notice is up.
        droppedShown_ = (noticeUp_ ? droppedShown_ : 0) + (dropped - droppedSeen_);
        droppedSeen_ = dropped;
        noticeUntil_ = now + kNoticeTime;
        noticeUp_ = true;
    } else if (noticeUp_ && now >= noticeUntil_) {
        noticeUp_ = false;
        diff_.invalidate();  // the cells under the notice are drawn again
    }
}

void Display::drawDroppedNotice() {
    if (!noticeUp_) return;
    std::string text = " " + droppedKeysNotice(droppedShown_) + " ";
    // Right-aligned on the bottom row: a text of 30 characters starts at column 50. One wider than
    // the screen starts at 0 and is cut.
    int column = zqm::kScreenColumns - static_cast<int>(text.size());
    wattron(stdscr, A_REVERSE);
    mvwaddnstr(stdscr, zqm::kScreenRows - 1, std::max(column, 0), text.c_str(),
               zqm::kScreenColumns);
    wattroff(stdscr, A_REVERSE);
}

void Display::paintTooSmall() {
    werase(stdscr);
    char text[96];
    std::snprintf(text, sizeof text, "zqhost needs a terminal of 80x25; this one is %dx%d.", COLS,
                  LINES);
    mvwaddnstr(stdscr, 0, 0, text, COLS);
    mvwaddnstr(stdscr, 1, 0, "Enlarge it to go on, or press F10 to quit.", COLS);
    if (cursorShown_ != 0) curs_set(0);
    cursorShown_ = 0;
    wnoutrefresh(stdscr);
    doupdate();
    // stdscr now holds the message, so the diff's record of the cells no longer applies.
    diff_.invalidate();
}

void Display::paint() {
    // Comes before the size check so that beeps sound on a too-small terminal as well.
    ringBeeps();
    if (tooSmall_) {
        paintTooSmall();
        return;
    }
    // Must precede the diff: an expiring notice invalidates it, and the cells underneath are then
    // restored in this same paint.
    updateDroppedNotice();
    const zqm::Video& video = zqm::machine().video();
    for (const CellRun& run : diff_.update(ScreenDiff::capture(video))) {
        for (int column = run.column; column < run.column + run.length; ++column) {
            uint8_t attribute = video.attribute(column, run.row);
            wchar_t text[2] = {
                static_cast<wchar_t>(cp437ToUnicode(video.character(column, run.row))), 0};
            // A zero would end the string given to setcchar and leave the cell without a
            // character.
            if (text[0] == 0) text[0] = L' ';
            TermColours colours = attributeColours(attribute, brightBackgrounds_);
            attr_t attrs = A_NORMAL;
            short pair = 0;
            if (colourLevel_ == 16) {
                pair = pairFor(colours.background * 16 + colours.foreground);
            } else if (colourLevel_ == 8) {
                // Eight colours lack the bright half, so bold stands in for it: foreground 14 on
                // background 1 becomes 6 with bold, combination 14.
                pair = pairFor((colours.background & 7) * 8 + (colours.foreground & 7));
                if (colours.foreground & 8) attrs |= A_BOLD;
            } else {
                // Without colours, a background other than black shows as reverse: 0x1F gives
                // reverse and bold, 0x07 neither.
                if (attribute & 0x70) attrs |= A_REVERSE;
                if (attribute & 0x08) attrs |= A_BOLD;
            }
            cchar_t cell;
            setcchar(&cell, text, attrs, pair, nullptr);
            mvwadd_wch(stdscr, run.row, column, &cell);
        }
    }
    // Drawn on every paint, after the cells, because changed cells may have overwritten it.
    drawDroppedNotice();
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
        // The shape sequence bypasses curses' stream, so what is buffered there has to go out
        // first to keep the order.
        std::fflush(out_);
        writeAll(fd_, sequence, std::strlen(sequence));
        cursorForm_ = form;
        formSent_ = true;
    }
}

}  // namespace zqhost
