/*
 * Removes noted temporary files and ends the process when a stop signal arrives. NotedTemporary
 * objects claim slots in a fixed static table, which the handler walks before it writes the
 * message and exits. Path and message are copied into static buffers beforehand, because a signal
 * handler must not allocate memory or take locks.
 */
#include "platform/stop_signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

namespace velm::platform {
namespace {

constexpr std::size_t most_noted = 8;
constexpr std::size_t longest_path = 4096;

// A slot is free (0), being filled or emptied (1), or holds a path (2): the
// handler reads only slots that hold one.
struct Slot {
    std::atomic<int> state{0};
    char path[longest_path];
};
std::array<Slot, most_noted> slots;

int stop_status = 0;
char stop_message[256];
std::size_t stop_message_length = 0;

// Keeps to unlink, write and _exit, which are allowed in a signal handler. _exit runs no
// destructors or atexit functions.
extern "C" void stop_now(int) {
    for (Slot& s : slots)
        if (s.state.load() == 2) ::unlink(s.path);
    if (stop_message_length) {
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, stop_message, stop_message_length);
    }
    ::_exit(stop_status);
}

constexpr std::array<int, 4> stop_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

void stop_on_signals(int status, const char* message) {
    stop_status = status;
    // A message over 255 bytes is cut.
    stop_message_length = std::min(std::strlen(message), sizeof stop_message - 1);
    std::memcpy(stop_message, message, stop_message_length);
    struct sigaction action {};
    action.sa_handler = stop_now;
    sigfillset(&action.sa_mask);  // one stop at a time
    for (int sig : stop_signals) ::sigaction(sig, &action, nullptr);
}

NotedTemporary::NotedTemporary(const std::string& host_path) {
    if (host_path.size() >= longest_path) return;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        int expected = 0;
        // Claiming by exchange keeps two threads from taking one slot. State 2 is stored only
        // after the copy, so a signal in between skips the half-written path.
        if (!slots[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(slots[i].path, host_path.c_str(), host_path.size() + 1);
        slots[i].state.store(2);
        slot_ = static_cast<int>(i);
        return;
    }
}

NotedTemporary::~NotedTemporary() { release(); }

void NotedTemporary::release() {
    // Makes a second release harmless: the destructor cannot free a slot that another object has
    // claimed since.
    if (slot_ < 0) return;
    slots[static_cast<std::size_t>(slot_)].state.store(0);
    slot_ = -1;
}

}  // namespace velm::platform
