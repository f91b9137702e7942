// The plug-in's program-wide state: every object at namespace scope that carries something from
// one call of the plug-in to the next. Each is defined with ZQ_PROGRAM_STATE beside its
// definition, which records it with the value it starts with, so that resetAll() puts every one
// back without a list kept by hand. The plug-in's state test holds the records against the
// writable objects the built libraries hold, so that one defined without the mark fails it.
//
// A function's own static is not program state: by the house rule it is a text buffer that
// each call writes before it hands it out (lineText, frameChar, ...).
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace zquser {

class ProgramState {
  public:
    // The recorded objects, the last defined first.
    static const ProgramState* first() { return head_; }
    const ProgramState* next() const { return next_; }
    // The name the object is defined with.
    const char* name() const { return name_; }
    void* address() const { return address_; }
    const void* initial() const { return initial_; }
    std::size_t size() const { return size_; }

    // Every recorded object back to the value it started with, as a freshly loaded library
    // has it. Nothing is released: a trace log that is open is forgotten, not closed.
    static void resetAll();

    ProgramState(const ProgramState&) = delete;
    ProgramState& operator=(const ProgramState&) = delete;

  protected:
    ProgramState(const char* name, void* address, const void* initial, std::size_t size)
        : name_(name), address_(address), initial_(initial), size_(size), next_(head_) {
        head_ = this;
    }
    ~ProgramState() = default;

  private:
    // Constant-initialised, so it is there before any record's constructor runs.
    static inline ProgramState* head_ = nullptr;
    const char* name_;
    void* address_;
    const void* initial_;
    std::size_t size_;
    const ProgramState* next_;
};

// The record of one object of type T, with a copy of the bytes it starts with.
template <class T>
class ProgramStateOf final : public ProgramState {
    static_assert(std::is_trivially_copyable_v<T>,
                  "program state is put back byte for byte: it must be trivially copyable");

  public:
    ProgramStateOf(const char* name, T& object) : ProgramState(name, &object, initial_, kSize) {
        std::memcpy(initial_, &object, kSize);
    }

  private:
    // The object's own size: a pointer's for a pointer variable (topObject, logFile), which is
    // what is put back. NOLINTNEXTLINE(bugprone-sizeof-expression)
    static constexpr std::size_t kSize = sizeof(T);
    unsigned char initial_[kSize];
};

}  // namespace zquser

// Written after the object's definition, in the same namespace and file: the object is
// initialised before its record copies it.
#define ZQ_PROGRAM_STATE(object)                                              \
    static ::zquser::ProgramStateOf<decltype(object)> programState_##object { \
#object, object                                                       \
    }
