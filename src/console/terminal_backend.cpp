#include "console/terminal_backend.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "console/terminal_keys.hpp"
#include "platform/cp437.hpp"

// ncurses' function-like macros (clear, erase, move, timeout, ...) would
// clash with ordinary names; the functions are there without them.
#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

namespace velm::console {

namespace {

// How bright a PC colour looks, for monochrome: green counts most, then red,
// then blue; the intensity bit above them all.
int brightness(int colour) {
    return (colour & 1 ? 1 : 0) + (colour & 4 ? 3 : 0) + (colour & 2 ? 6 : 0) + (colour & 8 ? 10 : 0);
}

// NO_COLOR in the environment, set to anything but an empty text.
bool colour_refused() {
    const char* no_color = std::getenv("NO_COLOR");
    return no_color && *no_color;
}

}  // namespace

TerminalColour terminal_colour(Attribute attr, int colours) {
    // PC colour order (blue first) to ANSI order (red first).
    static constexpr std::array<int, 8> ansi = {0, 4, 2, 6, 1, 5, 3, 7};
    const int fg = attr.fg & 15;
    const int bg = attr.bg & 15;  // a background has no blink bit: 16..31 show as 0..15
    TerminalColour out;
    out.blink = attr.fg >= 16;
    if (colours >= 16) {
        out.fg = ansi[fg & 7] + (fg & 8);
        out.bg = ansi[bg & 7] + (bg & 8);
    } else if (colours >= 8) {
        out.fg = ansi[fg & 7];
        out.bg = ansi[bg & 7];
        out.bold = fg >= 8;
    } else {
        out.bold = fg >= 8;
        out.reverse = brightness(bg) > brightness(fg);
    }
    return out;
}

namespace {

using Clock = TerminalClock;
constexpr auto frame_interval = std::chrono::microseconds(1'000'000 / frames_per_second);
// A loop that polls between pieces of work reads the terminal this often.
constexpr auto input_interval = std::chrono::milliseconds(1);
// Polls (and questions whether a frame is due) between two looks at the
// clock: a scan polls millions of times a second, and a poll that passes
// it by costs a count.
constexpr int polls_per_clock_look = 8;
constexpr auto exit_drain_time = std::chrono::milliseconds(20);
// How long start-up waits for a window too small to grow when asked.
constexpr auto grow_wait = std::chrono::milliseconds(250);

// --- what the signal handlers may touch ---------------------------------------

struct SignalState {
    int wake_fd = -1;  // write end of the self-pipe
    int tty_fd = -1;
    termios original{};
    std::array<char, 256> restore_bytes{};  // leave the alternate screen, cursor and colours back
    std::size_t restore_length = 0;
    volatile std::sig_atomic_t restore_pending = 0;
    volatile std::sig_atomic_t resized = 0;
    volatile std::sig_atomic_t terminating = 0;
};
SignalState signal_state;

constexpr std::array<int, 3> termination_signals = {SIGTERM, SIGHUP, SIGINT};
constexpr std::array<int, 5> crash_signals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
std::array<struct sigaction, 65> previous_actions{};

void wake() {
    const int saved = errno;
    const char byte = 1;
    if (signal_state.wake_fd >= 0) (void)!::write(signal_state.wake_fd, &byte, 1);
    errno = saved;
}

// Async-signal-safe: write(2) and tcsetattr(3) only.
void emergency_restore() {
    if (!signal_state.restore_pending) return;
    signal_state.restore_pending = 0;
    (void)!::write(signal_state.tty_fd, signal_state.restore_bytes.data(), signal_state.restore_length);
    ::tcsetattr(signal_state.tty_fd, TCSANOW, &signal_state.original);
}

void on_resize(int) {
    signal_state.resized = 1;
    wake();
}

void on_termination_signal(int sig) {
    if (signal_state.terminating) {  // a second one: the program did not get to it, end now
        emergency_restore();
        ::signal(sig, SIG_DFL);
        ::raise(sig);  // delivered when the handler returns
        return;
    }
    signal_state.terminating = sig;
    wake();
}

void on_crash(int sig, siginfo_t* info, void*) {
    emergency_restore();
    struct sigaction previous = previous_actions[static_cast<std::size_t>(sig)];
    if (previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
    ::sigaction(sig, &previous, nullptr);
    // A fault happens again when the handler returns, now under the previous
    // action (the default, or a sanitizer's report); a sent signal is raised.
    if (info == nullptr || info->si_code <= 0) ::raise(sig);
}

void install_handler(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, &previous_actions[static_cast<std::size_t>(sig)]);
}

void install_crash_handler(int sig) {
    struct sigaction sa {};
    sa.sa_sigaction = on_crash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigaction(sig, &sa, &previous_actions[static_cast<std::size_t>(sig)]);
}

// A stack to report a stack overflow on, unless one is set up already.
void ensure_signal_stack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    static std::array<char, 64 * 1024> alternate_stack;
    stack_t ours{};
    ours.ss_sp = alternate_stack.data();
    ours.ss_size = alternate_stack.size();
    ::sigaltstack(&ours, nullptr);
}

std::string capability(const char* name) {
    char* s = ::tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
    return s;
}

bool locale_is_utf8() {
    const char* codeset = ::nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// The glyphs go out as UTF-8 whatever the environment says.
void use_utf8_locale() {
    std::setlocale(LC_CTYPE, "");
    if (!locale_is_utf8()) std::setlocale(LC_CTYPE, "C.UTF-8");
}

void make_raw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK | INPCK);
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 0;  // read() returns at once with what is there
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
}

// XTWINOPS: asks the terminal to make its text area rows x columns.
std::string resize_request(int rows, int columns) {
    return "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(columns) + "t";
}

// The keys that leave the program from the too-small message: what leaves
// it elsewhere (F10, Escape) and what ends programs in a terminal (Ctrl+C).
bool leaves(const KeyEvent& key) {
    return key == KeyEvent::function_key(10) || key == KeyEvent::typed(key::escape) || key == KeyEvent::typed(3);
}

// The monotonic clock at its coarse resolution (a tick of the kernel, a few
// milliseconds): read from memory, with no system call and no clock read, so
// that a scan may ask for every entry whether a frame or a keyboard read is
// due. It never runs ahead of Clock::now().
Clock::time_point coarse_now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(ts.tv_sec) +
                                                                         std::chrono::nanoseconds(ts.tv_nsec)));
}

int milliseconds_until(Clock::time_point then, Clock::time_point now) {
    if (then <= now) return 0;
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(then - now).count();
    return static_cast<int>((us + 999) / 1000);
}

struct KeyCapability {
    const char* name;
    KeyEvent key;
};
constexpr std::array<KeyCapability, 20> key_capabilities = {{
    {"kf1", KeyEvent::function_key(1)}, {"kf2", KeyEvent::function_key(2)}, {"kf3", KeyEvent::function_key(3)},
    {"kf4", KeyEvent::function_key(4)}, {"kf5", KeyEvent::function_key(5)}, {"kf6", KeyEvent::function_key(6)},
    {"kf7", KeyEvent::function_key(7)}, {"kf8", KeyEvent::function_key(8)}, {"kf9", KeyEvent::function_key(9)},
    {"kf10", KeyEvent::function_key(10)}, {"kcuu1", KeyEvent::extended(scan::up)}, {"kcud1", KeyEvent::extended(scan::down)},
    {"kcub1", KeyEvent::extended(scan::left)}, {"kcuf1", KeyEvent::extended(scan::right)}, {"kpp", KeyEvent::extended(scan::pgup)},
    {"knp", KeyEvent::extended(scan::pgdn)}, {"kich1", KeyEvent::extended(scan::ins)}, {"kdch1", KeyEvent::extended(scan::del)},
    {"khome", KeyEvent::extended(scan::home)}, {"kend", KeyEvent::extended(scan::end)},
}};

}  // namespace

// --- the backend ----------------------------------------------------------------------

struct TerminalBackend::Impl {
    TerminalOptions options;
    int in_fd = -1;
    int out_fd = -1;
    bool own_fd = false;
    FILE* out_file = nullptr;
    FILE* in_file = nullptr;
    SCREEN* screen = nullptr;
    termios original{};
    bool active = false;
    int wake_read_fd = -1;
    int wake_write_fd = -1;

    int colours = 0;
    std::array<std::array<int, 16>, 16> pairs{};  // by ANSI fg and bg; 0: not allocated yet
    std::array<wchar_t, 256> glyphs{};
    std::string cursor_shape_off;
    std::string paste_off;
    // The window's size before start-up asked it to grow, when it did.
    std::optional<std::pair<int, int>> size_before_growing;

    KeyDecoder decoder;
    std::optional<KeyEvent> ready;
    Page shown;               // what the terminal shows (or would, were it large enough)
    bool shown_valid = false;  // false: the next draw is a full one
    int cursor_visibility = -1;
    bool too_small = false;
    bool leave_requested = false;  // F10, Escape or Ctrl+C on the too-small message
    long frames = 0;
    Clock::time_point last_frame{};
    Clock::time_point last_read{};
    int reads_before_clock = 0;   // polls left before read_key looks at the clock
    bool decoder_idle = true;     // the decoder held no byte when read_key last asked
    int frames_before_clock = 0;  // the same for frame_due
    std::function<void(int)> termination_hook;

    explicit Impl(TerminalOptions opts);
    ~Impl() { restore(); }

    void open_terminal();
    void start_curses();
    void ask_to_grow();
    void prepare_emergency_restore();
    void install_signals();
    void uninstall_signals();
    void restore();

    void service_signals();
    [[noreturn]] void terminate(int sig);
    void handle_resize();
    void check_size();

    // Straight to the terminal, for the few strings ncurses does not send.
    void write_bytes(std::string_view bytes) { (void)!::write(out_fd, bytes.data(), bytes.size()); }
    void draw(const Page& page);
    void put_cell(int row, int col, const Cell& cell);
    int pair_for(int fg, int bg);
    void set_cursor_visible(bool visible);
    void show_small_message();

    void read_input(Clock::time_point now);
    std::optional<KeyEvent> take_key(Clock::time_point now);
};

namespace {
TerminalBackend::Impl* active_backend = nullptr;
void restore_at_exit() {
    if (active_backend) active_backend->restore();
}
}  // namespace

TerminalBackend::Impl::Impl(TerminalOptions opts) : options(std::move(opts)) {
    if (active_backend) throw std::runtime_error("a terminal backend is already running");
    for (int c = 0; c < 256; ++c) glyphs[static_cast<std::size_t>(c)] = static_cast<wchar_t>(cp437::to_unicode(static_cast<std::uint8_t>(c)));
    open_terminal();
    use_utf8_locale();
    if (options.handle_signals) install_signals();  // before ncurses, which then keeps its hands off them
    try {
        start_curses();
        ask_to_grow();
    } catch (...) {
        uninstall_signals();
        if (own_fd) ::close(in_fd);
        throw;
    }
    active_backend = this;
    static const bool registered = (std::atexit(restore_at_exit), true);
    (void)registered;
}

void TerminalBackend::Impl::open_terminal() {
    in_fd = options.in_fd;
    out_fd = options.out_fd;
    if (in_fd < 0 || out_fd < 0) {
        int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error(std::string("cannot open the terminal /dev/tty: ") + std::strerror(errno));
        in_fd = out_fd = fd;
        own_fd = true;
    }
    if (::tcgetattr(in_fd, &original) != 0) {
        if (own_fd) ::close(in_fd);
        throw std::runtime_error("the input is not a terminal");
    }
}

void TerminalBackend::Impl::start_curses() {
    out_file = ::fdopen(::dup(out_fd), "w");
    in_file = ::fdopen(::dup(in_fd), "r");
    if (!out_file || !in_file) throw std::runtime_error("cannot use the terminal's descriptors");
    std::string term = options.term;
    if (term.empty() && std::getenv("TERM")) term = std::getenv("TERM");
    for (const std::string& candidate : {term, std::string("xterm-256color"), std::string("vt100")}) {
        if (candidate.empty()) continue;
        screen = ::newterm(candidate.c_str(), out_file, in_file);
        if (screen) break;
    }
    if (!screen) {
        std::fclose(out_file);
        std::fclose(in_file);
        throw std::runtime_error("no usable terminal description (TERM)");
    }
    ::set_term(screen);
    ::raw();
    ::noecho();
    ::nonl();
    ::intrflush(stdscr, FALSE);
    ::typeahead(-1);  // never hold back a drawing because keys are waiting: the keys are ours to read
    ::scrollok(stdscr, FALSE);
    make_raw(in_fd);  // flow control off, Enter as 13, read() without waiting
    ::def_prog_mode();
    if (options.colour.value_or(!colour_refused()) && ::has_colors()) {
        ::start_color();
        colours = COLORS;
    }
    for (const auto& cap : key_capabilities) {
        std::string seq = capability(cap.name);
        if (!seq.empty() && seq.front() == '\x1b') decoder.add_sequence(seq, cap.key);
    }
    // The PC cursor is a lower-half block: an underline is closest. Shape 0
    // gives the user's own back (Se would leave a steady block).
    if (std::string shape = capability("Ss"); !shape.empty()) {
        write_bytes(::tiparm(shape.c_str(), 3));
        cursor_shape_off = ::tiparm(shape.c_str(), 0);
    }
    // Pasted text comes marked, so that nothing in it is taken for a key.
    if (std::string paste_on = capability("BE"); !paste_on.empty()) {
        write_bytes(paste_on);
        paste_off = capability("BD");
    }
    signal_state.tty_fd = out_fd;
    signal_state.original = original;
    active = true;
    check_size();
    prepare_emergency_restore();
}

// What a signal handler writes to give the terminal back.
void TerminalBackend::Impl::prepare_emergency_restore() {
    std::string bytes = cursor_shape_off + paste_off + capability("sgr0") + capability("cnorm") + capability("rmcup");
    if (size_before_growing) bytes += resize_request(size_before_growing->first, size_before_growing->second);
    signal_state.restore_pending = 0;
    if (bytes.size() <= signal_state.restore_bytes.size()) {
        std::memcpy(signal_state.restore_bytes.data(), bytes.data(), bytes.size());
        signal_state.restore_length = bytes.size();
    }
    signal_state.restore_pending = 1;
}

// A window smaller than 80x25 is asked once to grow (xterm and most of its
// kin do so where the user allows it), and given a moment to. What it
// granted is put back when the terminal is given back; where it granted
// nothing, nothing else changes.
void TerminalBackend::Impl::ask_to_grow() {
    if (!too_small) return;
    const int rows = LINES, columns = COLS;
    write_bytes(resize_request(std::max(rows, screen_rows), std::max(columns, screen_columns)));
    int now_rows = rows, now_columns = columns;
    const auto until = Clock::now() + grow_wait;
    for (;;) {
        winsize ws{};
        if (::ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            now_rows = ws.ws_row;
            now_columns = ws.ws_col;
        }
        if ((now_rows >= screen_rows && now_columns >= screen_columns) || Clock::now() >= until) break;
        pollfd pfd{wake_read_fd, POLLIN, 0};
        if (::poll(&pfd, wake_read_fd >= 0 ? 1 : 0, 10) > 0) {  // a signal: its flag stays for service_signals
            char buf[64];
            while (::read(wake_read_fd, buf, sizeof buf) > 0) {
            }
        }
    }
    if (now_rows == rows && now_columns == columns) return;
    size_before_growing = {rows, columns};
    prepare_emergency_restore();
    ::resize_term(now_rows, now_columns);
    check_size();
    shown_valid = false;
}

void TerminalBackend::Impl::install_signals() {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("cannot create the signal pipe");
    wake_read_fd = fds[0];
    wake_write_fd = fds[1];
    signal_state.wake_fd = wake_write_fd;
    signal_state.resized = 0;
    signal_state.terminating = 0;
    install_handler(SIGWINCH, on_resize);
    for (int sig : termination_signals) install_handler(sig, on_termination_signal);
    ensure_signal_stack();
    for (int sig : crash_signals) install_crash_handler(sig);
}

void TerminalBackend::Impl::uninstall_signals() {
    if (wake_read_fd < 0) return;
    ::sigaction(SIGWINCH, &previous_actions[SIGWINCH], nullptr);
    for (int sig : termination_signals) ::sigaction(sig, &previous_actions[static_cast<std::size_t>(sig)], nullptr);
    for (int sig : crash_signals) ::sigaction(sig, &previous_actions[static_cast<std::size_t>(sig)], nullptr);
    signal_state.wake_fd = -1;
    ::close(wake_read_fd);
    ::close(wake_write_fd);
    wake_read_fd = wake_write_fd = -1;
}

void TerminalBackend::Impl::restore() {
    if (!active) return;
    active = false;
    signal_state.restore_pending = 0;
    if (!cursor_shape_off.empty()) write_bytes(cursor_shape_off);
    if (!paste_off.empty()) write_bytes(paste_off);
    ::endwin();
    if (size_before_growing) write_bytes(resize_request(size_before_growing->first, size_before_growing->second));
    // Keys still on their way (the rest of a sequence, a repeat) must not
    // end up in the shell.
    auto until = Clock::now() + exit_drain_time;
    char buf[256];
    pollfd pfd{in_fd, POLLIN, 0};
    while (::poll(&pfd, 1, milliseconds_until(until, Clock::now())) > 0 && (pfd.revents & POLLIN) && ::read(in_fd, buf, sizeof buf) > 0) {
    }
    ::tcflush(in_fd, TCIFLUSH);
    ::tcsetattr(in_fd, TCSANOW, &original);
    ::delscreen(screen);
    screen = nullptr;
    std::fclose(out_file);
    std::fclose(in_file);
    uninstall_signals();
    if (own_fd) ::close(in_fd);
    if (active_backend == this) active_backend = nullptr;
}

// --- signals in the program's own flow ---------------------------------------------

void TerminalBackend::Impl::service_signals() {
    if (signal_state.terminating) terminate(signal_state.terminating);
    if (signal_state.resized) {
        signal_state.resized = 0;
        handle_resize();
    }
}

void TerminalBackend::Impl::terminate(int sig) {
    if (termination_hook) {
        auto hook = std::move(termination_hook);
        termination_hook = nullptr;
        hook(sig);
    }
    restore();
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    std::_Exit(128 + sig);
}

void TerminalBackend::Impl::check_size() {
    too_small = LINES < screen_rows || COLS < screen_columns;
}

void TerminalBackend::Impl::handle_resize() {
    winsize ws{};
    if (::ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) ::resize_term(ws.ws_row, ws.ws_col);
    check_size();
    ::clearok(curscr, TRUE);
    ::werase(stdscr);
    shown_valid = false;
    cursor_visibility = -1;
    draw(shown);
}

// --- drawing ---------------------------------------------------------------------------

int TerminalBackend::Impl::pair_for(int fg, int bg) {
    int& pair = pairs[static_cast<std::size_t>(fg)][static_cast<std::size_t>(bg)];
    if (pair <= 0) pair = std::max(::alloc_pair(fg, bg), 0);
    return pair;
}

void TerminalBackend::Impl::put_cell(int row, int col, const Cell& cell) {
    const TerminalColour tc = terminal_colour(cell.attr, colours);
    attr_t attrs = A_NORMAL;
    if (tc.bold) attrs |= A_BOLD;
    if (tc.blink) attrs |= A_BLINK;
    if (tc.reverse) attrs |= A_REVERSE;
    const short pair = colours > 0 ? static_cast<short>(pair_for(tc.fg, tc.bg)) : 0;
    wchar_t text[2] = {glyphs[cell.ch], L'\0'};
    cchar_t cc;
    ::setcchar(&cc, text, attrs, pair, nullptr);
    ::mvwadd_wch(stdscr, row - 1, col - 1, &cc);  // ERR on the last cell only means the cursor could not follow
}

void TerminalBackend::Impl::set_cursor_visible(bool visible) {
    const int want = visible ? 1 : 0;
    if (cursor_visibility == want) return;
    ::curs_set(want);
    cursor_visibility = want;
}

void TerminalBackend::Impl::show_small_message() {
    ::werase(stdscr);
    const std::string lines[] = {
        "This window is too small.",
        "It needs " + std::to_string(screen_columns) + " columns and " + std::to_string(screen_rows) + " rows;",
        "it has " + std::to_string(COLS) + " columns and " + std::to_string(LINES) + " rows.",
        "Please make it larger,",
        "or press F10 or Esc to leave.",
    };
    for (int i = 0; i < 5 && i < LINES; ++i) ::mvwaddnstr(stdscr, i, 0, lines[i].c_str(), COLS);
    set_cursor_visible(false);
    ::wnoutrefresh(stdscr);
    ::doupdate();
}

void TerminalBackend::Impl::draw(const Page& page) {
    if (!active) return;
    if (too_small) {
        if (&page != &shown) shown = page;
        show_small_message();
        shown_valid = false;
        return;
    }
    for (int r = 1; r <= screen_rows; ++r)
        for (int c = 1; c <= screen_columns; ++c)
            if (!shown_valid || !(page.cell(r, c) == shown.cell(r, c))) put_cell(r, c, page.cell(r, c));
    const Cursor& cur = page.cursor();
    ::wmove(stdscr, cur.row - 1, std::min(cur.col, screen_columns) - 1);
    set_cursor_visible(cur.shown);
    ::wnoutrefresh(stdscr);
    ::doupdate();
    ++frames;
    if (&page != &shown) shown = page;
    shown_valid = true;
}

// --- input -------------------------------------------------------------------------------

void TerminalBackend::Impl::read_input(Clock::time_point now) {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(in_fd, buf, sizeof buf);
        if (n > 0) {
            decoder.feed(std::string_view(buf, static_cast<std::size_t>(n)), now);
            if (static_cast<std::size_t>(n) < sizeof buf) return;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EIO) terminate(SIGHUP);  // the terminal has gone
        return;
    }
}

std::optional<KeyEvent> TerminalBackend::Impl::take_key(Clock::time_point now) {
    if (ready) return std::exchange(ready, std::nullopt);
    while (auto decoded = decoder.next(now)) {
        if (too_small) {  // typed blind: dropped, unless it leaves
            if (leaves(decoded->key)) leave_requested = true;
            continue;
        }
        if (decoded->refused) {
            ::beep();
            continue;
        }
        return decoded->key;
    }
    return std::nullopt;
}

// --- Backend -------------------------------------------------------------------------------

TerminalBackend::TerminalBackend(TerminalOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

TerminalBackend::~TerminalBackend() = default;

void TerminalBackend::on_termination(std::function<void(int)> hook) { impl_->termination_hook = std::move(hook); }

void TerminalBackend::restore() { impl_->restore(); }

void TerminalBackend::resume() {
    Impl& d = *impl_;
    if (d.active) return;
    d.open_terminal();
    if (d.options.handle_signals) d.install_signals();
    d.start_curses();
    // The window is as it was before start-up asked it to grow: ask again.
    if (d.size_before_growing) {
        d.size_before_growing.reset();
        d.ask_to_grow();
    }
    d.shown_valid = false;
    active_backend = &d;
}

long TerminalBackend::frames_drawn() const { return impl_->frames; }

void TerminalBackend::present(const Page& visible, bool waiting) {
    Impl& d = *impl_;
    d.service_signals();
    if (!waiting && coarse_now() - d.last_frame < frame_interval) return;
    const auto now = Clock::now();
    if (!waiting && now - d.last_frame < frame_interval) return;
    // An unchanged page costs its comparison once a frame, not at every offer.
    d.last_frame = now;
    if (d.shown_valid && visible == d.shown) return;
    d.draw(visible);
}

bool TerminalBackend::frame_due() {
    Impl& d = *impl_;
    if (d.frames_before_clock > 0) {
        --d.frames_before_clock;
        return false;
    }
    d.frames_before_clock = polls_per_clock_look - 1;
    return coarse_now() - d.last_frame >= frame_interval;
}

std::optional<KeyEvent> TerminalBackend::read_key() {
    Impl& d = *impl_;
    d.service_signals();
    // Nothing decoded or held, and the terminal was read a moment ago: a loop
    // that polls for every entry of a scan pays a count here, and now and
    // then a look at the coarse clock.
    if (!d.ready && d.decoder_idle) {
        if (d.reads_before_clock > 0) {
            --d.reads_before_clock;
            return std::nullopt;
        }
        d.reads_before_clock = polls_per_clock_look - 1;
        if (coarse_now() - d.last_read < input_interval) return std::nullopt;
    }
    const auto now = Clock::now();
    if (now - d.last_read >= input_interval) {
        d.read_input(now);
        d.last_read = now;
    }
    std::optional<KeyEvent> key = d.take_key(now);
    d.decoder_idle = !d.decoder.deadline();
    return key;
}

bool TerminalBackend::input_pending() {
    Impl& d = *impl_;
    if (d.ready || !d.decoder_idle) return true;
    const auto now = Clock::now();
    if (now - d.last_read < input_interval) return false;
    d.read_input(now);
    d.last_read = now;
    // Decoded now, the key waits in `ready` for read_key.
    d.ready = d.take_key(now);
    d.decoder_idle = !d.decoder.deadline();
    return d.ready || !d.decoder_idle;
}

bool TerminalBackend::wait_for_key(std::optional<std::chrono::milliseconds> timeout) {
    Impl& d = *impl_;
    const auto start = Clock::now();
    std::optional<Clock::time_point> deadline;
    if (timeout) deadline = start + *timeout;
    for (;;) {
        d.service_signals();
        auto now = Clock::now();
        d.read_input(now);
        if (!d.ready) d.ready = d.take_key(now);
        if (d.leave_requested) {
            d.leave_requested = false;
            throw LeaveRequest{};
        }
        // After a wait the next poll reads and decodes at once: a key typed
        // ahead is seen by the first poll, as it always was.
        d.decoder_idle = !d.decoder.deadline();
        d.reads_before_clock = 0;
        if (d.ready) return true;
        if (deadline && now >= *deadline) return false;
        int wait_ms = -1;
        if (deadline) wait_ms = milliseconds_until(*deadline, now);
        if (auto held = d.decoder.deadline()) {
            int held_ms = milliseconds_until(*held, now);
            wait_ms = wait_ms < 0 ? held_ms : std::min(wait_ms, held_ms);
        }
        pollfd fds[2] = {{d.in_fd, POLLIN, 0}, {d.wake_read_fd, POLLIN, 0}};
        const int n = ::poll(fds, d.wake_read_fd >= 0 ? 2 : 1, wait_ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            d.terminate(SIGHUP);
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) d.terminate(SIGHUP);
        if (d.wake_read_fd >= 0 && (fds[1].revents & POLLIN)) {
            char buf[64];
            while (::read(d.wake_read_fd, buf, sizeof buf) > 0) {
            }
        }
    }
}

void TerminalBackend::ring_bell() {
    if (impl_->active) ::beep();
}

}  // namespace velm::console
