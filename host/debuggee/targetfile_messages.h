// The TOML parser's messages in the words of a target file.
#pragma once

#include <string>

namespace zqhost::targetfile {

// The parser's own words where a target file's usual mistakes have better ones: assembler
// hexadecimal (200000h), DOS paths in double quotes, a text without its closing quote, a list's
// table written with one bracket ([descriptor]). `line` may move to the line that is wrong.
std::string parseErrorText(const std::string& text, long& line, const std::string& description);

}  // namespace zqhost::targetfile
