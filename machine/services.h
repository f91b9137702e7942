// The numbers of the PC's software interrupts and of their functions, as the services' own
// documents name them. The machine's handlers and the programs that call them use these and no
// bare numbers.
#pragma once

#include <cstdint>

namespace zqm {

namespace vector {
inline constexpr uint8_t kBiosKeyboard = 0x16;
inline constexpr uint8_t kDpmi = 0x31;
inline constexpr uint8_t kMouse = 0x33;
}  // namespace vector

// INT 31h, AX: the DPMI 0.9 descriptor management functions.
namespace dpmi {
inline constexpr uint16_t kAllocateDescriptors = 0x0000;
inline constexpr uint16_t kFreeDescriptor = 0x0001;
inline constexpr uint16_t kSegmentToDescriptor = 0x0002;
inline constexpr uint16_t kGetSelectorIncrement = 0x0003;
inline constexpr uint16_t kLockSelector = 0x0004;    // reserved
inline constexpr uint16_t kUnlockSelector = 0x0005;  // reserved
inline constexpr uint16_t kGetSegmentBase = 0x0006;
inline constexpr uint16_t kSetSegmentBase = 0x0007;
inline constexpr uint16_t kSetSegmentLimit = 0x0008;
inline constexpr uint16_t kSetAccessRights = 0x0009;
}  // namespace dpmi

// INT 16h, AH: the BIOS keyboard functions.
namespace bios {
inline constexpr uint8_t kReadKey = 0x00;
inline constexpr uint8_t kKeyStatus = 0x01;
}  // namespace bios

// INT 33h, AX: the mouse driver functions.
namespace mouse {
inline constexpr uint16_t kReset = 0x0000;
inline constexpr uint16_t kShowCursor = 0x0001;
inline constexpr uint16_t kHideCursor = 0x0002;
inline constexpr uint16_t kGetPositionAndButtons = 0x0003;
}  // namespace mouse

}  // namespace zqm
