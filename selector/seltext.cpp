#include "selector/seltext.h"

#include <cstdio>
#include <cstring>

namespace zquser {

const char* accessWords(uint8_t access) {
    // The longest text, a writable expand-down data segment neither accessed nor present, is
    // 24 characters.
    static char text[32];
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
    return text;
}

const char* dosDateText(uint16_t date) {
    static char text[16];
    unsigned day = date & 0x1F;
    unsigned month = (date >> 5) & 0x0F;
    unsigned year = (date >> 9) + 1980u;
    std::snprintf(text, sizeof text, "%2u/%02u/%04u", month, day, year);
    return text;
}

const char* dosTimeText(uint16_t time) {
    static char text[8];
    unsigned hours = time >> 11;
    unsigned minutes = (time >> 5) & 0x3F;
    std::snprintf(text, sizeof text, "%2u:%02u", hours, minutes);
    return text;
}

}  // namespace zquser
