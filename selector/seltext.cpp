#include "selector/seltext.h"

#include <cstdio>
#include <cstring>

#include "rules/accesswords.h"

namespace zquser {

const char* accessWords(uint8_t access) {
    static char text[rules::kAccessWordsSize];
    rules::writeAccessWords(access, text);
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
