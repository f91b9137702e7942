// A debugger's expression evaluator behind the information block, over a machine prepared by
// TargetFixture: the block lies in the debugger's data (its stack segment), its EvalFunc is a
// code address bound to a test function that sees the texts only through the pointers it is
// given, as the debugger's evaluator does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/zquser.h"
#include "base/build.h"
#include "base/state.h"
#include "machine/machine.h"
#include "plugin/state.h"
#include "tests/support/target_fixture.h"

namespace zqtest {

class EvaluatorFixture {
  public:
    // The plug-in forgets the block again, as a freshly loaded library has none.
    ~EvaluatorFixture() { zquser::resetPluginState(); }

    static constexpr uint16_t kBlockOffset = 0x0100;  // in the debugger's data
    static constexpr uint32_t kEvalCode = 0xFF010000;

    struct Call {
        std::string expression;
        uint16_t ds = 0;  // the data segment the evaluator found current
        uint32_t resultPointer = 0;
    };

    // `answer` gives the text written for an expression (at most 100 bytes of it, its
    // terminator included); nullopt writes nothing.
    using Answer = std::function<std::optional<std::string>(const std::string&)>;

    // The block with a bound EvalFunc; the plug-in holds it as the debugger handed it over,
    // with the debugger's data segment recorded as USERAPIINIT records it.
    void install(Answer answer) {
        answer_ = std::move(answer);
        auto& m = zqm::machine();
        zquser::ZQUserInfoBlock block{};
        block.InfoBlockSize = sizeof block;
        block.EvalFunc = evalPointer();
        m.memory().write(TargetFixture::kStackBase + kBlockOffset, &block, sizeof block);
        m.bindCode(evalPointer(), [this](std::span<const uint32_t> args) -> uint32_t {
            return args.size() == 2 ? answerCall(args[0], args[1]) : 0xDEAD;
        });
        zquser::infoBlock = guestPointer(kBlockOffset);
        zquser::debuggerDataSegment = TargetFixture::kStack;
    }

    // An evaluator of hexadecimal numbers only, answered the way a debugger does: "= DEC
    // (0xHEX)", and an error text without a digit-led word for anything else.
    static std::optional<std::string> hexAnswer(const std::string& e) {
        char* end = nullptr;
        unsigned long v = std::strtoul(e.c_str(), &end, 16);
        if (e.empty() || *end != '\0') return "Error: cannot read " + e;
        char text[64];
        std::snprintf(text, sizeof text, "= %lu (0x%lX)", v, v);
        return std::string(text);
    }

    // The block's EvalFunc field set to nothing.
    static void removeEvaluator() {
        uint32_t none = 0;
        zqm::machine().memory().write(TargetFixture::kStackBase + kBlockOffset + 4, &none, 4);
    }

    static uint32_t evalPointer() {
        return zquser::kBuild16 ? zqm::makeFar(TargetFixture::kOwnCode, 0x1234) : kEvalCode;
    }

    // A pointer into the debugger's data as the build holds it.
    static uint32_t guestPointer(uint16_t offset) {
        if constexpr (zquser::kBuild16) return zqm::makeFar(TargetFixture::kStack, offset);
        return TargetFixture::kStackBase + offset;
    }

    static std::optional<uint32_t> linear(uint32_t pointer, uint32_t size) {
        if constexpr (zquser::kBuild16) return zqm::machine().resolveFar(pointer, size);
        return pointer;
    }

    std::vector<Call> calls;

  private:
    uint32_t answerCall(uint32_t expression, uint32_t result) {
        auto& m = zqm::machine();
        Call call;
        call.ds = m.processor().ds.selector;
        call.resultPointer = result;
        auto at = linear(expression, 1);
        if (at) m.memory().readString(*at, call.expression, 0x1000);
        calls.push_back(call);
        auto text = answer_(call.expression);
        auto out = linear(result, 100);
        // With its terminator when it fits; an answer of 100 characters or more fills the
        // buffer without one.
        if (text && out)
            m.memory().write(*out, text->c_str(),
                             static_cast<uint32_t>(std::min<size_t>(text->size() + 1, 100)));
        return 7;
    }

    Answer answer_;
};

}  // namespace zqtest
