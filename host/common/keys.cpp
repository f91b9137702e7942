/*
 * Turns key words and single characters into 16-bit key codes. parseKey looks a word up in a fixed
 * table and reads it as a hexadecimal code only when no name matches, while keyForCharacter relies
 * on the key functions of api/keys.h. Neither keeps state, and both answer nullopt where there is
 * no key.
 */
#include "host/common/keys.h"

#include <cctype>
#include <string>

#include "host/common/hex.h"

namespace zqhost {
namespace {

struct KeyName {
    std::string_view name;
    uint16_t code;
};

// Searched from the top, so the first match wins. Two names may share a code, but a name listed
// twice would hide its second entry.
constexpr KeyName kKeyNames[] = {
    {"Esc", key::Esc},
    {"Backspace", key::Backspace},
    {"Enter", key::Enter},
    {"Ctrl-Enter", key::CtrlEnter},
    // What a terminal sends for Ctrl-Enter where it cannot tell it from Enter.
    {"Ctrl-J", key::CtrlEnter},
    {"Ctrl-S", key::CtrlS},
    {"Ctrl-D", key::CtrlD},
    {"Ctrl-G", key::CtrlG},
    {"Ctrl-L", key::CtrlL},
    {"Ctrl-N", key::CtrlN},
    {"F1", key::F1},
    {"F5", key::F5},
    {"Up", key::Up},
    {"Shift-Up", key::ShiftUp},
    {"PgUp", key::PgUp},
    {"Left", key::Left},
    {"Shift-Left", key::ShiftLeft},
    {"Right", key::Right},
    {"Shift-Right", key::ShiftRight},
    {"Down", key::Down},
    {"Shift-Down", key::ShiftDown},
    {"PgDn", key::PgDn},
    {"Home", key::Home},
    {"End", key::End},
    {"Del", key::Del},
    {"Ctrl-F4", key::CtrlF4},
    {"Ctrl-F5", key::CtrlF5},
    {"Alt-F3", key::AltF3},
    {"Ctrl-End", key::CtrlEnd},
    {"Ctrl-PgDn", key::CtrlPgDn},
    {"Ctrl-Home", key::CtrlHome},
    {"Ctrl-PgUp", key::CtrlPgUp},
    {"F2", key::f(2)},
    {"F3", key::f(3)},
    {"F4", key::f(4)},
    {"F6", key::f(6)},
    {"F7", key::f(7)},
    {"F8", key::F8},
    {"F9", key::F9},
    {"F10", key::F10},
    {"Alt-X", key::AltX},
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for a negative char, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

std::optional<uint16_t> parseKey(std::string_view word) {
    for (const auto& entry : kKeyNames) {
        if (equalsIgnoringCase(entry.name, word)) return entry.code;
    }
    // A bare "0x" is too short. 0x1C0D is taken, while 0x10000 does not fit 16 bits and is
    // refused, not cut to 0.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        auto value = readHex(word.substr(2));
        if (value && *value <= 0xFFFF) return static_cast<uint16_t>(*value);
    }
    return std::nullopt;
}

std::optional<uint16_t> keyForCharacter(char c) {
    // A scan code of 0 means that no key gives the character.
    if (key::scanCodeOf(c) == 0) return std::nullopt;
    return key::ofCharacter(c);
}

}  // namespace zqhost
