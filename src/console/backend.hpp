#pragma once
// What shows the console and feeds its keyboard: the terminal, or a script in
// tests. The console calls it; it never calls the console.
#include <chrono>
#include <optional>

#include "console/keys.hpp"

namespace velm::console {

class Page;

// Thrown by Backend::wait_for_key when the user asked to leave (F10, Escape
// or Ctrl+C) while the window was too small to show the program: the
// program then leaves as its exit does.
struct LeaveRequest {};

class Backend {
public:
    virtual ~Backend() = default;

    // Text pages the display has: 4, or 1 for a display without pages (then
    // selecting any page but 0 fails with error 5).
    virtual int page_count() const = 0;

    // Offers the visible page (with its cursor) for showing. `waiting` is true
    // when the program is about to wait for a key: show it now. Otherwise
    // work is running and the backend may skip the call to keep to its frame
    // rate. Never fails.
    virtual void present(const Page& visible, bool waiting) = 0;

    // Whether present(visible, false) would show the page if it were called
    // now: a loop that writes a counter for every piece of work need only
    // write it when a frame is due. Cheap enough to ask for every entry of a
    // scan (no system call).
    virtual bool frame_due() = 0;

    // The next key the keyboard has given, without waiting; nothing when no
    // key is there yet.
    virtual std::optional<KeyEvent> read_key() = 0;

    // Whether read_key would give a key now, without taking it: for work
    // that runs a while between polls (reading a batch of records) and
    // stops early for a key. Polls counted by a script are not spent.
    // Cheap (a system call at most once a millisecond).
    virtual bool input_pending() = 0;

    // Waits until read_key has a key (true) or the timeout has passed
    // (false); no timeout waits as long as it takes. Costs no CPU while it
    // waits. May throw LeaveRequest.
    virtual bool wait_for_key(std::optional<std::chrono::milliseconds> timeout) = 0;

    // Sounds the beep.
    virtual void ring_bell() = 0;
};

}  // namespace velm::console
