#pragma once
// The console backend of tests: keys come from a script, nothing is drawn.
//
// A script is text; each character is typed as it stands (UTF-8 is read as
// the code page 437 character it stands for), and names between braces give
// the other keys: {F1}..{F12}, {UP} {DOWN} {LEFT} {RIGHT} {PGUP} {PGDN}
// {INS} {DEL} {HOME} {END} {BTAB} {ENTER} {ESC} {TAB} {BS} {SPACE}, and
// {#n} the character with code n ({#123} for a brace). Case does not matter.
//
// When keys arrive: the user of a script types a key when the program waits
// for one (next_key, wait_key, read_line). poll_key finds only what is
// already queued (the Enter of an F10, say), so the "discard one pending key"
// polls of the program never eat a scripted key. To type a key while the
// program works and polls, put {AFTER n} before it: the key arrives after n
// polls that found nothing ({AFTER 0}: at the next poll).
//
// When the program waits for a key after the script is used up, the run
// ends with ScriptExhausted; tests then read the pages. A driver that
// chooses each key as the program goes (the monkey) is asked for more keys
// first (on_script_used_up). A program that polls
// a million times in a row without getting a key is spinning (a loop that
// only waits must use next_key): ScriptSpinning. A benchmark that runs a
// search over millions of entries turns this guard off (set_spin_guard).
//
// Nothing is drawn: while work runs no frame is ever due, unless frames are
// asked for (show_frames): then every n-th offer of the screen (or question
// whether a frame is due) is a frame, handed to an observer with the page
// as it stands, and so is every wait for a key.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.hpp"
#include "console/console.hpp"

namespace velm::console {

class ScriptExhausted : public std::runtime_error {
public:
    ScriptExhausted() : std::runtime_error("the program waits for a key and the key script is used up") {}
};

class ScriptSpinning : public std::runtime_error {
public:
    ScriptSpinning()
        : std::runtime_error("the program polled the keyboard a million times in a row without a key: a loop that only waits must use next_key") {}
};

struct ScriptItem {
    KeyEvent key;
    int after = -1;  // >= 0: arrives after that many empty polls
    friend bool operator==(const ScriptItem&, const ScriptItem&) = default;
};

// Throws std::invalid_argument on an unknown name, an unclosed brace or a
// character that code page 437 does not have.
std::vector<ScriptItem> parse_key_script(std::string_view script);

class ScriptedBackend : public Backend {
public:
    static constexpr long spin_limit = 1'000'000;

    explicit ScriptedBackend(std::string_view script = {}, int pages = page_total);

    // Appends keys to the script.
    void type(std::string_view script);
    // Keys not yet delivered.
    std::size_t keys_left() const { return script_.size() + arrived_.size(); }

    int bells() const { return bells_; }
    // How often the screen was offered for showing, and how often of those
    // the program was about to wait for a key.
    int offers() const { return offers_; }
    int waits() const { return waits_; }

    // Called when the program waits for a key and the script is used up, in
    // the program's own call stack: it may type more keys. When it types
    // none, the run ends with ScriptExhausted.
    void on_script_used_up(std::function<void()> refill) { refill_ = std::move(refill); }

    // Off, a program may poll without a key for as long as it likes: for
    // benchmarks of long searches only. On by default.
    void set_spin_guard(bool on) { spin_guard_ = on; }

    // Frames while work runs: every `every`-th offer or frame_due question
    // (at least 1), and every wait, calls `observer` with the visible page.
    using FrameObserver = std::function<void(const Page&)>;
    void show_frames(int every, FrameObserver observer);
    long frames() const { return frames_; }

    int page_count() const override { return pages_; }
    void present(const Page& visible, bool waiting) override;
    bool frame_due() override;
    std::optional<KeyEvent> read_key() override;
    bool input_pending() override;
    bool wait_for_key(std::optional<std::chrono::milliseconds> timeout) override;
    void ring_bell() override { ++bells_; }

private:
    std::optional<KeyEvent> empty_poll();

    std::deque<ScriptItem> script_;
    std::deque<KeyEvent> arrived_;
    int pages_;
    int bells_ = 0;
    int offers_ = 0;
    int waits_ = 0;
    long empty_polls_ = 0;
    bool spin_guard_ = true;
    int frame_every_ = 0;  // 0: no frames while work runs
    int since_frame_ = 0;
    long frames_ = 0;
    FrameObserver observer_;
    std::function<void()> refill_;
};

namespace detail {
struct ScriptedBackendHolder {
    ScriptedBackend script_backend;
};
}  // namespace detail

// A console on a scripted keyboard, with the readers tests want. It is a
// Console, so it goes wherever the program takes one.
class ScriptedConsole : private detail::ScriptedBackendHolder, public Console {
public:
    explicit ScriptedConsole(std::string_view script = {}, int pages = page_total);
    // A display with one text page: select_pages fails with error 5.
    static ScriptedConsole one_page(std::string_view script = {}) { return ScriptedConsole(script, 1); }

    ScriptedBackend& keyboard() { return script_backend; }
    const ScriptedBackend& keyboard() const { return script_backend; }
    void type(std::string_view script) { script_backend.type(script); }

    // Readers of the active page (or of the page given first).
    std::string row_text(int row) const { return active().row_text(row); }
    std::string row_text(int page_number, int row) const { return page(page_number).row_text(row); }
    std::string row_utf8(int row) const { return active().row_utf8(row); }
    std::string row_utf8(int page_number, int row) const { return page(page_number).row_utf8(row); }
    std::string text_at(int row, int col, int length) const { return active().text(row, col, length); }
    std::string utf8_at(int row, int col, int length) const { return active().text_utf8(row, col, length); }
    Attribute attribute_at(int row, int col) const { return active().attribute_at(row, col); }
    std::string dump() const { return active().dump(); }
    std::string dump(int page_number) const { return page(page_number).dump(); }
};

}  // namespace velm::console
