#pragma once
// The hand-over between the two programs on a real terminal: the terminal is
// given back before the other program takes the process over, and taken
// again when that program cannot be started.
#include <memory>
#include <string>

#include "console/terminal_backend.hpp"
#include "platform/program_runner.hpp"

namespace velm::console {

class TerminalExecRunner final : public platform::ProgramRunner {
public:
    explicit TerminalExecRunner(TerminalBackend& terminal)
        : terminal_(terminal), exec_(platform::make_exec_runner()) {}

    void replace_with(const std::string& host_path) override {
        terminal_.restore();
        try {
            exec_->replace_with(host_path);
        } catch (...) {
            terminal_.resume();
            throw;
        }
    }

private:
    TerminalBackend& terminal_;
    std::unique_ptr<platform::ProgramRunner> exec_;
};

}  // namespace velm::console
