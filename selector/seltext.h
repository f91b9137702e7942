// Texts of the selector detail view: the access byte in words and packed DOS dates and times.
// Each returns a static buffer of its own that the next call overwrites.
#pragma once

#include <cstdint>

namespace zquser {

const char* accessWords(uint8_t access);
const char* dosDateText(uint16_t date);
const char* dosTimeText(uint16_t time);

}  // namespace zquser
