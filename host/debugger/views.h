// The debugger's views (F3): texts of the stop on the debugger's own screen, each a TextView,
// made by the functions its owner adds (this folder does not make the texts of the print
// commands). F3 opens a menu of them over the screen (a view's letter, or Up/Down and Enter,
// opens it); a view that needs an argument asks for it first on the message line, as F2's
// dialog does. While any of it is open every key is the views': Esc closes the menu, the
// question or the view, and a closed view gives back the screen as it was. Each view opens
// again where it was left, until the next stop (the debuggee ran or stopped): then each
// opens at its top, made from that stop, and what is open closes. F1's help is a view too.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/debugger/textview.h"

namespace zqhost {

class DebuggerViews {
  public:
    struct View {
        char letter = 0;      // picks it in the menu (either case)
        std::string name;     // the menu's word for it
        std::string summary;  // what it shows, in the menu and in F1's help
        std::string title;    // the view's title line (an argument is added to it)
        // How many of the text's first lines name its columns and stay at the top (1 unless
        // headerOf says, from the text).
        size_t header = 1;
        std::function<size_t(const std::string& text)> headerOf;
        // Empty: none; else what to type, asked first (the answer is the text's argument).
        std::string question;
        // The text at this stop; throws an exception with a one-line message where it
        // cannot be made (the message line shows it).
        std::function<std::string(const std::string& argument)> text;
    };

    // Into the menu, in the order added.
    void add(View view);
    const std::vector<View>& views() const { return views_; }

    // The menu, the question or a view is open: the keys are theirs.
    bool isOpen() const { return menuOpen_ || asking_ || shown_.has_value(); }
    void openMenu();
    // F1's help: `keys`, the debugger's own, then the views and their keys.
    void setHelp(std::string keys) { helpKeys_ = std::move(keys); }
    void openHelp();
    // A key while isOpen().
    void key(uint16_t code);
    // The debuggee ran or stopped: what is open closes, the screen given back, and every view
    // opens at its top again.
    void newStop();

    // A shown view and where it stands (for the tests).
    const TextView* shown() const { return shown_ ? &*shown_ : nullptr; }

  private:
    // What each view keeps while the stop stays: its place and the argument it was made
    // with; the argument also stays past the stop, as the question's first answer.
    struct Kept {
        bool valid = false;
        ViewPosition position;
        std::string argument;
    };
    static constexpr size_t kHelp = static_cast<size_t>(-1);

    void menuKey(uint16_t code);
    void questionKey(uint16_t code);
    void viewKey(uint16_t code);
    void pick(size_t index);
    void open(size_t index, const std::string& argument);
    void show(size_t index, TextView view, const std::string& argument);
    Kept& kept(size_t index);
    // What lies under the menu or the question: the shown view, else the debugger's screen.
    void drawUnder();
    void drawMenu();
    void drawQuestion();
    void saveScreen();
    void restoreScreen();

    std::vector<View> views_;
    std::vector<Kept> kept_;
    Kept helpKept_;
    std::string helpKeys_;

    // The debugger's screen as the first of them found it, with its cursor.
    std::vector<uint16_t> saved_;
    int savedColumn_ = 0, savedRow_ = 0;

    bool menuOpen_ = false;
    size_t menuIndex_ = 0;
    bool asking_ = false;
    size_t askedIndex_ = 0;
    std::string answer_;
    std::optional<TextView> shown_;
    size_t shownIndex_ = 0;
};

}  // namespace zqhost
