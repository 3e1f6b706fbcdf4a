#pragma once
// Turns the bytes a terminal sends into keys of the PC keyboard.
//
// One parser for every terminal, whatever TERM claims: the escape sequences
// of xterm (SS3 and CSI forms), rxvt and PuTTY (CSI 11~ .. 24~), screen,
// tmux and the Linux console (CSI [A .. [E), with modifier parameters
// ignored (Ctrl+Up is Up). A sequence is framed by its grammar first, so an
// unknown one is dropped whole and never leaves bytes behind to be read as
// typing, however the reads cut it; one of more than 32 bytes is noise. A
// lone Escape is Escape once no byte has followed for escape_delay; Escape
// followed at once by 1..9 or 0 (Alt+digit) is F1..F10, for terminals that
// keep F1 or F10 for themselves. Bytes above 127 are
// UTF-8. A letter followed by combining accents is composed first (NFC: "u"
// and U+0308 give "ü"); a character that code page 437 has becomes that
// code, else one close character where there is a single unambiguous one
// (’ gives ', – gives -, Ø gives O), else it is refused (the backend beeps).
// No typed character becomes one of the codes F1..F9 deliver (169..177: ½,
// ░, ▒, ...): it would act as the key. One typed character is one key.
// Backspace (127 or 8) gives 8, Enter (13 or 10) gives 13; other control
// characters (Ctrl+C 3, Ctrl+Q 17, Ctrl+S 19, Ctrl+Z 26, ...) arrive as the
// characters they are. Text pasted between the marks of a bracketed paste is
// typed character by character; nothing in it acts as Escape, a function or
// a cursor key, and a line end in it is one Enter.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.hpp"

namespace velm::console {

using TerminalClock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds escape_delay{25};

struct DecodedKey {
    KeyEvent key;
    bool refused = false;  // a typed character code page 437 lacks: beep, deliver nothing
    friend bool operator==(const DecodedKey&, const DecodedKey&) = default;
};

class KeyDecoder {
public:
    KeyDecoder();

    // Teaches one more sequence (from the terminal's description); a
    // sequence the table has already keeps its meaning.
    void add_sequence(std::string_view bytes, KeyEvent key);

    // Bytes as they came from the terminal at `now`.
    void feed(std::string_view bytes, TerminalClock::time_point now);

    // The next key the bytes make, if one is complete at `now` (an
    // unfinished sequence times out escape_delay after its last byte).
    std::optional<DecodedKey> next(TerminalClock::time_point now);

    // When held bytes of an unfinished sequence time out; nothing when no
    // byte is held.
    std::optional<TerminalClock::time_point> deadline() const;

    // Drops everything held.
    void clear() {
        buffer_.clear();
        tail_ = Tail::none;
        pasted_return_ = false;
    }

private:
    // The rest of a sequence too long to be a key, dropped as it comes,
    // whichever read brings it: more parameter bytes (those of a "$" that
    // may end it, or not), more intermediate bytes, more SS3 digits; then
    // its final byte.
    enum class Tail : std::uint8_t { none, parameters, plain_parameters, intermediates, ss3_digits };
    struct Step {
        std::size_t length = 0;             // bytes taken; 0: incomplete
        std::optional<DecodedKey> key;      // nothing: the bytes are dropped
        Tail tail = Tail::none;             // the sequence goes on past the bytes taken
    };
    Step parse(std::string_view bytes) const;
    Step parse_csi(std::string_view bytes) const;
    Step parse_ss3(std::string_view bytes) const;
    Step parse_character(std::string_view bytes, bool final) const;
    Step sequence(std::string_view canonical, std::size_t length) const;
    Step timed_out(std::string_view bytes) const;
    std::size_t skip_tail(std::string_view bytes);

    std::map<std::string, KeyEvent, std::less<>> sequences_;
    std::string buffer_;
    TerminalClock::time_point last_byte_{};
    bool in_paste_ = false;  // between the marks of a bracketed paste
    Tail tail_ = Tail::none;
    bool pasted_return_ = false;  // the last pasted key was a Return: a line feed after it is the same line end
};

// Decodes a whole recording at once, as if every byte had come long ago (so
// a trailing Escape counts as the Escape key). For tests and messages.
std::vector<DecodedKey> decode_all(std::string_view bytes);

}  // namespace velm::console
