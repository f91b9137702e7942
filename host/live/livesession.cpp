/*
 * Ends the live session once, whether the destructor, the clean-up callback or a caller comes
 * first: the first end() detaches and stores the answer the others get.
 */
#include "host/live/livesession.h"

#include <cstdio>

namespace zqhost {

LiveSession::LiveSession(std::unique_ptr<LiveTarget> target)
    : target_(std::move(target)), cleanup_([this] { endAndSay(); }) {}

LiveSession::~LiveSession() {
    endAndSay();
}

const std::string& LiveSession::end() {
    if (!failure_) {
        // Set before detach(), so that an end() reached during it does not detach again.
        failure_.emplace();
        try {
            target_->detach();
        } catch (const GdbError& e) {
            *failure_ = e.what();
        }
    }
    return *failure_;
}

bool LiveSession::endAndSay() {
    const std::string& failure = end();
    if (failure.empty()) return true;
    if (!said_)
        std::fprintf(stderr, "zqhost: the guest may still be stopped: %s\n", failure.c_str());
    said_ = true;
    return false;
}

}  // namespace zqhost
