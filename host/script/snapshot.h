// Snapshots of the machine's screen: NAME.txt (25 lines of 80 characters, UTF-8) and
// NAME.attr (25 lines of 160 upper-case hexadecimal digits, two per cell).
#pragma once

#include <string>

namespace zqhost {

std::string screenText();
std::string screenAttributes();

// Writes both files into `directory`, creating it when missing. Throws HostError naming the
// file that could not be written.
void writeSnapshot(const std::string& directory, const std::string& name);

}  // namespace zqhost
