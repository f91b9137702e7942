#include "host/terminal/termkeys.h"

#include <cctype>
#include <vector>

#include "host/common/keys.h"

namespace zqhost {
namespace {

// Modifier bits, after the xterm parameter's "minus one".
constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

TermEvent keyEvent(uint16_t code) {
    TermEvent e;
    e.kind = TermEvent::Kind::Key;
    e.key = code;
    return e;
}

// One byte as typed, without a sequence around it.
uint16_t plainByte(unsigned char c) {
    switch (c) {
        case 0x0D:
            return key::Enter;
        case 0x0A:
            return key::CtrlEnter;  // Ctrl-J: Ctrl-Enter's character, for terminals without it
        case 0x09:
            return key::Tab;
        case 0x08:
        case 0x7F:
            return key::Backspace;
        case 0x1B:
            return key::Esc;
        default:
            break;
    }
    if (c >= 1 && c <= 26) return key::ctrlLetter(static_cast<char>('a' + c - 1));
    if (auto code = keyForCharacter(static_cast<char>(c))) return *code;
    return 0;
}

// Alt with a character key: the scan code with character 0, as the BIOS gives it.
uint16_t altOf(unsigned char c) {
    unsigned char lower = static_cast<unsigned char>(std::tolower(c));
    if (lower >= 'a' && lower <= 'z') return key::altLetter(static_cast<char>(lower));
    if (c >= '0' && c <= '9') return key::altDigit(static_cast<char>(c));
    return 0;
}

struct Special {
    uint16_t plain, shift, ctrl, alt;
};

// BIOS codes of the cursor and editing keys and F1-F10 (0 where the BIOS has none).
constexpr Special kUp{key::Up, key::ShiftUp, key::CtrlUp, key::AltUp};
constexpr Special kDown{key::Down, key::ShiftDown, key::CtrlDown, key::AltDown};
constexpr Special kRight{key::Right, key::ShiftRight, key::CtrlRight, key::AltRight};
constexpr Special kLeft{key::Left, key::ShiftLeft, key::CtrlLeft, key::AltLeft};
constexpr Special kHome{key::Home, key::ShiftHome, key::CtrlHome, key::AltHome};
constexpr Special kEnd{key::End, key::ShiftEnd, key::CtrlEnd, key::AltEnd};
constexpr Special kPgUp{key::PgUp, key::ShiftPgUp, key::CtrlPgUp, key::AltPgUp};
constexpr Special kPgDn{key::PgDn, key::ShiftPgDn, key::CtrlPgDn, key::AltPgDn};
constexpr Special kIns{key::Ins, key::ShiftIns, key::CtrlIns, key::AltIns};
constexpr Special kDel{key::Del, key::ShiftDel, key::CtrlDel, key::AltDel};

Special functionKey(int n) {  // F1-F10
    return {key::f(n), key::shiftF(n), key::ctrlF(n), key::altF(n)};
}

uint16_t withModifiers(const Special& s, int mods) {
    if (mods & kCtrl) return s.ctrl;
    if (mods & kAlt) return s.alt;
    if (mods & kShift) return s.shift;
    return s.plain;
}

// The key a final byte names in CSI/SS3 X and CSI 1;m X.
const Special* letterKey(char final, Special& scratch) {
    switch (final) {
        case 'A':
            return &kUp;
        case 'B':
            return &kDown;
        case 'C':
            return &kRight;
        case 'D':
            return &kLeft;
        case 'H':
            return &kHome;
        case 'F':
            return &kEnd;
        case 'P':
            scratch = functionKey(1);
            return &scratch;
        case 'Q':
            scratch = functionKey(2);
            return &scratch;
        case 'R':
            scratch = functionKey(3);
            return &scratch;
        case 'S':
            scratch = functionKey(4);
            return &scratch;
        default:
            return nullptr;
    }
}

// The key of CSI n ~.
const Special* tildeKey(int n, Special& scratch) {
    switch (n) {
        case 1:
        case 7:
            return &kHome;
        case 2:
            return &kIns;
        case 3:
            return &kDel;
        case 4:
        case 8:
            return &kEnd;
        case 5:
            return &kPgUp;
        case 6:
            return &kPgDn;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            scratch = functionKey(n - 10);
            return &scratch;
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            scratch = functionKey(n - 11);
            return &scratch;
        default:
            return nullptr;
    }
}

// A character key with modifiers, as kitty's CSI-u and xterm's modifyOtherKeys send it.
uint16_t characterWithModifiers(int code, int mods) {
    if (code == 13) return (mods & kCtrl) ? key::CtrlEnter : key::Enter;
    if (code == 9) return key::Tab;
    if (code == 27) return key::Esc;
    if (code == 127 || code == 8) return key::Backspace;
    if (code < 0x20 || code > 0x7E) return 0;
    auto c = static_cast<unsigned char>(code);
    if (mods & kAlt) return altOf(c);
    if (mods & kCtrl) {
        unsigned char lower = static_cast<unsigned char>(std::tolower(c));
        if (lower >= 'a' && lower <= 'z') return key::ctrlLetter(static_cast<char>(lower));
        return 0;
    }
    if (mods & kShift) c = static_cast<unsigned char>(std::toupper(c));
    return plainByte(c);
}

DecodeResult finish(size_t consumed, uint16_t key) {
    DecodeResult r;
    r.consumed = consumed;
    if (key) r.event = keyEvent(key);
    return r;
}

// bytes[0] is ESC, bytes[1] is '[' or 'O'.
DecodeResult decodeSequence(std::string_view bytes, bool atEnd) {
    bool ss3 = bytes[1] == 'O';
    size_t i = 2;
    bool sgrMouse = !ss3 && i < bytes.size() && bytes[i] == '<';
    if (sgrMouse) ++i;
    // Parameters: digits separated by ';' (kitty's ':' sub-parameters are skipped).
    std::vector<int> params;
    int current = -1;
    bool sub = false;
    while (i < bytes.size()) {
        char c = bytes[i];
        if (c >= '0' && c <= '9') {
            if (!sub) current = (current < 0 ? 0 : current) * 10 + (c - '0');
            if (current > 100000) current = 100000;
        } else if (c == ';') {
            params.push_back(current < 0 ? 1 : current);
            current = -1;
            sub = false;
        } else if (c == ':') {
            sub = true;
        } else {
            break;
        }
        ++i;
    }
    if (i >= bytes.size()) {
        if (atEnd) return finish(bytes.size(), 0);  // an unfinished sequence is dropped
        DecodeResult r;
        r.needMore = true;
        return r;
    }
    if (current >= 0 || !params.empty()) params.push_back(current < 0 ? 1 : current);
    char final = bytes[i];
    size_t consumed = i + 1;
    auto param = [&](size_t k, int fallback) { return k < params.size() ? params[k] : fallback; };
    int mods = param(1, 1) - 1;
    if (ss3 && params.size() == 1) mods = params[0] - 1;  // Konsole: SS3 m X

    if (sgrMouse) {
        DecodeResult r;
        r.consumed = consumed;
        int button = param(0, 0);
        // Left button presses and releases only; motion, wheel and other buttons are dropped.
        if ((final == 'M' || final == 'm') && (button & ~0x1C) == 0) {  // 0x1C: modifier bits
            r.event.kind = TermEvent::Kind::Mouse;
            r.event.x = param(1, 1);
            r.event.y = param(2, 1);
            r.event.pressed = final == 'M';
        }
        return r;
    }
    Special scratch{};
    if (final == '~') {
        if (param(0, 0) == 27) return finish(consumed, characterWithModifiers(param(2, 0), mods));
        const Special* key = tildeKey(param(0, 0), scratch);
        return finish(consumed, key ? withModifiers(*key, mods) : 0);
    }
    if (final == 'u') return finish(consumed, characterWithModifiers(param(0, 0), mods));
    if (const Special* key = letterKey(final, scratch)) {
        return finish(consumed, withModifiers(*key, mods));
    }
    return finish(consumed, 0);
}

}  // namespace

DecodeResult decodeTerminalInput(std::string_view bytes, bool atEnd) {
    DecodeResult r;
    if (bytes.empty()) return r;
    auto first = static_cast<unsigned char>(bytes[0]);
    if (first != 0x1B) return finish(1, plainByte(first));
    if (bytes.size() == 1) {
        if (atEnd) return finish(1, key::Esc);
        r.needMore = true;
        return r;
    }
    if (bytes[1] == '[' || bytes[1] == 'O') {
        if (bytes.size() == 2 && !atEnd) {
            r.needMore = true;
            return r;
        }
        if (bytes.size() > 2) return decodeSequence(bytes, atEnd);
        // ESC [ or ESC O alone: Alt with that character.
        return finish(2, altOf(static_cast<unsigned char>(bytes[1])));
    }
    auto second = static_cast<unsigned char>(bytes[1]);
    if (second == 0x1B) return finish(1, key::Esc);  // Esc, then whatever follows
    // ESC followed by a character within the delay: Alt with it (metaSendsEscape).
    if (second == 0x0D) return finish(2, key::AltEnter);
    return finish(2, altOf(second));
}

}  // namespace zqhost
