// The whole program on the scripted console over a folder of arbitrary
// catalogue files: the settings, parameter, main, advanced and insurance
// files and the three key indexes, each absent, any bytes, or a sound
// catalogue's file with some bytes changed. The program starts, and walks as
// a user does who only looks: an entry loaded on the form and paged through,
// a listing of a range, the alphabetical listing, the searches. Nothing of
// that may crash, hang or spin, and it may write nothing but what those
// paths are meant to: the catalogue lock (an empty file), empty files for
// catalogue files it opens that are missing, and in the settings file the
// colours (F1 on the menu) and the catalogue name (the error handler's
// correction). Every file that was there is there afterwards, with the
// same bytes. The start-up may also take in entries that a save cut off
// left past the stored count: then the parameter file, the main file's
// links (no other byte of it) and the key indexes change; the same walk
// over what it left writes nothing more.
//
// Input: walk, two parameters, a base (bit 0: the sound catalogue, else an
// empty folder; bit 1: a display of one text page), then sections of file
// number, 16-bit length and bytes: the file's new contents, or with bit 7 of
// the file number three-byte patches (16-bit position, value) of the base
// file; length 0xFFFF removes the file.
//
// CATALOGUE_FUZZ_SEEDS=folder writes seeds made from the sound catalogue
// there and stops; CATALOGUE_FUZZ_TRACE=1 tells what a run did, and
// CATALOGUE_FUZZ_KEYS types other keys instead of the walk's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/scripted_backend.hpp"
#include "storage/formats.hpp"
#include "utility/jobs/index_feature.hpp"
#include "utility/jobs/rebuild.hpp"
#include "memory_file_system.hpp"
#include "scripted_program.hpp"

namespace {

using velm::fuzzing::MemoryFileSystem;
using velm::fuzzing::ScriptedProgram;
using Files = std::map<std::string, std::vector<std::byte>>;

void require_at(bool condition, int line, const std::string& what = {}) {
    if (condition) return;
    std::fprintf(stderr, "catalogue_fuzz: expectation at line %d failed %s\n", line, what.c_str());
    __builtin_trap();
}
#define require(condition, ...) require_at((condition), __LINE__, ##__VA_ARGS__)

constexpr std::string_view settings_name = "VELM.BMS";
constexpr std::string_view catalogue_files[] = {settings_name, "VELM.PTO",     "VELM.DAT",     "VELM.DA2",
                                               "VELM.DA3",    "VELMXX01.NDX", "VELMXX02.NDX", "VELMXX03.NDX"};
constexpr std::size_t file_limit = 1u << 20;


// A small insurance catalogue typed into the program, one entry deleted,
// its indexes on and rebuilt by the utilities' own code.
Files make_sound_catalogue() {
    MemoryFileSystem fs(file_limit);
    const char* scripts[] = {
        "6{F5}",
        "1BELL{ENTER}SILVER BELL{ENTER}ACME{ENTER}1890{ENTER}CRACKED{ENTER}12.50{F5}{F10}",
        "1PLATE{ENTER}BLUE PLATE{ENTER}DELFT{ENTER}1750{PGDN}MINT{ENTER}{PGDN}SHOP{F5}{F10}",
        "1COIN{ENTER}PENNY{ENTER}ROYAL MINT{ENTER}{ENTER}{ENTER}0.99{F5}{F10}",
        "1BELL{ENTER}BRASS BELL{ENTER}{ENTER}1920{F5}{F10}",
        "22{ENTER}{F4}{F5}{F10}",
    };
    for (const char* script : scripts) ScriptedProgram(fs).run(script);
    velm::utility::store_index_flag(fs, true);
    const auto rebuilt = velm::utility::rebuild_indexes(fs);
    require(rebuilt.ok(), "(the sound catalogue's indexes)");
    Files files = fs.snapshot();
    for (auto it = files.begin(); it != files.end();) {
        if (it->first.ends_with(".LCK")) it = files.erase(it);
        else ++it;
    }
    return files;
}

const Files& sound_catalogue() {
    static const Files files = make_sound_catalogue();
    return files;
}

// Numbers and texts a walk types: no 4, 5 or 6, which on the menu would
// start the utilities, the name or the level selection.
constexpr const char* numbers[] = {"1", "2", "3", "7", "8", "9", "10", "11", "12", "13", "20", "30", "99", "100", "0", "1000"};
constexpr const char* texts[] = {"BELL", "A", "SILVER", "Z", "B", "PLATE", "COIN", " ", "MINT", "*", "BRASS", "P"};

std::string walk_script(std::uint8_t walk, std::uint8_t a, std::uint8_t b) {
    const std::string n = numbers[a % std::size(numbers)];
    const std::string m = numbers[b % std::size(numbers)];
    const std::string t = texts[a % std::size(texts)];
    const std::string u = texts[b % std::size(texts)];
    switch (walk % 8) {
        case 0: return "";                                                       // the start-up alone
        case 1: return "2" + n + "{ENTER}{PGDN}{PGDN}{PGUP}{F2}{F2}{F1}{F9}";   // an entry loaded and paged
        case 2: return "3{F3}" + n + "{ENTER}" + m + "{ENTER}{F1}{F1}{F1}{F9}"; // a listing of a range
        case 3: return "3{F4}{F1}{F1}{F2}{F1}{F9}";                             // the alphabetical listing
        case 4: return "3" + t + "{F6}{F1}{F1}{F2}{F9}";                        // a search through the index
        case 5: return "3" + t + "{F8}{F1}{F1}{F9}";                            // a search entry by entry
        case 6: return "3{F7}{F1}{F1}{F9}";                                     // the deleted entries
        default: return "3{ENTER}" + t + "{ENTER}" + u + "{F6}{F1}{F1}{F9}";    // by description and source
    }
}

struct Input {
    std::uint8_t walk = 0, a = 0, b = 0, base = 0;
    Files files;
};

Input read_input(const std::uint8_t* data, std::size_t size) {
    Input in;
    std::size_t at = 0;
    auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    in.walk = next();
    in.a = next();
    in.b = next();
    in.base = next();
    if (in.base & 1) in.files = sound_catalogue();
    while (at < size) {
        const std::uint8_t id = next();
        const std::size_t length = next() | static_cast<std::size_t>(next()) << 8;
        const std::string name(catalogue_files[id % std::size(catalogue_files)]);
        if (length == 0xFFFF) {
            in.files.erase(name);
            continue;
        }
        const std::size_t n = std::min(length, size - at);
        const std::uint8_t* bytes = data + at;
        at += n;
        auto& file = in.files[name];
        if (!(id & 0x80)) {
            file.assign(reinterpret_cast<const std::byte*>(bytes), reinterpret_cast<const std::byte*>(bytes) + n);
            continue;
        }
        for (std::size_t i = 0; i + 3 <= n; i += 3) {
            const std::size_t pos = bytes[i] | static_cast<std::size_t>(bytes[i + 1]) << 8;
            if (pos >= file.size()) file.resize(pos + 1);
            file[pos] = static_cast<std::byte>(bytes[i + 2]);
        }
    }
    return in;
}

// The settings file may change in its colours and catalogue name (record 1,
// bytes 0-17) only; a record written where the file was shorter is zeros
// elsewhere.
void require_settings_kept(const std::vector<std::byte>* before, const std::vector<std::byte>& after) {
    const std::size_t had = before ? before->size() : 0;
    const std::size_t record = velm::storage::SettingsRecord::length;
    const std::size_t name_end = velm::storage::SettingsRecord::catalogue_name.offset +
                                 velm::storage::SettingsRecord::catalogue_name.width;
    require(after.size() == had || (had < record && after.size() == record) || (!before && after.empty()),
            "(the settings file's size)");
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i < name_end) continue;
        require(after[i] == (i < had ? (*before)[i] : std::byte{0}), "(settings byte " + std::to_string(i) + ")");
    }
}

void require_only_meant_writes(const Files& before, const Files& after) {
    for (const auto& [name, bytes] : before) {
        const auto now = after.find(name);
        require(now != after.end(), "(" + name + " is gone)");
        if (name == settings_name) require_settings_kept(&bytes, now->second);
        else require(now->second == bytes, "(" + name + " changed)");
    }
    for (const auto& [name, bytes] : after) {
        if (before.count(name)) continue;
        if (name == settings_name) require_settings_kept(nullptr, bytes);
        else require(bytes.empty(), "(" + name + " was made with bytes)");
    }
}

// What a start-up may write besides: the taking in of entries past the
// count, which changes the parameter file, links in the main file and the
// key indexes, never the main file's size or any other byte of it.
void require_only_start_up_writes(const Files& before, const Files& after) {
    Files kept = after;
    for (const std::string_view changing : {"VELM.PTO", "VELMXX01.NDX", "VELMXX02.NDX", "VELMXX03.NDX"}) {
        const std::string name(changing);
        const auto was = before.find(name);
        if (!kept.count(name)) continue;
        if (was != before.end()) kept[name] = was->second;
        else kept.erase(name);  // made by the start-up, then written
    }
    const auto was = before.find("VELM.DAT");
    const auto now = kept.find("VELM.DAT");
    if (was != before.end() && now != kept.end()) {
        require(was->second.size() == now->second.size(), "(the main file's size)");
        using velm::storage::EntryRecord;
        for (std::size_t i = 0; i < was->second.size(); ++i) {
            if (was->second[i] == now->second[i]) continue;
            const std::size_t at = i % EntryRecord::length;
            const bool link = (at >= EntryRecord::next_entry.offset && at < EntryRecord::next_entry.offset + 4) ||
                              (at >= EntryRecord::prev_entry.offset && at < EntryRecord::prev_entry.offset + 4);
            require(link, "(main file byte " + std::to_string(i) + ", not a link)");
        }
        now->second = was->second;
    }
    require_only_meant_writes(before, kept);
}

void write_seed(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
}

// Seeds: each walk over the sound catalogue, and the sound catalogue's
// files written out whole over an empty folder.
void write_seeds(const std::string& folder) {
    const char* walks[] = {"start-up", "entry-loaded", "range-listing", "alphabetical-listing",
                           "indexed-search", "search-entry-by-entry", "deleted-entries", "search-by-description"};
    for (int w = 0; w < 8; ++w) write_seed(folder, walks[w], std::string{static_cast<char>(w), 1, 0, 1});
    std::string whole{2, 1, 0, 0};
    for (std::size_t id = 0; id < std::size(catalogue_files); ++id) {
        const auto it = sound_catalogue().find(std::string(catalogue_files[id]));
        if (it == sound_catalogue().end()) continue;
        whole += static_cast<char>(id);
        whole += static_cast<char>(it->second.size() & 0xFF);
        whole += static_cast<char>(it->second.size() >> 8);
        whole.append(reinterpret_cast<const char*>(it->second.data()), it->second.size());
    }
    write_seed(folder, "sound-catalogue-written-out", whole);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const Files& sound = sound_catalogue();
    if (std::getenv("CATALOGUE_FUZZ_TRACE"))
        for (const auto& [name, bytes] : sound) std::fprintf(stderr, "sound catalogue: %s %zu bytes\n", name.c_str(), bytes.size());
    if (const char* folder = std::getenv("CATALOGUE_FUZZ_SEEDS")) {
        write_seeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Input in = read_input(data, size);
    MemoryFileSystem fs(file_limit);
    for (const auto& [name, bytes] : in.files) fs.contents(name) = bytes;
    const char* keys = std::getenv("CATALOGUE_FUZZ_KEYS");  // tries other keys on the same files
    const std::string script = keys ? keys : walk_script(in.walk, in.a, in.b);
    const int pages = in.base & 2 ? 1 : velm::console::page_total;
    {
        ScriptedProgram program(fs, pages);
        program.run(script);
        if (std::getenv("CATALOGUE_FUZZ_TRACE"))
            std::fprintf(stderr, "keys %s\n%s\n", script.c_str(), program.console.dump().c_str());
    }
    const Files walked = fs.snapshot();
    require_only_start_up_writes(in.files, walked);
    // What the start-up took in stays taken in: the same walk again writes
    // nothing at all.
    ScriptedProgram(fs, pages).run(script);
    require_only_meant_writes(walked, fs.snapshot());
    return 0;
}
