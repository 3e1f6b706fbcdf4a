#pragma once
// The console on a real terminal, through ncursesw.
//
// Shows the visible page with the standard glyphs of code page 437, the 16
// PC colours (blinking foregrounds blink), backgrounds 8..15 bright where
// the terminal has 16 colours (else their dark forms), backgrounds 16..31 as
// the colour 16 lower, and the cursor (an underline where the terminal can
// set its shape). The page sits at the top left. A window smaller than
// 80x25 is asked once, at start-up, to grow (its size is given back with the
// terminal); while it is too small it shows a message instead, and keys
// typed then are dropped (the user cannot see what they would do) until it
// is large enough again, except F10, Escape and Ctrl+C, after which
// wait_for_key throws LeaveRequest. Pasted text is asked to come marked
// (bracketed paste), see terminal_keys.hpp.
//
// Drawing is coalesced: when the program waits for a key, and at most
// frames_per_second times a second while it works, only the cells that
// changed, in one buffered write. Waiting costs no CPU: poll() on the
// terminal and on a pipe that the resize and termination signals write to.
//
// The terminal runs raw with flow control off: Ctrl+S, Ctrl+Q, Ctrl+Z and
// Ctrl+C neither freeze, suspend nor kill the program; they arrive as the
// characters 19, 17, 26 and 3 (see terminal_keys.hpp). Input is read from
// /dev/tty, so standard input and output stay free.
//
// The terminal is given back as it was (modes, cursor shape, paste marks,
// window size) on every way out: destruction (and std::exit), SIGTERM,
// SIGHUP and SIGINT (after the termination hook ran), a hang-up of the
// terminal, and the crash signals SIGSEGV, SIGBUS, SIGFPE, SIGILL and
// SIGABRT. One TerminalBackend may exist at a time.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/backend.hpp"
#include "console/console.hpp"

namespace velm::console {

inline constexpr int frames_per_second = 30;

struct TerminalOptions {
    // The terminal's descriptors; -1 opens /dev/tty. The backend closes
    // what it opened, never what it was given.
    int in_fd = -1;
    int out_fd = -1;
    // The terminal type; empty takes $TERM (xterm-256color when unknown).
    std::string term;
    // Resize, termination and crash signals (off for a second terminal in
    // benchmarks).
    bool handle_signals = true;
    // Colours on the terminal; unset: on unless NO_COLOR is set in the
    // environment (to anything but an empty text). Without colours the
    // screens keep their reverse video, bold and blinking.
    std::optional<bool> colour;
};

// How a PC attribute shows on a terminal with `colours` colours (8, 16 or
// more; below 8, or colours switched off, monochrome: reverse video where
// the background is the brighter, bold for a bright foreground): ANSI colour
// numbers and the attributes to add.
struct TerminalColour {
    int fg = 7;
    int bg = 0;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    friend bool operator==(const TerminalColour&, const TerminalColour&) = default;
};
TerminalColour terminal_colour(Attribute attr, int colours);

class TerminalBackend : public Backend {
public:
    // Takes over the terminal. Throws std::runtime_error when there is no
    // terminal or it cannot be used.
    explicit TerminalBackend(TerminalOptions options = {});
    ~TerminalBackend() override;
    TerminalBackend(const TerminalBackend&) = delete;
    TerminalBackend& operator=(const TerminalBackend&) = delete;

    // Runs, in the program's normal flow (never inside a signal handler),
    // when SIGTERM, SIGHUP or SIGINT has arrived or the terminal has gone:
    // the place to close the catalogue files. The signal number is passed.
    // Afterwards the terminal is restored and the program ends by that
    // signal.
    void on_termination(std::function<void(int signal)> hook);

    // Gives the terminal back now (what destruction does); idempotent.
    void restore();

    // Takes the terminal over again after restore() (when the program that
    // was to replace this one could not be started) and draws the whole
    // screen at the next present. Throws like the constructor.
    void resume();

    // Screens drawn so far (each one buffered write of what changed).
    long frames_drawn() const;

    int page_count() const override { return page_total; }
    void present(const Page& visible, bool waiting) override;
    bool frame_due() override;
    std::optional<KeyEvent> read_key() override;
    bool input_pending() override;
    bool wait_for_key(std::optional<std::chrono::milliseconds> timeout) override;
    void ring_bell() override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace velm::console
