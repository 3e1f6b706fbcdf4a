// The ncursesw backend on a pseudo-terminal: what it draws, the keys it
// delivers, and that it leaves the terminal as it found it.
#include "console/terminal_backend.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <thread>

#include "console/terminal_keys.hpp"

namespace velm::console {
namespace {

using namespace std::chrono_literals;

class Pty {
public:
    explicit Pty(int rows = 25, int columns = 80) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(columns);
        if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~Pty() {
        ::close(master_);
        ::close(slave_);
    }
    int slave() const { return slave_; }
    // What a terminal does when it grants a resize request.
    void resize(int rows, int columns) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(columns);
        ::ioctl(master_, TIOCSWINSZ, &ws);
    }
    void type(std::string_view bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }
    // Everything the program wrote so far.
    std::string output(std::chrono::milliseconds settle = 50ms) {
        std::string out;
        char buf[4096];
        pollfd pfd{master_, POLLIN, 0};
        while (::poll(&pfd, 1, static_cast<int>(settle.count())) > 0) {
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

TerminalOptions on(const Pty& pty, bool colour = true) { return {pty.slave(), pty.slave(), "xterm-256color", false, colour}; }

TEST(TerminalColours, PcColoursOnTerminalsWith16And8Colours) {
    struct Case {
        Attribute attr;
        int colours;
        TerminalColour shown;
    };
    const Case cases[] = {
        {{7, 0}, 256, {7, 0, false, false, false}},
        {{1, 4}, 16, {4, 1, false, false, false}},     // blue on red: ANSI order differs
        {{14, 9}, 256, {11, 12, false, false, false}}, // yellow on light blue: bright background
        {{30, 1}, 256, {11, 4, false, true, false}},   // blinking yellow
        {{7, 17}, 256, {7, 4, false, false, false}},   // background 17 shows as 1
        {{15, 9}, 8, {7, 4, true, false, false}},      // 8 colours: bold for bright, dark background
        {{0, 7}, 0, {7, 0, false, false, true}},       // monochrome: reverse
        {{7, 0}, 0, {7, 0, false, false, false}},      // monochrome: normal
        {{1, 15}, 0, {7, 0, false, false, true}},      // reverse of bright white on blue
        {{15, 1}, 0, {7, 0, true, false, false}},      // bright white on blue: bold
        {{14, 1}, 0, {7, 0, true, false, false}},      // a yellow highlight
        {{30, 0}, 0, {7, 0, true, true, false}},       // blinking yellow
    };
    for (const auto& c : cases)
        EXPECT_EQ(terminal_colour(c.attr, c.colours), c.shown) << int(c.attr.fg) << " on " << int(c.attr.bg) << " with " << c.colours;
}

TEST(TerminalBackend, DrawsGlyphsAndOnlyWhatChanged) {
    Pty pty;
    TerminalBackend terminal(on(pty));
    Console con(terminal);
    con.write_at(1, 1, "\x11\xB1\xB1\x10 \xB2");
    con.present();
    std::string first = pty.output();
    EXPECT_NE(first.find("\u25C4\u2592\u2592\u25BA \u2593"), std::string::npos);

    con.write_at(10, 5, "Z");
    con.present();
    std::string second = pty.output();
    EXPECT_NE(second.find('Z'), std::string::npos);
    EXPECT_EQ(second.find("\u2592"), std::string::npos);  // row 1 is not sent again
    EXPECT_LT(second.size(), 60u) << ::testing::PrintToString(second);

    con.present();  // nothing changed: nothing sent
    EXPECT_EQ(pty.output(), "");
}

// Without colours (NO_COLOR) the screen is drawn in the terminal's own
// colours: not one colour sent, reverse video and bold kept.
TEST(TerminalBackend, WithoutColoursSendsNoColourButKeepsReverseVideo) {
    for (const bool colour : {true, false}) {
        Pty pty;
        TerminalBackend terminal(on(pty, colour));
        Console con(terminal);
        con.set_colours(15, 1);
        con.write_at(1, 1, "NORMAL");
        con.set_colours(1, 15);
        con.write_at(2, 1, "REVERSE");
        con.present();
        const std::string out = pty.output();
        const bool colours_sent = out.find("[34m") != std::string::npos || out.find("[44m") != std::string::npos ||
                                  out.find("38;5;") != std::string::npos || out.find("48;5;") != std::string::npos ||
                                  out.find(";34m") != std::string::npos || out.find(";44m") != std::string::npos;
        EXPECT_EQ(colours_sent, colour) << ::testing::PrintToString(out);
        if (!colour) {
            EXPECT_NE(out.find("7mREVERSE"), std::string::npos) << ::testing::PrintToString(out);
            EXPECT_NE(out.find("1mNORMAL"), std::string::npos) << ::testing::PrintToString(out);
        }
    }
}

TEST(TerminalBackend, WorkRunningDrawsAtMostAtTheFrameRate) {
    Pty pty;
    TerminalBackend terminal(on(pty));
    Console con(terminal);
    con.present();
    // A counter updated as fast as the model takes it, polling between
    // updates, for 0.2 s: a few frames (30 a second), not thousands.
    const long before = terminal.frames_drawn();
    long updates = 0;
    auto until = std::chrono::steady_clock::now() + 200ms;
    for (; std::chrono::steady_clock::now() < until; ++updates) {
        con.write_at(5, 1, std::to_string(updates));
        con.poll_key();
        if (updates % 64 == 0) pty.output(0ms);
    }
    const long frames = terminal.frames_drawn() - before;
    EXPECT_GE(frames, 2);
    EXPECT_LE(frames, 8);
    EXPECT_GT(updates, 10 * frames);
}

TEST(TerminalBackend, DeliversDecodedKeysAndBeepsForRefusedOnes) {
    Pty pty;
    TerminalBackend terminal(on(pty));
    Console con(terminal);
    con.install_function_keys();
    pty.output();
    pty.type("a\x1b[21~\x1bOA\xE2\x82\xAC" "b");
    EXPECT_EQ(con.next_key(), "a");
    EXPECT_EQ(con.next_key(), "\x1b");  // F10
    EXPECT_EQ(con.next_key(), "\r");
    EXPECT_EQ(con.next_key(), scan_key(scan::up));
    EXPECT_EQ(con.next_key(), "b");  // the euro sign was refused...
    EXPECT_NE(pty.output().find('\a'), std::string::npos);  // ...with the beep

    auto start = std::chrono::steady_clock::now();
    pty.type("\x1b");  // a lone Escape comes after the short delay
    EXPECT_EQ(con.next_key(), "\x1b");
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, escape_delay);

    EXPECT_FALSE(terminal.wait_for_key(30ms));  // nothing typed: the wait times out
    EXPECT_EQ(con.poll_key(), "");
}

TEST(TerminalBackend, AKeyTypedAheadIsTakenByTheFirstPollAfterAWait) {
    // Polls between pieces of work read the terminal now and then; the poll
    // right after a wait (a search started by a key) sees what was typed
    // after that key at once.
    Pty pty;
    TerminalBackend terminal(on(pty));
    Console con(terminal);
    con.install_function_keys();
    pty.output();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(con.poll_key(), "");
    pty.type("a\x1b[20~");  // a, then F9
    EXPECT_EQ(con.next_key(), "a");
    EXPECT_EQ(con.poll_key(), std::string(1, static_cast<char>(key::f9)));
    // Typed while work runs, a key is read within a few milliseconds.
    pty.type("b");
    const auto start = std::chrono::steady_clock::now();
    std::string k;
    while ((k = con.poll_key()).empty() && std::chrono::steady_clock::now() - start < 1s) {
    }
    EXPECT_EQ(k, "b");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(TerminalBackend, LeavesTheTerminalAsItFoundIt) {
    Pty pty;
    termios before{};
    ::tcgetattr(pty.slave(), &before);
    {
        TerminalBackend terminal(on(pty));
        termios raw{};
        ::tcgetattr(pty.slave(), &raw);
        EXPECT_EQ(raw.c_iflag & IXON, 0u);  // Ctrl+S and Ctrl+Q are keys
        EXPECT_EQ(raw.c_lflag & (ISIG | ICANON | ECHO), 0u);  // Ctrl+C and Ctrl+Z too
        EXPECT_THROW(TerminalBackend second(on(pty)), std::runtime_error);
    }
    termios after{};
    ::tcgetattr(pty.slave(), &after);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST(TerminalBackend, GivesBackTheUsersCursorShapeAndEndsPasteMarks) {
    Pty pty;
    { TerminalBackend terminal(on(pty)); }
    const std::string out = pty.output();
    const auto set = out.find("\x1b[3 q");     // the PC's underline cursor
    const auto paste = out.find("\x1b[?2004h");
    const auto back = out.find("\x1b[0 q");    // the terminal's own shape, not Se's steady block
    ASSERT_NE(set, std::string::npos);
    ASSERT_NE(paste, std::string::npos);
    ASSERT_NE(back, std::string::npos);
    EXPECT_LT(set, back);
    EXPECT_NE(out.find("\x1b[?2004l", paste), std::string::npos);
    EXPECT_EQ(out.find("\x1b[2 q"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[8;"), std::string::npos);  // large enough: no resize request
}

// At 80x24 the terminal is asked once to grow to 80x25; granted, the page is
// drawn, and the old size is asked for again when the terminal is given back.
TEST(TerminalBackend, ASmallWindowIsAskedToGrowAndGivenBackItsSize) {
    Pty pty(24, 80);
    std::string seen;
    std::thread terminal_side([&] {
        const auto until = std::chrono::steady_clock::now() + 2s;
        while (seen.find("\x1b[8;25;80t") == std::string::npos && std::chrono::steady_clock::now() < until) seen += pty.output(5ms);
        pty.resize(25, 80);
    });
    std::string drawn;
    {
        TerminalBackend terminal(on(pty));
        terminal_side.join();
        Console con(terminal);
        con.write_at(1, 1, "GROWN");
        con.present();
        drawn = pty.output();
        pty.resize(24, 80);  // the terminal before the exit, as asked
    }
    EXPECT_NE(seen.find("\x1b[8;25;80t"), std::string::npos);
    EXPECT_NE(drawn.find("GROWN"), std::string::npos);
    EXPECT_EQ(drawn.find("too small"), std::string::npos);
    EXPECT_NE(pty.output().find("\x1b[8;24;80t"), std::string::npos);
}

// Refused, the program says what it needs and what it has; F10, Escape and
// Ctrl+C leave, any other key is dropped.
TEST(TerminalBackend, OnTheTooSmallMessageF10EscapeAndCtrlCLeave) {
    for (const char* leave : {"\x1b[21~", "\x1b" "0", "\x03", "\x1b"}) {
        Pty pty(24, 80);
        TerminalBackend terminal(on(pty));
        Console con(terminal);
        con.install_function_keys();
        con.present();
        const std::string out = pty.output();
        EXPECT_NE(out.find("It needs 80 columns and 25 rows;"), std::string::npos);
        EXPECT_NE(out.find("it has 80 columns and 24 rows."), std::string::npos);
        EXPECT_NE(out.find("or press F10 or Esc to leave."), std::string::npos);
        EXPECT_EQ(pty.output().find("\x1b[8;24;80t"), std::string::npos);  // nothing granted, nothing to give back
        pty.type(std::string("a\x1b[A") + leave);
        EXPECT_THROW(con.next_key(), LeaveRequest) << leave;
        EXPECT_EQ(con.poll_key(), "");  // the rest was dropped
    }
}

// The start-up code closes the catalogue files in the termination hook; the
// hook runs in the program's own flow, then the terminal is restored and the
// program ends by the signal.
TEST(TerminalBackendDeathTest, TerminationSignalRunsTheHookAndRestoresTheTerminal) {
    Pty pty;
    termios before{};
    ::tcgetattr(pty.slave(), &before);
    int hook_pipe[2];
    ASSERT_EQ(::pipe(hook_pipe), 0);
    EXPECT_EXIT(
        {
            TerminalBackend terminal({pty.slave(), pty.slave(), "xterm-256color", true, true});
            Console con(terminal);
            terminal.on_termination([&](int sig) { (void)!::write(hook_pipe[1], &sig, sizeof sig); });
            ::kill(::getpid(), SIGTERM);
            for (;;) con.next_key();  // the wait notices the signal
        },
        ::testing::KilledBySignal(SIGTERM), "");
    int sig = 0;
    ::close(hook_pipe[1]);  // a hook that never ran reads as the end of the pipe
    EXPECT_EQ(::read(hook_pipe[0], &sig, sizeof sig), static_cast<ssize_t>(sizeof sig));
    EXPECT_EQ(sig, SIGTERM);
    termios after{};
    ::tcgetattr(pty.slave(), &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    ::close(hook_pipe[0]);
}

TEST(TerminalBackendDeathTest, CrashRestoresTheTerminalFirst) {
    Pty pty;
    termios before{};
    ::tcgetattr(pty.slave(), &before);
    // Killed by the signal, or reported by a sanitizer that had the signal
    // before us: either way the terminal is back.
    EXPECT_EXIT(
        {
            TerminalBackend terminal({pty.slave(), pty.slave(), "xterm-256color", true, true});
            std::abort();
        },
        [](int) { return true; }, "");
    termios after{};
    ::tcgetattr(pty.slave(), &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_NE(pty.output().find("\x1b[?1049l"), std::string::npos);  // the alternate screen was left
}

}  // namespace
}  // namespace velm::console
