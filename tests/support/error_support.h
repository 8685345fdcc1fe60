// The run-time error number a call raises, or 0 when it raises none.
#pragma once

#include "runtime/core/error.h"

namespace rt::testsupport {

template <typename F>
int errorOf(F&& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.number();
    }
    return 0;
}

}  // namespace rt::testsupport
