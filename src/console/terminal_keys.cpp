#include "console/terminal_keys.hpp"

#include <array>
#include <vector>

#include "platform/cp437.hpp"

namespace velm::console {
namespace {

constexpr char esc = '\x1b';

// Sequences in their canonical form: CSI with its first parameter only and
// "~" for the rxvt finals "$" "^" "@"; CSI letter forms without parameters.
struct Sequence {
    std::string_view bytes;
    KeyEvent key;
};

constexpr KeyEvent fn(int n) { return KeyEvent::function_key(n); }
constexpr KeyEvent ext(std::uint8_t scan_code) { return KeyEvent::extended(scan_code); }
constexpr KeyEvent chr(char c) { return KeyEvent::typed(static_cast<std::uint8_t>(c)); }

constexpr std::array<Sequence, 73> known_sequences = {{
    // Function keys: xterm SS3 and CSI letter forms (the latter with
    // modifiers), rxvt/PuTTY/xterm CSI numbers, Linux console CSI [.
    {"\x1bOP", fn(1)}, {"\x1bOQ", fn(2)}, {"\x1bOR", fn(3)}, {"\x1bOS", fn(4)},
    {"\x1b[P", fn(1)}, {"\x1b[Q", fn(2)}, {"\x1b[R", fn(3)}, {"\x1b[S", fn(4)},
    {"\x1b[11~", fn(1)}, {"\x1b[12~", fn(2)}, {"\x1b[13~", fn(3)}, {"\x1b[14~", fn(4)}, {"\x1b[15~", fn(5)},
    {"\x1b[17~", fn(6)}, {"\x1b[18~", fn(7)}, {"\x1b[19~", fn(8)}, {"\x1b[20~", fn(9)}, {"\x1b[21~", fn(10)},
    {"\x1b[23~", ext(scan::f11)}, {"\x1b[24~", ext(scan::f12)},
    {"\x1b[[A", fn(1)}, {"\x1b[[B", fn(2)}, {"\x1b[[C", fn(3)}, {"\x1b[[D", fn(4)}, {"\x1b[[E", fn(5)},
    // Cursor keys: normal and application mode, rxvt's shifted forms.
    {"\x1b[A", ext(scan::up)}, {"\x1b[B", ext(scan::down)}, {"\x1b[C", ext(scan::right)}, {"\x1b[D", ext(scan::left)},
    {"\x1bOA", ext(scan::up)}, {"\x1bOB", ext(scan::down)}, {"\x1bOC", ext(scan::right)}, {"\x1bOD", ext(scan::left)},
    {"\x1b[a", ext(scan::up)}, {"\x1b[b", ext(scan::down)}, {"\x1b[c", ext(scan::right)}, {"\x1b[d", ext(scan::left)},
    // Editing and paging keys.
    {"\x1b[H", ext(scan::home)}, {"\x1b[F", ext(scan::end)}, {"\x1bOH", ext(scan::home)}, {"\x1bOF", ext(scan::end)},
    {"\x1b[1~", ext(scan::home)}, {"\x1b[4~", ext(scan::end)}, {"\x1b[7~", ext(scan::home)}, {"\x1b[8~", ext(scan::end)},
    {"\x1b[2~", ext(scan::ins)}, {"\x1b[3~", ext(scan::del)}, {"\x1b[5~", ext(scan::pgup)}, {"\x1b[6~", ext(scan::pgdn)},
    {"\x1b[Z", ext(scan::shift_tab)},
    // The keypad in application mode gives what its keys say.
    {"\x1bOM", chr('\r')}, {"\x1bOj", chr('*')}, {"\x1bOk", chr('+')}, {"\x1bOl", chr(',')}, {"\x1bOm", chr('-')},
    {"\x1bOn", chr('.')}, {"\x1bOo", chr('/')}, {"\x1bOX", chr('=')}, {"\x1bOp", chr('0')}, {"\x1bOq", chr('1')},
    {"\x1bOr", chr('2')}, {"\x1bOs", chr('3')}, {"\x1bOt", chr('4')}, {"\x1bOu", chr('5')}, {"\x1bOv", chr('6')},
    {"\x1bOw", chr('7')}, {"\x1bOx", chr('8')}, {"\x1bOy", chr('9')},
    // Linux console and rxvt keypad 5, xterm's: nothing on the PC either.
    {"\x1b[G", ext(0)}, {"\x1b[E", ext(0)}, {"\x1bOE", ext(0)}, {"\x1bOG", ext(0)},
}};

// A CSI or SS3 sequence longer than this, final byte included, is noise: it
// is dropped as its bytes come, so that it is dropped the same however the
// reads cut it, and never held long.
constexpr std::size_t longest_sequence = 32;

// What a terminal in bracketed-paste mode puts around pasted text.
constexpr std::string_view paste_start = "\x1b[200~";
constexpr std::string_view paste_end = "\x1b[201~";
// A paste whose end mark has not come after this long without a byte is
// over: keys typed afterwards are keys again.
constexpr std::chrono::milliseconds paste_silence{1000};

// The codes of the installed function keys: typed as characters they would
// act as the keys, so no typed character may have them.
bool is_function_key_code(std::uint8_t c) { return c >= key::f1 && c <= key::f9; }

bool is_parameter(char c) { return c >= 0x30 && c <= 0x3F; }
bool is_intermediate(char c) { return c >= 0x20 && c <= 0x2F; }
bool is_final(char c) { return c >= 0x40 && c <= 0x7E; }

}  // namespace

KeyDecoder::KeyDecoder() {
    for (const auto& s : known_sequences) sequences_.emplace(std::string(s.bytes), s.key);
}

void KeyDecoder::add_sequence(std::string_view bytes, KeyEvent key) {
    if (!bytes.empty() && bytes.size() <= longest_sequence) sequences_.emplace(std::string(bytes), key);
}

void KeyDecoder::feed(std::string_view bytes, TerminalClock::time_point now) {
    if (bytes.empty()) return;
    if (in_paste_ && buffer_.empty() && now - last_byte_ > paste_silence) in_paste_ = false;
    // After a silence the rest of an overlong sequence would have timed out.
    if (buffer_.empty() && now - last_byte_ >= escape_delay) tail_ = Tail::none;
    buffer_.append(bytes);
    last_byte_ = now;
}

std::optional<TerminalClock::time_point> KeyDecoder::deadline() const {
    if (buffer_.empty()) return std::nullopt;
    return last_byte_ + escape_delay;
}

std::optional<DecodedKey> KeyDecoder::next(TerminalClock::time_point now) {
    while (!buffer_.empty()) {
        if (tail_ != Tail::none) {
            buffer_.erase(0, skip_tail(buffer_));
            continue;
        }
        Step step = parse(buffer_);
        if (step.length == 0) {
            if (now < last_byte_ + escape_delay) return std::nullopt;
            step = timed_out(buffer_);
        }
        const std::string_view taken = std::string_view(buffer_).substr(0, step.length);
        // A pasted line end is one Enter, whether its line feed comes in the
        // same read as its return or in the next.
        const bool line_feed_of_return = in_paste_ && pasted_return_ && taken == "\n";
        pasted_return_ = in_paste_ && taken == "\r";
        if (taken == paste_start || taken == paste_end) {
            in_paste_ = taken == paste_start;
        } else if (in_paste_ && taken.front() == esc) {
            step.key.reset();  // pasted text is typed, never a key of its own
        } else if (line_feed_of_return) {
            step.key.reset();
        }
        tail_ = step.tail;
        buffer_.erase(0, step.length);
        // Scan code 0 marks keys the PC gives nothing for: dropped.
        if (step.key && !(step.key->key.kind == KeyEvent::Kind::extended && step.key->key.code == 0)) return step.key;
    }
    return std::nullopt;
}

// The bytes of the overlong sequence's rest at the start of `bytes`; the
// tail is over when its final byte is among them, or a byte that cannot
// continue it (which then starts afresh).
std::size_t KeyDecoder::skip_tail(std::string_view bytes) {
    std::size_t i = 0;
    for (; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (tail_ == Tail::ss3_digits) {
            if (c >= '0' && c <= '9') continue;
        } else if (tail_ != Tail::intermediates && is_parameter(c)) {
            continue;
        } else if (tail_ == Tail::plain_parameters && c == '$') {
            tail_ = Tail::none;  // rxvt's shifted final
            return i + 1;
        } else if (is_intermediate(c)) {
            tail_ = Tail::intermediates;
            continue;
        } else if (!is_final(c)) {
            tail_ = Tail::none;
            return i;
        }
        tail_ = Tail::none;
        return i + 1;
    }
    return i;
}

KeyDecoder::Step KeyDecoder::timed_out(std::string_view bytes) const {
    if (bytes == "\x1b") return {1, DecodedKey{KeyEvent::typed(key::escape)}};
    if (bytes.front() == esc) {
        // Alt with a whole character that waited for an accent: the Alt key
        // is dropped as ever, and what follows it is read afresh.
        if (bytes[1] != '[' && bytes[1] != 'O')
            if (Step alt = parse_character(bytes.substr(1), true); alt.length > 0) return {1 + alt.length, std::nullopt};
        return {bytes.size(), std::nullopt};  // an unfinished sequence
    }
    // A whole character that waited for an accent that did not come.
    if (Step whole = parse_character(bytes, true); whole.length > 0) return whole;
    return {bytes.size(), DecodedKey{KeyEvent::typed(0), true}};             // an unfinished UTF-8 character
}

KeyDecoder::Step KeyDecoder::parse(std::string_view b) const {
    const auto c = static_cast<unsigned char>(b.front());
    if (c == 0x1b) {
        if (b.size() == 1) return {};
        const char second = b[1];
        if (second == '[') return parse_csi(b);
        if (second == 'O') return parse_ss3(b);
        if (second == esc) return {1, DecodedKey{KeyEvent::typed(key::escape)}};  // Escape, then a new start
        if (second >= '1' && second <= '9') return {2, DecodedKey{KeyEvent::function_key(second - '0')}};
        if (second == '0') return {2, DecodedKey{KeyEvent::function_key(10)}};
        // Alt with any other key: nothing on this program's keyboard.
        Step rest = parse_character(b.substr(1), false);
        if (rest.length == 0) return {};
        return {1 + rest.length, std::nullopt};
    }
    if (c == 0x7f || c == 0x08) return {1, DecodedKey{KeyEvent::typed(key::backspace)}};
    if (c == 0x0a || c == 0x0d) return {1, DecodedKey{KeyEvent::typed(key::enter)}};
    if (c == 0x00) return {1, std::nullopt};
    if (c < 0x20) return {1, DecodedKey{KeyEvent::typed(c)}};
    return parse_character(b, false);
}

// One typed character with the accents typed after it, composed (NFC) where
// the page has the letter they make, else dropped. `final`: no more bytes
// will come, so an accent cut short is not waited for.
KeyDecoder::Step KeyDecoder::parse_character(std::string_view b, bool final) const {
    bool incomplete = false;
    auto first = cp437::decode_utf8(b, &incomplete);
    if (!first) {
        if (incomplete) return {};
        return {1, DecodedKey{KeyEvent::typed(0), true}};
    }
    char32_t ch = first->ch;
    std::size_t length = first->length;
    // An accent whose letter came in an earlier read: the letter stands.
    if (cp437::is_combining_mark(ch)) return {length, std::nullopt};
    while (length < b.size()) {
        auto next = cp437::decode_utf8(b.substr(length), &incomplete);
        if (!next) {
            if (incomplete && !final) return {};  // perhaps an accent: wait for the rest
            break;
        }
        if (!cp437::is_combining_mark(next->ch)) break;
        if (auto composed = cp437::compose(ch, next->ch)) ch = *composed;
        length += next->length;
    }
    auto code = cp437::typed_code(ch);
    if (!code || *code < 32 || is_function_key_code(*code)) return {length, DecodedKey{KeyEvent::typed(0), true}};
    return {length, DecodedKey{KeyEvent::typed(*code)}};
}

KeyDecoder::Step KeyDecoder::parse_ss3(std::string_view b) const {
    // ESC O, optional modifier digits, one final character.
    std::size_t i = 2;
    while (i < b.size() && i < longest_sequence && b[i] >= '0' && b[i] <= '9') ++i;
    if (i == longest_sequence) return {i, std::nullopt, Tail::ss3_digits};
    if (i >= b.size()) return {};
    std::string canonical = "\x1bO";
    canonical += b[i];
    return sequence(canonical, i + 1);
}

KeyDecoder::Step KeyDecoder::parse_csi(std::string_view b) const {
    if (b.size() < 3) return {};
    if (b[2] == '[') {  // Linux console function keys: ESC [ [ letter
        if (b.size() < 4) return {};
        return sequence(b.substr(0, 4), 4);
    }
    // Only the first longest_sequence bytes are looked at: a sequence whose
    // final byte is not among them is dropped with the rest that follows.
    const std::string_view head = b.substr(0, longest_sequence);
    std::size_t i = 2;
    while (i < head.size() && is_parameter(head[i])) ++i;
    const std::string_view params = head.substr(2, i - 2);
    const bool plain = params.find_first_of("<=>?") != 0;
    // rxvt ends shifted keys with "$", which the grammar calls an
    // intermediate byte: after plain parameters it is the final one.
    const bool rxvt_shifted = i < head.size() && head[i] == '$' && plain;
    const bool parameters_end = i < head.size();
    while (!rxvt_shifted && i < head.size() && is_intermediate(head[i])) ++i;
    if (i == longest_sequence) {
        if (parameters_end) return {i, std::nullopt, Tail::intermediates};
        return {i, std::nullopt, plain ? Tail::plain_parameters : Tail::parameters};
    }
    if (i >= b.size()) return {};
    if (!is_final(b[i]) && !rxvt_shifted) return {i, std::nullopt};  // broken: drop it, the odd byte starts afresh
    const std::size_t length = i + 1;
    char final = b[i];
    if (params.find_first_of("<=>?") == 0) return {length, std::nullopt};  // private replies, not keys

    if (auto exact = sequences_.find(b.substr(0, length)); exact != sequences_.end()) return {length, DecodedKey{exact->second}};
    std::string_view first = params.substr(0, params.find(';'));
    std::string canonical = "\x1b[";
    if (final == '~' || final == '$' || final == '^' || final == '@') {
        canonical += first;
        canonical += '~';
    } else {
        if (!first.empty() && first != "1") return {length, std::nullopt};
        canonical += final;
    }
    return sequence(canonical, length);
}

KeyDecoder::Step KeyDecoder::sequence(std::string_view canonical, std::size_t length) const {
    auto it = sequences_.find(canonical);
    if (it == sequences_.end()) return {length, std::nullopt};
    return {length, DecodedKey{it->second}};
}

std::vector<DecodedKey> decode_all(std::string_view bytes) {
    KeyDecoder decoder;
    const TerminalClock::time_point then{};
    decoder.feed(bytes, then);
    std::vector<DecodedKey> out;
    while (auto k = decoder.next(then + escape_delay)) out.push_back(*k);
    return out;
}

}  // namespace velm::console
