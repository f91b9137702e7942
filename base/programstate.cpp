#include "base/programstate.h"

namespace zquser {

void ProgramState::resetAll() {
    for (const ProgramState* s = head_; s; s = s->next_)
        std::memcpy(s->address_, s->initial_, s->size_);
}

}  // namespace zquser
