/*
 * Plays a key script to a program as if someone were typing. parse_key_script turns the text into
 * items, which wait in script_ until a wait, or a poll whose {AFTER} count has run out, releases
 * them. A wait moves the key to arrived_, from which the next read_key takes it. Polls and timed
 * waits that find nothing share one counter, which a delivered key resets, and offers of the
 * screen are counted to decide on frames.
 */
#include "console/scripted_backend.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/cp437.hpp"

namespace velm::console {
namespace {

// "{AFTER n}": the count, or nothing when the name is not AFTER.
std::optional<int> after_count(std::string_view name) {
    constexpr std::string_view word = "AFTER";
    if (name.size() < word.size()) return std::nullopt;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != word[i]) return std::nullopt;
    auto rest = name.substr(word.size());
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    int n = -1;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    // What follows the word must be a single number, so {AFTER}, {AFTER 2x} and {AFTERWARDS} all
    // end here instead of being looked up as keys.
    if (ec != std::errc{} || end != rest.data() + rest.size() || n < 0) throw std::invalid_argument("key script: bad {" + std::string(name) + "}");
    return n;
}

}  // namespace

std::vector<ScriptItem> parse_key_script(std::string_view script) {
    std::vector<ScriptItem> items;
    int after = -1;
    auto add = [&](KeyEvent k) {
        items.push_back({k, after});
        // A count applies to one key only; of two {AFTER n} in a row the later one wins.
        after = -1;
    };
    while (!script.empty()) {
        if (script.front() == '{') {
            auto close = script.find('}');
            if (close == std::string_view::npos) throw std::invalid_argument("key script: unclosed {");
            auto name = script.substr(1, close - 1);
            script.remove_prefix(close + 1);
            if (auto n = after_count(name)) {
                after = *n;
                continue;
            }
            auto k = key_from_name(name);
            if (!k) throw std::invalid_argument("key script: unknown key {" + std::string(name) + "}");
            add(*k);
            continue;
        }
        auto ch = cp437::decode_utf8(script);
        if (!ch) throw std::invalid_argument("key script: bad UTF-8");
        auto code = cp437::from_unicode(ch->ch);
        if (!code) throw std::invalid_argument("key script: a character code page 437 does not have");
        script.remove_prefix(ch->length);
        add(KeyEvent::typed(*code));
    }
    if (after >= 0) throw std::invalid_argument("key script: {AFTER} without a key");
    return items;
}

ScriptedBackend::ScriptedBackend(std::string_view script, int pages) : pages_(pages) { type(script); }

void ScriptedBackend::type(std::string_view script) {
    // The whole text is parsed before the first key is appended, so a bad script leaves the queue
    // as it was.
    for (const auto& item : parse_key_script(script)) script_.push_back(item);
}

void ScriptedBackend::show_frames(int every, FrameObserver observer) {
    frame_every_ = std::max(every, 1);
    since_frame_ = 0;
    observer_ = std::move(observer);
}

bool ScriptedBackend::frame_due() {
    if (frame_every_ == 0) return false;
    // The count is not reset here: the answer stays true until present() takes the frame.
    return ++since_frame_ >= frame_every_;
}

void ScriptedBackend::present(const Page& visible, bool waiting) {
    ++offers_;
    if (waiting) ++waits_;
    if (frame_every_ == 0) return;
    // A wait is a frame whatever the count, and it starts the count afresh.
    if (!waiting && ++since_frame_ < frame_every_) return;
    since_frame_ = 0;
    ++frames_;
    if (observer_) observer_(visible);
}

std::optional<KeyEvent> ScriptedBackend::empty_poll() {
    if (++empty_polls_ >= spin_limit && spin_guard_) throw ScriptSpinning();
    return std::nullopt;
}

std::optional<KeyEvent> ScriptedBackend::read_key() {
    if (!arrived_.empty()) {
        KeyEvent k = arrived_.front();
        arrived_.pop_front();
        empty_polls_ = 0;
        return k;
    }
    // A key without {AFTER} is released only by a wait, and until then it also holds back the keys
    // behind it.
    if (script_.empty() || script_.front().after < 0) return empty_poll();
    if (script_.front().after > 0) {
        // With {AFTER 2} two polls come back empty, 2 to 1 to 0, and the third gets the key.
        --script_.front().after;
        return empty_poll();
    }
    KeyEvent k = script_.front().key;
    script_.pop_front();
    empty_polls_ = 0;
    return k;
}

bool ScriptedBackend::input_pending() {
    // Agrees with what read_key would deliver next, but uses up no count and is no empty poll.
    return !arrived_.empty() || (!script_.empty() && script_.front().after == 0);
}

bool ScriptedBackend::wait_for_key(std::optional<std::chrono::milliseconds> timeout) {
    if (arrived_.empty()) {
        // The refill may call type(), hence the second look at script_.
        if (script_.empty() && refill_) refill_();
        if (script_.empty()) {
            if (!timeout) throw ScriptExhausted();
            empty_poll();  // the time passes; a loop of timed waits is spinning too
            return false;
        }
        // A wait delivers the key at once, whatever is left of its {AFTER} count.
        arrived_.push_back(script_.front().key);
        script_.pop_front();
    }
    empty_polls_ = 0;
    return true;
}

// The holder is the first base, so the backend is built before Console receives it.
ScriptedConsole::ScriptedConsole(std::string_view script, int pages)
    : detail::ScriptedBackendHolder{ScriptedBackend(script, pages)}, Console(script_backend) {}

}  // namespace velm::console
