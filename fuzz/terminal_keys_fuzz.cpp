// The terminal key decoder on arbitrary byte streams. Every stream must be
// decoded to its end (nothing held once the Escape delay has passed), give
// at most one key a byte, and never a key no keyboard has. Cut into pieces
// that come one after another before the Escape delay runs out, as reads of
// the terminal do, it must give the keys the stream gives in one piece; cut
// into pieces with a long silence between them, each piece must give what it
// gives alone.
//
// The one difference a correct decoder has: a letter at the end of a read is
// delivered at once, not held for an accent that might follow, so an accent
// that starts the next read stands alone (and is dropped). A cut there is
// not compared.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "console/terminal_keys.hpp"
#include "platform/cp437.hpp"

namespace {

using namespace velm::console;
using std::chrono::milliseconds;

void require_at(bool condition, int line) {
    if (condition) return;
    std::fprintf(stderr, "terminal_keys_fuzz: expectation at line %d failed\n", line);
    __builtin_trap();
}
#define require(condition) require_at((condition), __LINE__)

using Learned = std::vector<std::pair<std::string, KeyEvent>>;

// Sequences a terminal description may teach: Escape, "[" or "O", a few
// bytes of the stream's own alphabet.
Learned learned_sequences(FuzzedDataProvider& in) {
    Learned out;
    for (int n = in.ConsumeIntegralInRange(0, 2); n > 0; --n) {
        std::string bytes = "\x1b";
        bytes += in.ConsumeBool() ? '[' : 'O';
        bytes += in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(1, 5));
        const KeyEvent key = in.ConsumeBool() ? KeyEvent::function_key(in.ConsumeIntegralInRange(1, 10))
                                              : KeyEvent::extended(in.ConsumeIntegral<std::uint8_t>());
        out.emplace_back(std::move(bytes), key);
    }
    return out;
}

KeyDecoder make_decoder(const Learned& learned) {
    KeyDecoder d;
    for (const auto& [bytes, key] : learned) d.add_sequence(bytes, key);
    return d;
}

void drain(KeyDecoder& d, TerminalClock::time_point now, std::vector<DecodedKey>& out) {
    while (auto k = d.next(now)) out.push_back(*k);
}

// Everything fed at `at`, asked for at once and again once the delay is over.
std::vector<DecodedKey> decode_alone(const Learned& learned, std::string_view bytes, TerminalClock::time_point at) {
    KeyDecoder d = make_decoder(learned);
    std::vector<DecodedKey> keys;
    d.feed(bytes, at);
    drain(d, at, keys);
    drain(d, at + escape_delay, keys);
    require(!d.deadline());
    return keys;
}

void require_sound_keys(const std::vector<DecodedKey>& keys, std::size_t bytes) {
    require(keys.size() <= bytes);
    for (const DecodedKey& k : keys) {
        if (k.refused) {
            require(k.key == KeyEvent::typed(0));
            continue;
        }
        switch (k.key.kind) {
            case KeyEvent::Kind::character:
                require(k.key.code != 0);
                require(k.key.code < velm::console::key::f1 || k.key.code > velm::console::key::f9);
                break;
            case KeyEvent::Kind::function: require(k.key.code >= 1 && k.key.code <= 10); break;
            case KeyEvent::Kind::extended: require(k.key.code != 0); break;
        }
    }
}

std::string printed(const std::vector<DecodedKey>& keys) {
    std::string out;
    for (const DecodedKey& k : keys) out += k.refused ? "{REFUSED}" : key_name(k.key);
    return out;
}

// The stream goes on with an accent after a cut at `at`.
bool accent_follows(std::string_view stream, std::size_t at) {
    const auto next = velm::cp437::decode_utf8(stream.substr(at));
    return next && velm::cp437::is_combining_mark(next->ch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const Learned learned = learned_sequences(in);
    const bool silence_between = in.ConsumeBool();
    std::vector<std::size_t> cuts(in.ConsumeIntegralInRange<std::size_t>(0, 4));
    for (std::size_t& c : cuts) c = in.ConsumeIntegral<std::uint16_t>();
    const std::string stream = in.ConsumeRemainingBytesAsString();
    for (std::size_t& c : cuts) c %= stream.size() + 1;
    std::sort(cuts.begin(), cuts.end());

    const TerminalClock::time_point t0{};
    const std::vector<DecodedKey> whole = decode_alone(learned, stream, t0);
    require_sound_keys(whole, stream.size());

    KeyDecoder d = make_decoder(learned);
    std::vector<DecodedKey> pieces;
    std::vector<DecodedKey> alone;
    bool comparable = true;
    TerminalClock::time_point now = t0;
    std::size_t from = 0;
    cuts.push_back(stream.size());
    for (const std::size_t to : cuts) {
        const std::string_view piece = std::string_view(stream).substr(from, to - from);
        d.feed(piece, now);
        drain(d, now, pieces);
        if (silence_between) {
            drain(d, now + escape_delay, pieces);
            require(!d.deadline());
            const auto by_itself = decode_alone(learned, piece, now);
            alone.insert(alone.end(), by_itself.begin(), by_itself.end());
            now += std::chrono::seconds(2);
        } else {
            if (!d.deadline() && accent_follows(stream, to)) comparable = false;
            now += milliseconds(1);
        }
        from = to;
    }
    drain(d, now + escape_delay, pieces);
    // TERMINAL_KEYS_FUZZ_TRACE=1 replays an input with the keys each way.
    if (std::getenv("TERMINAL_KEYS_FUZZ_TRACE")) {
        std::fprintf(stderr, "stream:");
        for (const char c : stream) std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
        std::fprintf(stderr, "\ncuts:");
        for (const std::size_t c : cuts) std::fprintf(stderr, " %zu", c);
        std::fprintf(stderr, "%s\nwhole:  %s\npieces: %s\n", silence_between ? " (silence between)" : "",
                     printed(whole).c_str(), printed(pieces).c_str());
        if (silence_between) std::fprintf(stderr, "alone:  %s\n", printed(alone).c_str());
    }
    require(!d.deadline());
    require_sound_keys(pieces, stream.size());
    if (silence_between) require(pieces == alone);
    else if (comparable) require(pieces == whole);
    return 0;
}
