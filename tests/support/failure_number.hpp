#pragma once
// The error number an action raises, 0 when it raises none.
#include "errors/failure.hpp"

namespace velm::testing {

int failure_number(auto&& action) {
    try {
        action();
    } catch (const Failure& f) {
        return f.number;
    }
    return 0;
}

}  // namespace velm::testing
