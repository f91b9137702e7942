// Code addresses: host code behind the addresses a guest holds (a flat address or a far
// pointer), for the debugger's evaluator and the extender's services.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>

#include "machine/activity.h"

namespace zqm {

// Called with the call's argument words, returns the value the caller finds in (E)AX.
using HostFunction = std::function<uint32_t(std::span<const uint32_t> args)>;

class GuestCode {
  public:
    // A call of guest code is a platform call.
    explicit GuestCode(Activity& activity) : activity_(activity) {}

    void bind(uint32_t address, HostFunction fn) { code_[address] = std::move(fn); }
    bool has(uint32_t address) const { return code_.count(address) != 0; }
    // Calls the host function behind a code address; false when nothing is there.
    bool call(uint32_t address, std::span<const uint32_t> args, uint32_t& result) {
        auto it = code_.find(address);
        if (it == code_.end()) return false;
        // Copy: the function may rebind code addresses while it runs.
        HostFunction fn = it->second;
        activity_.platformCall();
        result = fn(args);
        return true;
    }
    void clear() { code_.clear(); }

  private:
    Activity& activity_;
    std::map<uint32_t, HostFunction> code_;
};

}  // namespace zqm
