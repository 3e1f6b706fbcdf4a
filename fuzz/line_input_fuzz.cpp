// The line input and the names typed into it, with arbitrary keys.
//
// The console's read_line on its own, at any place of the screen: it must
// give what a model of its editing keys gives, never longer than asked or
// than the screen holds, only typed characters, echoed where it was typed.
//
// Then the whole program on the scripted console, the keys typed at the
// catalogue name prompt (menu item 5) or at the report file prompt of a
// search written to disk: a catalogue name stored in the settings obeys the
// name rules (at most 8 characters, 10 after a drive, no "." and no digit 1
// to 9, ".DAT" added), a report file name accepted obeys its own (no "." in
// what was typed, at most 12 characters with ".DOC", 14 after a drive), and
// every file the program made or opened resolves, by the host's rules, to a
// path inside the working folder (or is refused as a name).
//
// Input: the first byte picks the prompt (and for read_line, the next three
// the row, column and longest line); every byte after it is a key: below 224
// the character of that code, else a key of the table below.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.hpp"
#include "console/scripted_backend.hpp"
#include "errors/failure.hpp"
#include "platform/dos_names.hpp"
#include "platform/file_system.hpp"
#include "storage/formats.hpp"
#include "memory_file_system.hpp"
#include "scripted_program.hpp"

namespace {

using velm::console::KeyEvent;
using velm::fuzzing::MemoryFileSystem;
using velm::fuzzing::ScriptedProgram;
namespace scan = velm::console::scan;

void require_at(bool condition, int line, const std::string& what = {}) {
    if (condition) return;
    std::fprintf(stderr, "line_input_fuzz: expectation at line %d failed %s\n", line, what.c_str());
    __builtin_trap();
}
#define require(condition, ...) require_at((condition), __LINE__, ##__VA_ARGS__)

constexpr std::uint8_t first_special = 224;
constexpr const char* special_keys[] = {"{LEFT}", "{RIGHT}", "{HOME}", "{END}", "{DEL}", "{INS}", "{UP}", "{DOWN}",
                                        "{PGUP}", "{PGDN}", "{F1}",   "{F2}",  "{F3}",  "{F4}",  "{F5}",  "{F6}",
                                        "{F7}",   "{F8}",   "{F9}",   "{F10}", "{F11}", "{F12}", "{TAB}", "{BTAB}",
                                        "{ENTER}", "{ESC}", "{BS}",   "{SPACE}", "{ENTER}", "{BS}", "{LEFT}", "{DEL}"};
static_assert(std::size(special_keys) == 256 - first_special);

std::string key_script(std::string_view bytes) {
    std::string script;
    for (unsigned char b : bytes) {
        if (b >= first_special) script += special_keys[b - first_special];
        else script += "{#" + std::to_string(b) + "}";
    }
    return script;
}

// LINE_INPUT_FUZZ_TRACE=1 tells what a run typed and made.
bool trace() { return std::getenv("LINE_INPUT_FUZZ_TRACE") != nullptr; }

// --- read_line against its model ------------------------------------------------

// What read_line makes of the keys: the line, or nothing when cancelled;
// unset when the keys end first. `longest`: the longest the line was on the
// way.
std::optional<std::optional<std::string>> modelled_line(std::string_view bytes, std::size_t limit, std::size_t* longest = nullptr) {
    std::string line;
    std::size_t pos = 0;
    std::size_t most = 0;
    for (unsigned char b : bytes) {
        most = std::max(most, line.size());
        if (longest) *longest = most;
        if (b < first_special) {
            if (b == velm::console::key::enter) return std::optional<std::string>(line);
            if (b == velm::console::key::escape) return std::optional<std::string>();
            if (b == velm::console::key::backspace) {
                if (pos > 0) line.erase(--pos, 1);
            } else if (b >= 32 && line.size() < limit) {
                line.insert(pos++, 1, static_cast<char>(b));
            }
            continue;
        }
        const std::string_view k = special_keys[b - first_special];
        if (k == "{ENTER}") return std::optional<std::string>(line);
        if (k == "{ESC}" || k == "{F10}") return std::optional<std::string>();
        if (k == "{SPACE}" && line.size() < limit) line.insert(pos++, 1, ' ');
        if (k == "{BS}" && pos > 0) line.erase(--pos, 1);
        if (k == "{LEFT}" && pos > 0) --pos;
        if (k == "{RIGHT}" && pos < line.size()) ++pos;
        if (k == "{HOME}") pos = 0;
        if (k == "{END}") pos = line.size();
        if (k == "{DEL}" && pos < line.size()) line.erase(pos, 1);
    }
    return std::nullopt;
}

void check_read_line(std::string_view bytes) {
    if (bytes.size() < 3) return;
    const int row = 1 + static_cast<unsigned char>(bytes[0]) % 25;
    const int col = 1 + static_cast<unsigned char>(bytes[1]) % 80;
    const int max_length = static_cast<unsigned char>(bytes[2]) * 8 - 8;  // -8 .. 2032
    bytes.remove_prefix(3);
    velm::console::ScriptedConsole c(key_script(bytes));
    c.install_function_keys();
    c.move_cursor(row, col);
    // Past column 80 the line goes on below and the text area scrolls; on
    // row 25 it ends at column 80.
    const int room = row == 25 ? 81 - col : 24 * 80 - (col - 1);
    const auto limit = static_cast<std::size_t>(std::clamp(max_length, 0, room));
    std::optional<std::string> got;
    try {
        got = c.read_line(max_length);
    } catch (const velm::console::ScriptExhausted&) {
        require(!modelled_line(bytes, limit), "(the keys ran out before the line ended)");
        return;
    }
    std::size_t longest = 0;
    const auto expected = modelled_line(bytes, limit, &longest);
    if (trace()) {
        std::fprintf(stderr, "row %d col %d longest %d: %s\n", row, col, max_length, got ? ("'" + *got + "'").c_str() : "cancelled");
        for (int r = std::max(1, row - 1); r <= std::min(25, row + 2); ++r) std::fprintf(stderr, "%2d|%s|\n", r, c.row_text(r).c_str());
    }
    require(expected && *expected == got, "(the line is not the model's)");
    if (!got) return;
    require(got->size() <= limit);
    for (unsigned char ch : *got) require(ch >= 32);
    // Echoed where it was typed; in the text area it went up as often as
    // the line, at its longest, went on below row 24.
    int start_row = row;
    if (row < 25 && longest > 0) start_row -= std::max(0, row + static_cast<int>((col - 1 + longest - 1) / 80) - 24);
    std::string shown;
    for (std::size_t i = 0; i < got->size(); ++i) {
        const std::size_t at = static_cast<std::size_t>(col - 1) + i;
        shown += c.text_at(start_row + static_cast<int>(at / 80), static_cast<int>(at % 80) + 1, 1);
    }
    require(shown == *got, "(the echo is not the line)");
}

// --- names typed into the program -------------------------------------------------


using Files = std::map<std::string, std::vector<std::byte>>;

// A folder with one entry, BELL, typed into the program.
const Files& one_entry_catalogue() {
    static const Files files = [] {
        MemoryFileSystem made(1u << 20);
        ScriptedProgram(made).run("1BELL{F5}{F10}");
        return made.snapshot();
    }();
    return files;
}

void put_files(MemoryFileSystem& fs, const Files& files) {
    for (const auto& [name, bytes] : files) fs.contents(name) = bytes;
}

// The working folder of the host's rules: drives A: to Z: are folders in it.
struct WorkingFolder {
    WorkingFolder() {
        char name[] = "/tmp/line_input_fuzz.XXXXXX";
        require(::mkdtemp(name) != nullptr);
        path = name;
        for (char d = 'A'; d <= 'Z'; ++d) ::mkdir((path + "/" + d).c_str(), 0700);
        fs = velm::platform::make_host_file_system(path);
    }
    ~WorkingFolder() { std::filesystem::remove_all(path); }
    std::string path;
    std::unique_ptr<velm::platform::FileSystem> fs;
};

WorkingFolder& working_folder() {
    static WorkingFolder folder;
    return folder;
}

// The host path of a name the program used lies inside the working folder,
// without "." or ".." steps; or the name is refused. Its folders are made
// for the look, and removed again.
void require_inside(const std::string& name) {
    velm::platform::DosName dos;
    try {
        dos = velm::platform::parse_dos_name(name);
    } catch (const velm::Failure&) {
        return;
    }
    const std::string& root = working_folder().path;
    std::vector<std::string> made;
    std::string dir = dos.drive ? root + "/" + dos.drive : root;
    for (std::size_t i = 0; i + 1 < dos.parts.size(); ++i) {
        dir += "/" + velm::platform::host_part_upper(dos.parts[i]);
        if (::mkdir(dir.c_str(), 0700) == 0) made.push_back(dir);
    }
    std::string path;
    try {
        path = working_folder().fs->host_path(name);
    } catch (const velm::Failure&) {
    }
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
    if (trace()) std::fprintf(stderr, "file %s -> %s\n", name.c_str(), path.empty() ? "(refused)" : path.c_str());
    if (path.empty()) return;
    require(path.size() > root.size() + 1 && path.compare(0, root.size() + 1, root + "/") == 0, "(" + name + " -> " + path + ")");
    require(path.find('\0') == std::string::npos);
    std::string_view rest = std::string_view(path).substr(root.size() + 1);
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find('/', start), rest.size());
        const std::string_view step = rest.substr(start, end - start);
        require(!step.empty() && step != "." && step != "..", "(" + name + " -> " + path + ")");
        start = end + 1;
    }
}

bool has_digit_1_to_9(std::string_view s) { return s.find_first_of("123456789") != std::string_view::npos; }

std::string stored_catalogue_name(MemoryFileSystem& fs) {
    const auto& bytes = fs.contents(velm::storage::settings_file_name);
    const auto field = velm::storage::SettingsRecord::catalogue_name;
    std::string name;
    for (std::size_t i = field.offset; i < field.offset + field.width && i < bytes.size(); ++i)
        name += static_cast<char>(bytes[i]);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    return name;
}

void check_catalogue_name(std::string_view bytes) {
    MemoryFileSystem fs(1u << 20);
    put_files(fs, one_entry_catalogue());
    const std::string before = stored_catalogue_name(fs);
    ScriptedProgram(fs).run("5" + key_script(bytes));
    const std::string name = stored_catalogue_name(fs);
    if (trace()) std::fprintf(stderr, "catalogue name stored: '%s'\n", name.c_str());
    if (name != before && name != velm::storage::default_catalogue_name) {
        require(name.size() > 4 && name.ends_with(".DAT"), "(" + name + ")");
        const std::string typed = name.substr(0, name.size() - 4);
        const bool drive = typed.size() >= 2 && typed[1] == ':';
        require(typed.size() <= (drive ? 10u : 8u), "(" + typed + ")");
        require(typed.find('.') == std::string::npos && !has_digit_1_to_9(typed), "(" + typed + ")");
        for (unsigned char ch : typed) require(ch >= 32);
    }
    for (const auto& [file, contents] : fs.snapshot()) require_inside(file);
}

void check_report_file_name(std::string_view bytes) {
    MemoryFileSystem fs(1u << 20);
    put_files(fs, one_entry_catalogue());
    ScriptedProgram program(fs);
    program.run("3{F2}{F2}{F2}BELL{F6}" + key_script(bytes));
    const std::string& name = program.app.search.report_file_name;
    if (trace()) std::fprintf(stderr, "report file name: '%s'\n", name.c_str());
    if (!name.empty()) {
        require(name.ends_with(".DOC"), "(" + name + ")");
        const std::string typed = name.substr(0, name.size() - 4);
        require(typed.find('.') == std::string::npos, "(" + name + ")");
        const bool drive = name.size() > 1 && name[1] == ':';
        require(name.size() <= (drive ? 14u : 12u), "(" + name + ")");
        for (unsigned char ch : typed) require(ch >= 32);
    }
    for (const auto& [file, contents] : fs.snapshot()) require_inside(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    one_entry_catalogue();
    working_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: check_read_line(bytes); break;
        case 1: check_catalogue_name(bytes); break;
        default: check_report_file_name(bytes); break;
    }
    return 0;
}
