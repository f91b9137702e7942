#include "host/debugger/views.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "host/common/keys.h"
#include "host/debugger/screen.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

constexpr uint8_t kMenu = 0x70;        // black on light grey
constexpr uint8_t kMenuLetter = 0x71;  // blue on light grey
constexpr uint8_t kPicked = 0x1F;      // white on blue
// The menu's box: its first column and row, and its width inside the frame.
constexpr int kMenuColumn = 14, kMenuRow = 4, kMenuInside = 50;
// The question's answer: an address range or a selector, as F2's dialog takes an address.
constexpr size_t kAnswerMost = 60;

// Code page 437's double frame.
constexpr uint8_t kTopLeft = 0xC9, kTopRight = 0xBB, kBottomLeft = 0xC8, kBottomRight = 0xBC,
                  kAcross = 0xCD, kDown = 0xBA;

void putCell(int column, int row, uint8_t c, uint8_t attribute) {
    zqm::machine().video().setCell(column, row, static_cast<uint16_t>(c | attribute << 8));
}

void put(int column, int row, const std::string& text, uint8_t attribute) {
    for (size_t i = 0; i < text.size(); ++i)
        putCell(column + static_cast<int>(i), row, static_cast<uint8_t>(text[i]), attribute);
}

std::string trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

std::string padded(std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
}

// A view's line in the menu and in the help: its letter, its name and what it shows.
std::string viewLine(const DebuggerViews::View& view) {
    return std::string(1, view.letter) + "  " +
           padded(view.name + (view.question.empty() ? "" : "..."), 13) + view.summary;
}

}  // namespace

void DebuggerViews::add(View view) {
    view.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(view.letter)));
    views_.push_back(std::move(view));
    kept_.emplace_back();
}

DebuggerViews::Kept& DebuggerViews::kept(size_t index) {
    return index == kHelp ? helpKept_ : kept_[index];
}

void DebuggerViews::saveScreen() {
    const auto& video = zqm::machine().video();
    saved_.clear();
    for (int row = 0; row < zqm::kScreenRows; ++row)
        for (int column = 0; column < zqm::kScreenColumns; ++column)
            saved_.push_back(video.cell(column, row));
    savedColumn_ = video.cursorColumn();
    savedRow_ = video.cursorRow();
}

void DebuggerViews::restoreScreen() {
    auto& video = zqm::machine().video();
    size_t at = 0;
    for (int row = 0; row < zqm::kScreenRows; ++row)
        for (int column = 0; column < zqm::kScreenColumns; ++column)
            if (at < saved_.size()) video.setCell(column, row, saved_[at++]);
    video.setCursorPosition(savedColumn_, savedRow_);
}

void DebuggerViews::drawUnder() {
    if (shown_) {
        shown_->draw();
        return;
    }
    restoreScreen();
}

void DebuggerViews::openMenu() {
    if (views_.empty()) {
        drawMessage("No views to show");
        return;
    }
    if (!isOpen()) saveScreen();
    asking_ = false;
    menuOpen_ = true;
    drawUnder();
    drawMenu();
}

void DebuggerViews::drawMenu() {
    const int last = kMenuRow + static_cast<int>(views_.size()) + 1;
    const std::string across(kMenuInside, static_cast<char>(kAcross));
    put(kMenuColumn, kMenuRow,
        std::string(1, static_cast<char>(kTopLeft)) + across +
            std::string(1, static_cast<char>(kTopRight)),
        kMenu);
    put(kMenuColumn + (kMenuInside - 9) / 2 + 1, kMenuRow, "[ Views ]", kMenu);
    for (size_t i = 0; i < views_.size(); ++i) {
        int row = kMenuRow + 1 + static_cast<int>(i);
        uint8_t attribute = i == menuIndex_ ? kPicked : kMenu;
        putCell(kMenuColumn, row, kDown, kMenu);
        put(kMenuColumn + 1, row, padded(" " + viewLine(views_[i]), kMenuInside), attribute);
        putCell(kMenuColumn + 2, row, static_cast<uint8_t>(views_[i].letter),
                i == menuIndex_ ? kPicked : kMenuLetter);
        putCell(kMenuColumn + kMenuInside + 1, row, kDown, kMenu);
    }
    put(kMenuColumn, last,
        std::string(1, static_cast<char>(kBottomLeft)) + across +
            std::string(1, static_cast<char>(kBottomRight)),
        kMenu);
    put(kMenuColumn + 2, last, " Letter, or Up/Down and Enter; Esc closes ", kMenu);
}

void DebuggerViews::drawQuestion() {
    drawMessage(promptLine(views_[askedIndex_].question, answer_));
}

void DebuggerViews::openHelp() {
    if (!isOpen()) saveScreen();
    menuOpen_ = asking_ = false;
    std::string text = helpKeys_;
    text += "\nThe views: F3, then a view's letter (or Up/Down and Enter)\n";
    for (const View& view : views_) text += "  " + viewLine(view) + "\n";
    text +=
        "\nIn a view\n"
        "  Up Down PgUp PgDn  a line or a screenful\n"
        "  Home End           the first or the last screenful\n"
        "  Left Right         across lines wider than the screen\n"
        "  F3                 the views' menu, over the view\n"
        "  F1                 this help\n"
        "  Esc                back to the debugger's screen\n"
        "A view opens again where it was left until the next stop; then at its top.\n";
    show(kHelp, TextView("zqhost: the debugger's keys and views", std::move(text), 0), "");
}

void DebuggerViews::key(uint16_t code) {
    if (asking_) return questionKey(code);
    if (menuOpen_) return menuKey(code);
    if (shown_) viewKey(code);
}

void DebuggerViews::menuKey(uint16_t code) {
    if (code == key::Esc || code == key::f(3)) {
        menuOpen_ = false;
        drawUnder();
        return;
    }
    const size_t count = views_.size();
    switch (code) {
        case key::Up:
            menuIndex_ = (menuIndex_ + count - 1) % count;
            break;
        case key::Down:
            menuIndex_ = (menuIndex_ + 1) % count;
            break;
        case key::Home:
            menuIndex_ = 0;
            break;
        case key::End:
            menuIndex_ = count - 1;
            break;
        case key::Enter:
            return pick(menuIndex_);
        default: {
            auto letter = static_cast<char>(std::toupper(code & 0xFF));
            for (size_t i = 0; i < count; ++i)
                if (letter != 0 && views_[i].letter == letter) return pick(i);
            return;
        }
    }
    drawMenu();
}

void DebuggerViews::pick(size_t index) {
    menuOpen_ = false;
    menuIndex_ = index;
    if (views_[index].question.empty()) return open(index, "");
    asking_ = true;
    askedIndex_ = index;
    answer_ = kept(index).argument;
    drawUnder();
    drawQuestion();
}

void DebuggerViews::questionKey(uint16_t code) {
    if (code == key::Esc) {
        asking_ = false;
        drawUnder();
        return;
    }
    if (code == key::Backspace) {
        if (!answer_.empty()) answer_.pop_back();
    } else if (code == key::Enter) {
        asking_ = false;
        return open(askedIndex_, trimmed(answer_));
    } else {
        auto c = static_cast<char>(code & 0xFF);
        if (c >= 0x20 && c < 0x7F && answer_.size() < kAnswerMost) answer_.push_back(c);
    }
    drawQuestion();
}

void DebuggerViews::open(size_t index, const std::string& argument) {
    const View& view = views_[index];
    std::string text;
    try {
        text = view.text(argument);
    } catch (const std::exception& e) {
        // Said where F2's dialog says its errors, over what was shown; the argument stays
        // for the next question.
        kept(index).argument = argument;
        drawUnder();
        drawMessage(e.what());
        return;
    }
    std::string title = argument.empty() ? view.title : view.title + " (" + argument + ")";
    size_t header = view.headerOf ? view.headerOf(text) : view.header;
    show(index, TextView(std::move(title), std::move(text), header), argument);
}

void DebuggerViews::show(size_t index, TextView view, const std::string& argument) {
    Kept& k = kept(index);
    if (k.valid && k.argument == argument) view.setPosition(k.position);
    k = {true, view.position(), argument};
    shown_ = std::move(view);
    shownIndex_ = index;
    shown_->draw();
}

void DebuggerViews::viewKey(uint16_t code) {
    if (code == key::Esc) {
        shown_.reset();
        restoreScreen();
        return;
    }
    if (code == key::f(3)) return openMenu();
    if (code == key::F1) return openHelp();
    if (!shown_->scroll(code)) return;
    kept(shownIndex_).position = shown_->position();
    shown_->draw();
}

void DebuggerViews::newStop() {
    for (Kept& k : kept_) k.valid = false;
    helpKept_.valid = false;
    if (!isOpen()) return;
    menuOpen_ = asking_ = false;
    shown_.reset();
    restoreScreen();
}

}  // namespace zqhost
