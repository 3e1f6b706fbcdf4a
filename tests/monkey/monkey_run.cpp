#include "monkey/monkey_run.hpp"

#include <execinfo.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "app/trampoline.hpp"
#include "console/scripted_backend.hpp"
#include "errors/failure.hpp"
#include "monkey/catalogue_invariants.hpp"
#include "monkey/prepared_catalogue.hpp"
#include "platform/printer.hpp"
#include "program/places.hpp"
#include "storage/catalogue_names.hpp"
#include "storage/formats.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"
#include "utility/program/utility_program.hpp"

namespace velm::monkey {
namespace {

namespace fs = std::filesystem;
using app::FormMode;
using app::Place;

// A broken invariant: unwinds the program and ends the run.
struct Finding {
    std::string what;
};

// --- keys ----------------------------------------------------------------------

// What the screen in front of the monkey takes.
enum class Screen {
    menu,
    form_new,
    form_edit,
    form_criteria,
    form_result,
    name_prompt,
    number_prompt,
    level_choice,
    listing_prompt,
    utilities,
    utilities_full,  // the catalogue is big enough: no more imports
    any,
};

enum class Kind {
    key,     // the script text as it stands
    letter,  // A..Z, now and then a small letter
    word,    // a word of the catalogue's entries, key by key
    digit,
    number,  // an entry number, digit by digit
    glyph,   // a code page 437 character above 127 (not one a function key gives)
    punct,
    unused,  // a key no screen uses: F11, F12, Home, End, Shift+Tab, a control character
    name,    // a catalogue name (mostly the prepared one), then Enter
};

constexpr std::array<std::string_view, 12> screen_names{
    "menu",       "new entries", "editing", "criteria", "results", "name prompt", "number prompt",
    "level",      "listing prompt", "utilities", "utilities", "other"};

struct Choice {
    double weight;
    Kind kind;
    std::string_view text = {};
};

constexpr Choice k(double w, std::string_view text) { return {w, Kind::key, text}; }
constexpr Choice of(double w, Kind kind) { return {w, kind, {}}; }

// The weights of each screen: the keys it reacts to first, typing where it
// takes text, and now and then anything else.
const std::map<Screen, std::vector<Choice>>& key_weights() {
    static const std::map<Screen, std::vector<Choice>> table = [] {
    std::map<Screen, std::vector<Choice>> t{
        {Screen::menu,
         {k(8, "1"), k(14, "2"), k(16, "3"), k(1.5, "4"), k(2, "5"), k(1.5, "6"), k(3, "{UP}"), k(3, "{DOWN}"),
          k(3, "{ENTER}"), k(1, "{F1}"), k(1, "{F6}"), k(0.4, "{ESC}"), k(0.4, "{F10}"), of(1, Kind::letter),
          of(0.5, Kind::unused)}},
        {Screen::form_new,
         {of(10, Kind::letter), of(4, Kind::word), of(3, Kind::digit), of(1, Kind::glyph), of(1, Kind::punct),
          k(5, "{ENTER}"), k(2, "{TAB}"), k(2, "{BS}"), k(1.5, "{UP}"), k(2, "{DOWN}"), k(1.5, "{LEFT}"),
          k(1.5, "{RIGHT}"), k(1, "{INS}"), k(1, "{DEL}"), k(2, "{PGDN}"), k(1.5, "{PGUP}"), k(2.5, "{F5}"),
          k(1.5, "{F3}"), k(1, "{F1}"), k(1, "{ESC}"), k(1.5, "{F10}"), k(0.5, "{F2}"), k(0.5, "{F4}"), k(0.5, "{F6}"), k(0.5, "{F7}"),
          k(0.5, "{F8}"), k(0.5, "{F9}"), of(0.5, Kind::unused)}},
        {Screen::form_edit,
         {k(6, "{F1}"), k(7, "{F2}"), k(3, "{F4}"), k(4, "{F5}"), k(2, "{F9}"), k(1.5, "{F3}"), of(10, Kind::letter),
          of(3, Kind::word), of(2, Kind::digit), k(5, "{ENTER}"), k(2, "{TAB}"), k(2, "{BS}"), k(2, "{UP}"),
          k(2, "{DOWN}"), k(1, "{LEFT}"), k(1, "{RIGHT}"), k(0.5, "{INS}"), k(1, "{DEL}"), k(2, "{PGDN}"),
          k(1.5, "{PGUP}"), k(1, "{ESC}"), k(1, "{F10}"), k(0.5, "{F6}"), k(0.5, "{F7}"), k(0.5, "{F8}"),
          of(1, Kind::glyph), of(0.5, Kind::unused)}},
        {Screen::form_criteria,
         {of(10, Kind::word), of(4, Kind::letter), of(1, Kind::digit), k(5, "{ENTER}"), k(3, "{TAB}"), k(3, "{DOWN}"),
          k(1, "{UP}"), k(1, "{BS}"), k(7, "{F6}"), k(2, "{F7}"), k(3, "{F8}"), k(3, "{F3}"), k(3, "{F4}"),
          k(3, "{F2}"), k(1, "{F1}"), k(1.5, "{F9}"), k(1.5, "{PGDN}"), k(1, "{PGUP}"), k(1, "{ESC}"), k(1, "{F10}"),
          k(0.3, "{F5}"), of(0.5, Kind::glyph), of(0.5, Kind::unused)}},
        {Screen::form_result,
         {k(14, "{F1}"), k(6, "{F2}"), k(3, "{F5}"), k(4, "{F9}"), k(1.5, "{F3}"), k(1.5, "{ESC}"), k(1.5, "{F10}"),
          k(2, "{PGDN}"), k(1, "{PGUP}"), of(3, Kind::letter), k(2, "{ENTER}"), k(1, "{TAB}"), k(1, "{DOWN}"),
          k(1, "{UP}"), k(0.5, "{BS}"), k(0.5, "{F4}"), k(0.5, "{F6}"), k(0.5, "{F7}"), k(0.5, "{F8}"),
          of(0.3, Kind::glyph), of(0.5, Kind::unused)}},
        {Screen::name_prompt,
         {of(10, Kind::name), k(3, "{ENTER}"), k(2, "{ESC}"), k(1, "{F10}"), of(2, Kind::letter), k(1, "{BS}"),
          of(0.5, Kind::digit), of(0.5, Kind::unused)}},
        {Screen::number_prompt,
         {of(10, Kind::number), k(4, "{ENTER}"), k(2, "{ESC}"), k(1, "{F10}"), of(4, Kind::digit), k(1, "{BS}"),
          of(1, Kind::letter), k(0.5, "{LEFT}"), of(0.5, Kind::unused)}},
        {Screen::level_choice, {k(4, "{F5}"), k(1, "{F3}"), k(1, "{F1}"), k(1, "{ESC}"), of(1, Kind::letter)}},
        {Screen::listing_prompt,
         {of(6, Kind::number), of(4, Kind::digit), k(6, "{ENTER}"), k(2, "{ESC}"), k(1, "{F10}"), k(1, "{BS}"),
          of(1, Kind::letter), of(0.5, Kind::unused)}},
        {Screen::utilities,
         {k(3, "1"), k(1.5, "2"), k(3, "3"), k(2, "4"), k(2, "5"), k(1.5, "6"), k(1.5, "7"), k(1, "8"), k(1.5, "9"), k(1, "0"),
          of(1.5, Kind::name), of(1, Kind::digit), k(1.5, "{ESC}"), k(1, "{F10}"), k(2, "{ENTER}"), k(1, "{UP}"),
          k(1, "{DOWN}"), k(3, "Y"), k(2, "N"), of(1, Kind::letter), of(0.5, Kind::unused)}},
        {Screen::any,
         {k(4, "{ENTER}"), k(2, "{ESC}"), k(1, "{F10}"), of(4, Kind::letter), of(1, Kind::word), of(2, Kind::digit),
          k(1, "Y"), k(1, "N"), k(0.5, "{F1}"), k(0.5, "{F2}"), k(0.5, "{F3}"), k(0.5, "{F4}"), k(0.5, "{F5}"),
          k(0.5, "{F6}"), k(0.5, "{F7}"), k(0.5, "{F8}"), k(0.5, "{F9}"), k(1, "{DOWN}"), k(0.5, "{UP}"),
          of(0.5, Kind::unused)}},
    };
    // A catalogue grown big takes no more imports (each may double it).
    std::vector<Choice> full = t.at(Screen::utilities);
    std::erase_if(full, [](const Choice& c) { return c.kind == Kind::key && c.text == "5"; });
    t[Screen::utilities_full] = std::move(full);
    return t;
    }();
    return table;
}

// Names typed at the catalogue name prompt: mostly the prepared catalogue
// (Enter alone gives VELM), other catalogues now and then, a drive that is
// not there, and names the prompt refuses.
constexpr std::array<std::string_view, 12> catalogue_names{"",     "",     "",     "",       "",        "VELM",
                                                           "VELM", "toys", "STAMPS", "B:DOLLS", "STAMP.DAT", "PLATES2"};

constexpr std::array<std::string_view, 9> unused_keys{"{F11}", "{F12}", "{HOME}", "{END}", "{BTAB}",
                                                      "{#1}",  "{#3}",  "{#17}",  "{#26}"};

class KeyChooser {
public:
    explicit KeyChooser(std::uint64_t seed) : rng_(seed) {}

    // The next key for the screen, in key-script form.
    std::string next(Screen screen) {
        if (pending_.empty()) choose(screen);
        std::string key = std::move(pending_.front());
        pending_.pop_front();
        // Now and then a key comes while the program is at work (a search, a
        // listing): it arrives after some polls that found nothing.
        if ((screen == Screen::form_criteria || screen == Screen::form_result || screen == Screen::listing_prompt) &&
            below(25) == 0)
            key = "{AFTER " + std::to_string(below(400)) + "}" + key;
        return key;
    }

private:
    int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
    std::string letter() {
        const char c = static_cast<char>((below(6) == 0 ? 'a' : 'A') + below(26));
        return std::string(1, c);
    }
    static std::string code(int c) { return "{#" + std::to_string(c) + "}"; }
    void type_text(std::string_view text) {
        for (unsigned char c : text) pending_.push_back(c >= 32 && c < 127 && c != '{' && c != '}' ? std::string(1, static_cast<char>(c)) : code(c));
    }

    void choose(Screen screen) {
        const std::vector<Choice>& choices = key_weights().at(screen);
        double total = 0;
        for (const Choice& c : choices) total += c.weight;
        double roll = std::uniform_real_distribution<double>(0, total)(rng_);
        const Choice* chosen = &choices.back();
        for (const Choice& c : choices) {
            if (roll < c.weight) {
                chosen = &c;
                break;
            }
            roll -= c.weight;
        }
        switch (chosen->kind) {
            case Kind::key: pending_.emplace_back(chosen->text); return;
            case Kind::letter: pending_.push_back(letter()); return;
            case Kind::digit: pending_.push_back(std::string(1, static_cast<char>('0' + below(10)))); return;
            case Kind::word: {
                const auto words = catalogue_words();
                type_text(words[static_cast<std::size_t>(below(static_cast<int>(words.size())))]);
                if (below(3) == 0) pending_.push_back(" ");
                return;
            }
            case Kind::number: {
                type_text(std::to_string(below(4) == 0 ? below(2000) : 1 + below(330)));
                if (below(2)) pending_.push_back("{ENTER}");
                return;
            }
            case Kind::glyph: {
                int c = 128 + below(128);
                if (c >= 169 && c <= 177) c += 9;  // the function keys' characters come from the keys
                pending_.push_back(code(c));
                return;
            }
            case Kind::punct: {
                static constexpr std::string_view punct = " -./,'&()#$*:;!?\\";
                pending_.push_back(std::string(1, punct[static_cast<std::size_t>(below(static_cast<int>(punct.size())))]));
                return;
            }
            case Kind::unused:
                pending_.emplace_back(unused_keys[static_cast<std::size_t>(below(static_cast<int>(unused_keys.size())))]);
                return;
            case Kind::name: {
                std::string name(catalogue_names[static_cast<std::size_t>(below(static_cast<int>(catalogue_names.size())))]);
                if (below(8) == 0) {
                    name.clear();
                    for (int n = 1 + below(11); n > 0; --n) name += letter();
                }
                type_text(name);
                pending_.push_back("{ENTER}");
                return;
            }
        }
    }

    std::mt19937_64 rng_;
    std::deque<std::string> pending_;
};

// --- the world around the program -------------------------------------------------

// The printer: counts what it gets and keeps nothing.
class CountingPrinter final : public platform::Printer {
public:
    void print_line(std::string_view) override { ++lines; }
    void form_feed() override { ++lines; }
    long lines = 0;
};

// The working folder's file system, which notes every name that would lead
// outside the folder.
class GuardedFileSystem final : public platform::FileSystem {
public:
    GuardedFileSystem(std::unique_ptr<platform::FileSystem> inner, std::string root)
        : inner_(std::move(inner)), root_(std::move(root) + "/") {}

    std::unique_ptr<platform::File> open(std::string_view name, platform::OpenMode mode) override {
        guard(name);
        return inner_->open(name, mode);
    }
    std::unique_ptr<platform::Lock> try_lock(std::string_view name) override {
        guard(name);
        return inner_->try_lock(name);
    }
    std::unique_ptr<platform::Lock> hold_saves(std::string_view name, platform::SaveHold kind,
                                               std::chrono::milliseconds patience) override {
        guard(name);
        return inner_->hold_saves(name, kind, patience);
    }
    void rename(std::string_view from, std::string_view to) override {
        guard(from);
        guard(to);
        inner_->rename(from, to);
    }
    void remove(std::string_view name) override {
        guard(name);
        inner_->remove(name);
    }
    void sync_folder(std::string_view name) override {
        guard(name);
        inner_->sync_folder(name);
    }
    std::unique_ptr<platform::File> open_path(std::string_view path, platform::OpenMode mode) override {
        guard_path(path);
        return inner_->open_path(path, mode);
    }
    std::unique_ptr<platform::ReplacementFile> replace_path(std::string_view path) override {
        guard_path(path);
        return inner_->replace_path(path);
    }
    std::unique_ptr<platform::File> open_scratch() override { return inner_->open_scratch(); }
    std::optional<platform::FileIdentity> identify_path(std::string_view path) override { return inner_->identify_path(path); }
    bool make_folder(std::string_view name) override {
        guard(name);
        return inner_->make_folder(name);
    }
    std::vector<platform::FolderEntry> list_folder(std::string_view name) override {
        guard(name);
        return inner_->list_folder(name);
    }
    void remove_folder(std::string_view name) override {
        guard(name);
        inner_->remove_folder(name);
    }
    std::optional<platform::FileIdentity> identify(std::string_view name) override {
        guard(name);
        return inner_->identify(name);
    }
    bool exists(std::string_view name) override {
        guard(name);
        return inner_->exists(name);
    }
    std::string host_path(std::string_view name) override {
        guard(name);
        return inner_->host_path(name);
    }

    std::vector<std::string> outside;  // the names that lead out, with their paths

private:
    void guard_path(std::string_view path) {
        const std::string p(path);
        if ((!p.empty() && p[0] == '/' && p.compare(0, root_.size(), root_) != 0) || p.find("..") != std::string::npos)
            outside.push_back(p);
    }
    void guard(std::string_view name) {
        std::string path;
        try {
            path = inner_->host_path(name);
        } catch (const Failure&) {
            return;  // a name the file system refuses leads nowhere
        }
        if (path.compare(0, root_.size(), root_) != 0 || path.find("/../") != std::string::npos)
            outside.push_back(std::string(name) + " -> " + path);
    }

    std::unique_ptr<platform::FileSystem> inner_;
    std::string root_;
};

// Names and sizes of everything in the sandbox but the working folder.
std::map<std::string, std::uintmax_t> outside_files(const fs::path& sandbox, const fs::path& work) {
    std::map<std::string, std::uintmax_t> seen;
    for (auto it = fs::recursive_directory_iterator(sandbox); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == work) {
            it.disable_recursion_pending();
            continue;
        }
        seen[it->path().string()] = it->is_regular_file() ? it->file_size() : 0;
    }
    return seen;
}

// What the monkey lets the folder grow to: imports double a catalogue and
// every backup copies it, so a long run would fill the disk otherwise.
constexpr storage::RecordNumber most_records = 5'000;
constexpr std::size_t backups_kept = 3;
constexpr std::uintmax_t stray_bytes = 1 << 20;

// The time a backup made at the given key is named by: a clock of the run's
// own, one second a key from 2000-01-01, so that the names, and so the
// backups a restore offers, are those of every replay of the run however
// fast it goes (a check slows it).
std::string stamp_at(long keys) {
    using namespace std::chrono;
    const sys_seconds t = sys_days{year{2000} / January / 1} + seconds{keys};
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> time{t - day};
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02u%02u-%02ld%02ld%02ld", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                  static_cast<long>(time.seconds().count()));
    return text;
}

// A backup folder's place in time: its name after the catalogue's, the
// stamp and the number a second backup of the same second gets.
std::pair<std::string, long> backup_time(const fs::path& folder) {
    const std::string name = folder.filename().string();
    const std::size_t dash = name.find('-');
    if (dash == std::string::npos) return {"", 0};
    std::string stamp = name.substr(dash + 1);
    long n = 1;
    if (const std::size_t more = stamp.find('-', 9); more != std::string::npos) {
        n = std::strtol(stamp.c_str() + more + 1, nullptr, 10);
        stamp.resize(more);
    }
    return {stamp, n};
}

// The collector's housekeeping between two runs of the utilities: the
// oldest backups go (by the time their names give, never by the clock of
// the file system), and big files that are no catalogue's (spreadsheets,
// reports).
void tidy_folder(const fs::path& work) {
    std::vector<fs::directory_entry> backups;
    std::error_code error;
    for (const auto& e : fs::directory_iterator(work / "BACKUP", error))
        if (e.is_directory()) backups.push_back(e);
    std::sort(backups.begin(), backups.end(),
              [](const auto& a, const auto& b) { return backup_time(a.path()) > backup_time(b.path()); });
    for (std::size_t i = backups_kept; i < backups.size(); ++i) fs::remove_all(backups[i].path(), error);
    static const std::vector<std::string> kept{".DAT", ".DA2", ".DA3", ".PTO", ".NDX", ".BMS", ".LCK"};
    for (const auto& e : fs::directory_iterator(work)) {
        if (!e.is_regular_file() || e.file_size() < stray_bytes) continue;
        std::string extension = e.path().extension().string();
        for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (std::find(kept.begin(), kept.end(), extension) == kept.end()) fs::remove(e.path(), error);
    }
}

class Monkey;
Monkey* running = nullptr;  // the place wrappers report to it

// --- the run ----------------------------------------------------------------------

class Monkey {
public:
    explicit Monkey(const MonkeyOptions& options)
        : options_(options),
          work_(sandbox_.path() / "work"),
          fs_(platform::make_host_file_system((fs::create_directory(work_), work_.string())), work_.string()),
          keys_(options.seed),
          invariants_(work_) {
        prepare_catalogue(work_, options.seed);
        // The utilities program as the hand-over finds it in the folder.
        std::ofstream(work_ / "UTILITY") << "#!/bin/sh\n";
        ::chmod((work_ / "UTILITY").c_str(), 0755);
        std::ofstream(sandbox_.path() / "OUTSIDE.TXT") << "nothing may touch this\n";
        outside_before_ = outside_files(sandbox_.path(), work_);
        console_.keyboard().on_script_used_up([this] { give_key(); });
    }

    MonkeyResult run();

    // From the place wrappers.
    void entering(Place place, const char* frame) {
        if (!trampoline_frame_) trampoline_frame_ = frame;
        else if (frame != trampoline_frame_) raise("a place ran " + std::to_string(trampoline_frame_ - frame) +
                                                   " bytes deeper than the trampoline: a screen called another");
        place_ = place;
        fresh_loop_ = place == Place::form_loop || place == Place::main_menu;
    }

private:
    Screen screen() const;
    void give_key();
    void note_index_switch();
    void check_stack(const char* frame);
    void check_invariants();
    [[noreturn]] void raise(std::string what) { throw Finding{std::move(what)}; }
    std::string describe_finding(const std::string& what) const;

    MonkeyOptions options_;
    testing::TempDir sandbox_;
    fs::path work_;
    GuardedFileSystem fs_;
    console::ScriptedConsole console_;
    CountingPrinter printer_;
    testing::RecordingRunner runner_;
    std::unique_ptr<app::App> app_;
    std::unique_ptr<utility::Utility> utility_;
    KeyChooser keys_;
    CatalogueInvariants invariants_;
    std::map<std::string, std::uintmax_t> outside_before_;
    MonkeyResult result_;

    Place place_ = Place::program_start;
    const char* trampoline_frame_ = nullptr;
    bool fresh_loop_ = false;
    std::map<Place, long> loop_depth_;  // the top of the form's and the menu's key loops
    std::deque<std::string> recent_;    // the last keys, with the screen they went to
    bool index_switch_seen_ = false;    // the settings' index switch as last read
    bool index_switch_on_ = false;
};

template <std::size_t... I>
app::PlaceTable wrapped_places(std::index_sequence<I...>) {
    return {+[](app::App& a) -> Place {
        running->entering(static_cast<Place>(I), static_cast<const char*>(__builtin_frame_address(0)));
        return program::place_table()[I](a);
    }...};
}

// Every place of the program, reporting to the monkey as it is entered.
const app::PlaceTable& monkey_places() {
    static const app::PlaceTable table = wrapped_places(std::make_index_sequence<static_cast<std::size_t>(Place::count_)>());
    return table;
}

Screen Monkey::screen() const {
    if (utility_) return utility_->facts.records > most_records ? Screen::utilities_full : Screen::utilities;
    switch (place_) {
        case Place::main_menu: return Screen::menu;
        case Place::name_selection: return Screen::name_prompt;
        case Place::edit_selection: return Screen::number_prompt;
        case Place::level_selection: return Screen::level_choice;
        case Place::list_range:
        case Place::alpha_listing: return Screen::listing_prompt;
        case Place::form_loop: {
            const FormMode mode = app_->form.form_mode;
            if (mode == FormMode::edit_entry) return Screen::form_edit;
            if (mode == FormMode::search_setup || mode == FormMode::search_criteria) return Screen::form_criteria;
            if (app::is_result_mode(mode)) return Screen::form_result;
            return Screen::form_new;
        }
        default: return Screen::any;
    }
}

// The index stem ("VELMXX") of a catalogue name, upper case; "" for a name
// that gives none.
std::string stem_of(std::string_view catalogue_name) {
    const storage::IndexStem stem = storage::index_stem(catalogue_name);
    if (stem.result != storage::IndexStemResult::ok) return {};
    std::string key = stem.stem;
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

// The scripted keyboard is used up and the program waits: the next key.
// What is noted here is read from the program and the files; nothing of it
// changes what either program does, so a run checked at every key takes
// the path of a run checked now and then.
void Monkey::give_key() {
    check_stack(static_cast<const char*>(__builtin_frame_address(0)));
    if (app_ && !app_->index_upkeep && app_->files.names()) {
        if (const std::string key = stem_of(app_->files.names()->catalogue_name); !key.empty())
            invariants_.note_unkept(key);
    }
    note_index_switch();
    if (result_.keys % options_.check_every == 0 && (result_.keys == 0 || result_.keys >= options_.check_from))
        check_invariants();
    if (result_.keys >= options_.keys) return;  // nothing typed: the run ends
    const Screen s = screen();
    const std::string key = keys_.next(s);
    console_.type(key);
    ++result_.keys;
    ++result_.keys_by_screen[std::string(screen_names[static_cast<std::size_t>(s)])];
    if (options_.on_key) options_.on_key(result_.keys);
    if (options_.trace) std::cerr << result_.keys << " " << static_cast<int>(s) << " " << key << "\n";
    recent_.push_back(std::to_string(result_.keys) + ":" + key);
    if (recent_.size() > 80) recent_.pop_front();
}

// The stack at a key wait: a screen that called another instead of
// returning a place, or a key loop that entered itself, leaves a call on
// the stack twice, and the stack grows with every turn; the top of the
// form's and the menu's key loops must be as deep as the first time.
void Monkey::check_stack(const char* frame) {
    if (trampoline_frame_ && !utility_) {
        const long depth = trampoline_frame_ - frame;
        result_.deepest_wait = std::max(result_.deepest_wait, depth);
        if (fresh_loop_) {
            fresh_loop_ = false;
            const auto [at, first] = loop_depth_.emplace(place_, depth);
            if (!first && at->second != depth)
                raise("the top of the " + std::string(place_ == Place::main_menu ? "menu's" : "form's") + " key loop is " +
                      std::to_string(depth) + " bytes deep, " + std::to_string(at->second) + " the first time");
        }
    }
    constexpr int most_frames = 200;
    std::array<void*, most_frames> frames{};
    const int depth = ::backtrace(frames.data(), most_frames);
    if (depth == most_frames) raise("a key wait " + std::to_string(most_frames) + " or more calls deep");
    std::array<void*, most_frames> sorted = frames;
    std::sort(sorted.begin(), sorted.begin() + depth);
    if (std::adjacent_find(sorted.begin(), sorted.begin() + depth) == sorted.begin() + depth) return;
    std::string calls;
    char** names = ::backtrace_symbols(frames.data(), depth);
    for (int i = 0; names && i < depth; ++i) calls += std::string("    ") + names[i] + "\n";
    std::free(names);
    raise("a call is on the stack twice at a key wait " + std::to_string(depth) + " calls deep:\n" + calls);
}

// The index switch in the settings file: turned on, the catalogue the
// settings name must have its indexes true from then on.
void Monkey::note_index_switch() {
    std::ifstream in(work_ / "VELM.BMS", std::ios::binary);
    std::array<char, 2 * storage::SettingsRecord::length> bytes{};
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return;  // no settings yet, or cut short
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::size_t flag = storage::SettingsRecord::length + storage::SettingsRecord::index_flag.offset;
    const bool on = (at(flag) | at(flag + 1) << 8) == 1;
    if (on && index_switch_seen_ && !index_switch_on_) {
        const storage::FieldSpec& name = storage::SettingsRecord::catalogue_name;
        if (const std::string key = stem_of(std::string_view(bytes.data() + name.offset, name.width)); !key.empty())
            invariants_.note_switched_on(key);
    }
    index_switch_seen_ = true;
    index_switch_on_ = on;
}

void Monkey::check_invariants() {
    ++result_.checks;
    std::vector<std::string> broken = invariants_.check();
    for (const std::string& o : fs_.outside) broken.push_back("a file name led outside the working folder: " + o);
    if (outside_files(sandbox_.path(), work_) != outside_before_) broken.push_back("something outside the working folder changed");
    if (broken.empty()) return;
    std::string what;
    for (std::size_t i = 0; i < broken.size() && i < 20; ++i) what += broken[i] + "\n";
    if (broken.size() > 20) what += "... and " + std::to_string(broken.size() - 20) + " more\n";
    raise(what);
}

std::string Monkey::describe_finding(const std::string& what) const {
    std::ostringstream out;
    out << "monkey: FINDING at key " << result_.keys << " of seed " << options_.seed << "\n" << what;
    if (what.empty() || what.back() != '\n') out << "\n";
    out << "the last keys (number:key):\n ";
    for (const std::string& r : recent_) out << " " << r;
    out << "\nthe screen:\n" << console_.dump() << "\n";
    out << "replay: velm_monkey --seed " << options_.seed << " --keys " << result_.keys << "\n";
    return out.str();
}

MonkeyResult Monkey::run() {
    const auto start = std::chrono::steady_clock::now();
    running = this;
    std::string found;
    try {
        for (;;) {
            runner_.started.clear();
            app_ = std::make_unique<app::App>(console_, fs_, printer_, runner_);
            ++result_.program_runs;
            trampoline_frame_ = nullptr;
            app::run_trampoline(*app_, monkey_places(), Place::program_start);
            app_.reset();
            if (runner_.started.empty()) {
                ++result_.exits;
                continue;
            }
            ++result_.hand_overs;
            if (!options_.utilities) continue;
            tidy_folder(work_);
            ++result_.utility_runs;
            utility_ = std::make_unique<utility::Utility>(console_, fs_, runner_);
            utility_->find_catalogue_program = [] { return std::string("velm"); };
            utility_->time_stamp = [this] { return stamp_at(result_.keys); };
            utility::run_utility(*utility_);
            utility_.reset();
        }
    } catch (const console::ScriptExhausted&) {
        // the keys are all typed
    } catch (const Finding& f) {
        found = f.what;
    } catch (const console::ScriptSpinning& e) {
        found = e.what();
    } catch (const Failure& f) {
        found = "a failure reached no error handler: error " + std::to_string(f.number);
    } catch (const std::exception& e) {
        found = std::string("the program threw: ") + e.what();
    }
    app_.reset();
    utility_.reset();
    running = nullptr;
    if (found.empty()) {
        try {
            check_invariants();
        } catch (const Finding& f) {
            found = f.what;
        }
    }
    result_.finding = !found.empty();
    if (result_.finding) result_.report = describe_finding(found);
    result_.printed_lines = printer_.lines;
    std::error_code size_error;
    result_.entries = static_cast<long>(fs::file_size(work_ / "VELM.DAT", size_error) / storage::EntryRecord::length);
    result_.elapsed = std::chrono::steady_clock::now() - start;
    return result_;
}

}  // namespace

MonkeyResult run_monkey(const MonkeyOptions& options) {
    Monkey monkey(options);
    return monkey.run();
}

}  // namespace velm::monkey
