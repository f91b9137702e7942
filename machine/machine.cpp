#include "machine/machine.h"

#include "machine/services.h"

namespace zqm {

Machine theMachine;

const Descriptor* Machine::descriptorFor(uint16_t selector) const {
    if ((selector & 0xFFFC) == 0) return nullptr;
    unsigned index = selectorIndex(selector);
    if (selectorIsLocal(selector)) return &ldt_.entry(index);
    return index < kGdtEntries ? &gdt_.entry(index) : nullptr;
}

std::optional<uint32_t> Machine::resolveFar(uint32_t far, uint32_t size) const {
    const Descriptor* d = descriptorFor(farSelector(far));
    if (!d || !d->present() || !d->readable()) return std::nullopt;
    uint64_t offset = farOffset(far);
    uint64_t last = offset + (size ? size - 1 : 0);
    uint64_t limit = d->byteLimit();
    if (d->expandDown()) {
        uint64_t upper = d->big() ? 0xFFFFFFFFULL : 0xFFFFULL;
        if (offset <= limit || last > upper) return std::nullopt;
    } else if (last > limit) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(d->base() + offset);
}

void Machine::bindCode(uint32_t address, HostFunction fn) {
    code_[address] = std::move(fn);
}

bool Machine::callCode(uint32_t address, std::span<const uint32_t> args, uint32_t& result) {
    auto it = code_.find(address);
    if (it == code_.end()) return false;
    // Copy: the function may rebind code addresses while it runs.
    HostFunction fn = it->second;
    notePlatformCall();
    result = fn(args);
    return true;
}

void Machine::interrupt(uint8_t number, RegisterBlock& r) {
    const InputRequest& request = inputRequest_ ? forwardRequest_ : noRequest_;
    uint16_t function = r.ax;
    if (activity_)
        activity_(number == vector::kBiosKeyboard ||
                  (number == vector::kMouse && function == zqm::mouse::kGetPositionAndButtons));
    switch (number) {
        case vector::kBiosKeyboard: {
            // A program that wrote to the screen since its last look is at work, not waiting:
            // a long search turning its indicator between looks is never taken for a wait.
            if (video_.writes() != videoWritesSeen_) {
                videoWritesSeen_ = video_.writes();
                keyboard_.breakWait();
            }
            keyboard_.interrupt(r, request);
            // A look that finds no key is left out of the log (ZF set: nothing waiting).
            bool found = (function >> 8) != bios::kKeyStatus || !r.zero();
            if (found && log_.active())
                log_.line("int16 AX=%04X -> AX=%04X ZF=%d", function, r.ax, r.zero() ? 1 : 0);
            break;
        }
        case vector::kMouse: {
            bool poll = function == zqm::mouse::kGetPositionAndButtons;
            bool fresh = mouse_.interrupt(r, request);
            if (!poll || fresh) keyboard_.breakWait();
            if ((!poll || fresh) && log_.active())
                log_.line("int33 AX=%04X -> AX=%04X BX=%04X CX=%04X DX=%04X", function, r.ax, r.bx,
                          r.cx, r.dx);
            break;
        }
        case vector::kDpmi:
            keyboard_.breakWait();
            dpmi_.call(r);
            break;
        default:
            keyboard_.breakWait();
            r.flags |= kCarryFlag;
            break;
    }
}

void Machine::reset() {
    video_.clear();
    keyboard_.clear();
    mouse_.clear();
    inputRequest_ = nullptr;
    activity_ = nullptr;
    heap_.clear();
    memory_.clear();
    ldt_.clear();
    gdt_.clear();
    cpu_ = {};
    processor_.reset();
    dpmi_.reset();
    win32_.reset();
    kernel_.reset();
    drives_.clear();
    code_.clear();
}

}  // namespace zqm
