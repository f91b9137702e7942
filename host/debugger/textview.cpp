#include "host/debugger/textview.h"

#include <algorithm>

#include "host/common/keys.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

constexpr uint8_t kBar = 0x70;    // black on light grey, as the debugger's own bars
constexpr uint8_t kText = 0x07;   // light grey on black
constexpr uint8_t kLabel = 0x0B;  // light cyan on black: the header and the side marks

void put(int column, int row, std::string_view text, uint8_t attribute) {
    auto& video = zqm::machine().video();
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<uint8_t>(text[i]);
        // The texts are ASCII; anything else is shown as a dot, never as a control.
        if (c < 0x20 || c > 0x7E) c = '.';
        video.setCell(column + static_cast<int>(i), row, static_cast<uint16_t>(c | attribute << 8));
    }
}

void fillRow(int row, uint8_t attribute) {
    put(0, row, std::string(zqm::kScreenColumns, ' '), attribute);
}

// The screen's right end of a bar holds `right`, `left` what room is left of it.
void drawBar(int row, const std::string& left, const std::string& right) {
    fillRow(row, kBar);
    constexpr size_t kRoom = zqm::kScreenColumns - 2;
    std::string end = right.substr(0, kRoom);
    put(1, row, std::string_view(left).substr(0, kRoom - end.size() - (end.empty() ? 0 : 1)), kBar);
    put(static_cast<int>(zqm::kScreenColumns - 1 - end.size()), row, end, kBar);
}

}  // namespace

TextView::TextView(std::string title, std::string text, size_t headerLines)
    : title_(std::move(title)), text_(std::move(text)) {
    std::string_view all = text_;
    if (!all.empty() && all.back() == '\n') all.remove_suffix(1);
    size_t at = 0;
    while (at <= all.size() && !all.empty()) {
        size_t end = all.find('\n', at);
        if (end == std::string_view::npos) end = all.size();
        lines_.push_back(all.substr(at, end - at));
        width_ = std::max(width_, end - at);
        at = end + 1;
    }
    auto held =
        static_cast<std::ptrdiff_t>(std::min({headerLines, kMostHeaderLines, lines_.size()}));
    header_.assign(lines_.begin(), lines_.begin() + held);
    lines_.erase(lines_.begin(), lines_.begin() + held);
}

size_t TextView::bodyRows() const {
    return static_cast<size_t>(kLastRow - kFirstRow + 1) - header_.size();
}

size_t TextView::lastTop() const {
    return lines_.size() > bodyRows() ? lines_.size() - bodyRows() : 0;
}

size_t TextView::lastLeft() const {
    if (width_ <= kColumns) return 0;
    // Steps of kSideStep, the last one showing the widest line's end.
    return (width_ - kColumns + kSideStep - 1) / kSideStep * kSideStep;
}

void TextView::setPosition(ViewPosition position) {
    position_.top = std::min(position.top, lastTop());
    position_.left = std::min(position.left / kSideStep * kSideStep, lastLeft());
}

bool TextView::scroll(uint16_t code) {
    ViewPosition p = position_;
    const size_t page = bodyRows();
    switch (code) {
        case key::Up:
            p.top = p.top > 0 ? p.top - 1 : 0;
            break;
        case key::Down:
            p.top += 1;
            break;
        case key::PgUp:
            p.top = p.top > page ? p.top - page : 0;
            break;
        case key::PgDn:
            p.top += page;
            break;
        case key::Home:
        case key::CtrlHome:
            p = {};
            break;
        case key::End:
        case key::CtrlEnd:
            p = {lastTop(), 0};
            break;
        case key::Left:
            p.left = p.left > kSideStep ? p.left - kSideStep : 0;
            break;
        case key::Right:
            p.left += kSideStep;
            break;
        default:
            return false;
    }
    setPosition(p);
    return true;
}

std::string TextView::placeText() const {
    if (lines_.empty()) return "no lines";
    size_t last = std::min(position_.top + bodyRows(), lines_.size());
    std::string text = "lines " + std::to_string(position_.top + 1) + "-" + std::to_string(last) +
                       " of " + std::to_string(lines_.size());
    if (width_ > kColumns)
        text += ", columns " + std::to_string(position_.left + 1) + "-" +
                std::to_string(std::min(position_.left + kColumns, width_)) + " of " +
                std::to_string(width_);
    return text;
}

void TextView::drawLine(int row, std::string_view line, uint8_t attribute) const {
    fillRow(row, kText);
    if (position_.left > 0 && !line.empty()) put(0, row, "<", kLabel);
    if (position_.left < line.size()) put(1, row, line.substr(position_.left, kColumns), attribute);
    if (line.size() > position_.left + kColumns) put(zqm::kScreenColumns - 1, row, ">", kLabel);
}

void TextView::draw() const {
    drawBar(0, title_, placeText());
    int row = kFirstRow;
    for (std::string_view line : header_) drawLine(row++, line, kLabel);
    for (size_t i = position_.top; row <= kLastRow; ++i, ++row) {
        if (i < lines_.size()) {
            drawLine(row, lines_[i], kText);
        } else {
            fillRow(row, kText);
        }
    }
    if (lines_.empty())
        put(1, kFirstRow + static_cast<int>(header_.size()), "(nothing to show)", kLabel);
    std::string keys = "Up Down PgUp PgDn Home End";
    if (width_ > kColumns) keys += " Left Right";
    drawBar(zqm::kScreenRows - 1, keys + " scroll  F3 Views  Esc Close", "");
}

}  // namespace zqhost
