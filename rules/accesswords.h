// An access byte in the words of the selector detail view ("Data R/W Up Acc Pres "), which the
// debugger's `print ldt` prints as its TYPE column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zquser::rules {

// The longest text, a writable expand-down data segment neither accessed nor present, is 24
// characters.
inline constexpr size_t kAccessWordsSize = 32;

inline void writeAccessWords(uint8_t access, char (&text)[kAccessWordsSize]) {
    text[0] = 0;
    if (access & 0x08) {
        // Code reads "R/O" whatever its readable and conforming bits say.
        std::strcat(text, "Code R/O ");
    } else {
        std::strcat(text, "Data ");
        std::strcat(text, (access & 0x02) ? "R/W " : "R/O ");
        std::strcat(text, (access & 0x04) ? "Dwn " : "Up ");
    }
    std::strcat(text, (access & 0x01) ? "Acc " : "!Acc ");
    std::strcat(text, (access & 0x80) ? "Pres " : "!Pres ");
}

}  // namespace zquser::rules
