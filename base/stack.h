// Locals that a platform call reaches through a far pointer (a name to look up, a variable to
// fill, a buffer) live on the stack the debugger called the plug-in on, SS:ESP, as a 16-bit
// program's locals do. A frame takes its bytes below the stack pointer and gives them back
// when it goes; frames nest.
#pragma once

#include <cstdint>

namespace zquser {

class StackFrame {
  public:
    explicit StackFrame(uint16_t size);
    ~StackFrame();
    StackFrame(const StackFrame&) = delete;
    StackFrame& operator=(const StackFrame&) = delete;

    // False when the stack cannot hold the frame; nothing else may then be used.
    bool valid() const { return valid_; }
    // SS:(frame + offset).
    uint32_t far(uint16_t offset) const;
    // The linear address of frame + offset, which is what a flat pointer to it holds.
    uint32_t linear(uint16_t offset) const { return linear_ + offset; }
    bool write(uint16_t offset, const void* bytes, uint16_t size);
    bool read(uint16_t offset, void* bytes, uint16_t size) const;

  private:
    uint32_t savedEsp_ = 0;
    uint32_t linear_ = 0;
    uint16_t sp_ = 0;
    uint16_t size_ = 0;
    bool valid_ = false;
};

}  // namespace zquser
