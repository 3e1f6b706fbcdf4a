#pragma once
// A window too small to show the program, where the user pressed F10 once
// the script's keys were typed: the terminal says so at the next wait.
#include <chrono>
#include <optional>

#include "console/backend.hpp"
#include "console/scripted_backend.hpp"

namespace velm::testing {

class TooSmallWindow final : public console::ScriptedBackend {
public:
    using ScriptedBackend::ScriptedBackend;
    bool wait_for_key(std::optional<std::chrono::milliseconds> timeout) override {
        if (keys_left() == 0) throw console::LeaveRequest{};
        return ScriptedBackend::wait_for_key(timeout);
    }
};

}  // namespace velm::testing
