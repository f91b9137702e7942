// A machine whose screen is filled with a pattern of distinct cells, and a person at its
// keyboard and mouse: each input step is handed to the machine at one wait of the program, the
// way the host's script front end does it. Checks of the screen as the program left it before
// waiting are steps too.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <initializer_list>
#include <vector>

#include "machine/machine.h"
#include "plugin/state.h"
#include "ui/console.h"
#include "ui/geometry.h"
#include "ui/input.h"
#include "ui/uiwin.h"

namespace zqtest {

using Screen = std::vector<uint16_t>;  // 80 x 25 cells, row by row

inline Screen screenCells() {
    Screen cells;
    auto& video = zqm::machine().video();
    for (int row = 0; row < zqm::kScreenRows; ++row)
        for (int column = 0; column < zqm::kScreenColumns; ++column)
            cells.push_back(video.cell(column, row));
    return cells;
}

// The cell at a 1-based screen position.
inline uint16_t cellAt(int x, int y) {
    return zqm::machine().video().cell(x - 1, y - 1);
}
inline uint8_t charAt(int x, int y) {
    return static_cast<uint8_t>(cellAt(x, y) & 0xFF);
}
inline uint8_t attrAt(int x, int y) {
    return static_cast<uint8_t>(cellAt(x, y) >> 8);
}

// The characters of row y from column x on.
inline std::string textAt(int x, int y, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text.push_back(static_cast<char>(charAt(x + i, y)));
    return text;
}

class ScreenFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& m = zqm::machine();
        m.reset();
        // Every cell different in character and attribute, so that a cell put back in the
        // wrong place or with the wrong attribute shows.
        for (int row = 0; row < zqm::kScreenRows; ++row)
            for (int column = 0; column < zqm::kScreenColumns; ++column)
                m.video().setCell(column, row,
                                  static_cast<uint16_t>(((column * 7 + row * 3) & 0xFF) |
                                                        (((column + row * 5) & 0xFF) << 8)));
        m.video().setCursorPosition(10, 20);
        // The console as loaded: the whole screen, attribute 07, no wrap advance.
        zquser::resetPluginState();
        original_ = screenCells();
        m.setInputRequest([this] { onWait(); });
    }

    void TearDown() override {
        EXPECT_TRUE(steps_.empty()) << steps_.size() << " input steps were never taken";
        EXPECT_EQ(zquser::topObject, nullptr);
        EXPECT_EQ(zqm::machine().mouse().cursorCounter(), 0) << "mouse brackets unbalanced";
        zqm::machine().setInputRequest(nullptr);
    }

    // Steps, one per wait.
    void key(uint16_t code) {
        steps_.push_back([code] {
            zqm::machine().keyboard().press(code);
            return true;
        });
    }
    void keys(std::initializer_list<uint16_t> codes) {
        for (uint16_t code : codes) key(code);
    }
    // Each character as a key with the same scan code: what the windows read is the character.
    void typeChars(const std::string& text) {
        for (char c : text) key(static_cast<uint16_t>(0x1E00 | static_cast<uint8_t>(c)));
    }
    // All at once, typed ahead of the screen.
    void burst(std::initializer_list<uint16_t> codes) {
        std::vector<uint16_t> all(codes);
        steps_.push_back([all] {
            for (uint16_t code : all) zqm::machine().keyboard().press(code);
            return true;
        });
    }
    // A press seen by one poll and the release by the next, at 1-based cells.
    void click(int x, int y) { drag(x, y, x, y); }
    void drag(int pressX, int pressY, int releaseX, int releaseY) {
        steps_.push_back([=] {
            auto& mouse = zqm::machine().mouse();
            mouse.queue(zqm::mouseAtCell(pressX, pressY, 1));
            mouse.queue(zqm::mouseAtCell(releaseX, releaseY, 0));
            return true;
        });
    }
    // A look at the screen as the program left it before it began to wait; the step gives
    // no input, so the next step follows at the same wait.
    void check(std::function<void()> fn) {
        steps_.push_back([fn] {
            fn();
            return false;
        });
    }

    int waits() const { return waits_; }
    const Screen& original() const { return original_; }

    // Cells of `before` that differ from the screen now, as "(x,y)" texts, for messages.
    static std::string differences(const Screen& before) {
        Screen now = screenCells();
        std::string out;
        int shown = 0;
        for (size_t i = 0; i < now.size(); ++i) {
            if (now[i] != before[i] && shown++ < 8)
                out += "(" + std::to_string(i % 80 + 1) + "," + std::to_string(i / 80 + 1) + ") ";
        }
        return out;
    }

  private:
    void onWait() {
        ++waits_;
        for (;;) {
            if (steps_.empty()) {
                // A program that waits for more than the test gave: close it with Esc, but not
                // for ever.
                ADD_FAILURE() << "the program waited for input the test did not give";
                if (++unexpected_ > 64) std::abort();
                zqm::machine().keyboard().press(zquser::KEY_ESC);
                return;
            }
            auto step = std::move(steps_.front());
            steps_.pop_front();
            if (step()) return;
        }
    }

    std::deque<std::function<bool()>> steps_;
    Screen original_;
    int waits_ = 0;
    int unexpected_ = 0;
};

}  // namespace zqtest
