#include "utility/flags/script.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "errors/failure.hpp"
#include "utility/jobs/backups.hpp"
#include "utility/jobs/catalogue_access.hpp"
#include "utility/jobs/catalogue_check.hpp"
#include "utility/jobs/export_csv.hpp"
#include "utility/jobs/import_csv.hpp"
#include "utility/jobs/index_feature.hpp"
#include "utility/jobs/printer_file.hpp"
#include "utility/jobs/rebuild.hpp"
#include "utility/jobs/report_text.hpp"
#include "utility/jobs/safe_output.hpp"

namespace velm::utility {
namespace {

constexpr std::string_view program = "velm-utility";

// One function's flag as a script gives it: the words after it that are not
// options (its operands), and the options given with their values.
struct Command;
using Handler = int (*)(platform::FileSystem&, const CatalogueFacts&, const Command&, const ScriptStreams&);

// An option of a flag, in any place after it, at most once.
struct Option {
    std::string_view name;
    bool takes_value = false;  // the argument after it is its value
};

// What a function asks of the catalogue's main file.
enum class Needs {
    catalogue,  // refused, nothing done, when it is missing
    nothing,    // runs without it (and takes no lock then: there is nothing to guard)
    maker,      // may make the catalogue: takes the lock even without it
};

// What a function does to the catalogue (catalogue_access.hpp).
enum class Access {
    none,    // touches no catalogue file
    reads,   // runs beside a window that holds the catalogue
    writes,  // needs the catalogue lock: refused beside a window
};

struct Flag {
    std::string_view name;
    bool (*operands_ok)(std::span<const std::string> operands);
    std::span<const Option> options;
    Needs needs;
    Access access;
    Handler run;
};

struct Command {
    const Flag* flag = nullptr;
    std::vector<std::string> operands;
    std::map<std::string_view, std::string> options;  // "" for an option without a value

    bool has(std::string_view option) const { return options.count(option) > 0; }
    const std::string& operand(std::size_t i) const { return operands[i]; }
};

bool no_operand(std::span<const std::string> operands) { return operands.empty(); }
bool one_file(std::span<const std::string> operands) { return operands.size() == 1; }
bool on_or_off(std::span<const std::string> operands) {
    return operands.size() == 1 && (operands[0] == "on" || operands[0] == "off");
}

// A word that is not an option: a file name, on, off.
bool is_operand(std::string_view arg) { return !arg.empty() && arg.front() != '-'; }

const Flag* find_flag(std::string_view name);

std::optional<Command> parse(std::span<const std::string_view> args) {
    if (args.empty()) return std::nullopt;
    Command c;
    c.flag = find_flag(args[0]);
    if (!c.flag) return std::nullopt;
    bool options_end = false;  // after "--" every word is an operand
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (options_end) {
            c.operands.emplace_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        const auto option = std::find_if(c.flag->options.begin(), c.flag->options.end(),
                                         [&](const Option& o) { return o.name == a; });
        if (option != c.flag->options.end()) {
            if (c.has(option->name) || (option->takes_value && i + 1 == args.size())) return std::nullopt;
            c.options[option->name] = option->takes_value ? std::string(args[++i]) : std::string();
        } else if (is_operand(a)) {
            c.operands.emplace_back(a);
        } else {
            return std::nullopt;
        }
    }
    if (!c.flag->operands_ok(c.operands)) return std::nullopt;
    return c;
}

int no_catalogue(const CatalogueFacts& facts, const ScriptStreams& s) {
    s.err << program << ": there is no catalogue "
          << facts.names.catalogue_name.substr(0, facts.names.catalogue_name.find_last_not_of(' ') + 1)
          << " in this folder; nothing done\n";
    return exit_status::failed;
}

std::string refusal_text(OutputRefusal why, std::string_view path) {
    const std::string file(path);
    if (why == OutputRefusal::catalogue_name)
        return file + " is the name of a catalogue file; nothing written (name a .csv file)";
    return file + " is a file of a catalogue or a backup (or a link to one); nothing written";
}

std::string failure_text(int number) {
    return "error " + std::to_string(number) + " (" + std::string(error_words(number)) + ")";
}

// One line of progress on a terminal, written again in place.
class ProgressLine {
public:
    explicit ProgressLine(const ScriptStreams& s) : s_(s) {}
    ~ProgressLine() { clear(); }
    void show(const std::string& text, double fraction) {
        if (!s_.progress) return;
        const int percent = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100));
        if (percent == last_ && text == last_text_) return;
        last_ = percent;
        last_text_ = text;
        std::string line = std::string(program) + ": " + text + " " + std::to_string(percent) + "%";
        line.resize(79, ' ');
        s_.err << '\r' << line << std::flush;
        shown_ = true;
    }
    void clear() {
        if (!shown_) return;
        s_.err << '\r' << std::string(79, ' ') << '\r' << std::flush;
        shown_ = false;
    }

private:
    const ScriptStreams& s_;
    int last_ = -1;
    std::string last_text_;
    bool shown_ = false;
};

std::string_view phase_words(RebuildProgress::Phase phase) {
    switch (phase) {
        case RebuildProgress::Phase::reading: return "reading";
        case RebuildProgress::Phase::sorting: return "sorting";
        case RebuildProgress::Phase::writing: return "writing";
        case RebuildProgress::Phase::replacing: return "replacing the files";
    }
    return {};
}

int rebuild(platform::FileSystem& fs, const CatalogueFacts& facts, const Command&, const ScriptStreams& s) {
    ProgressLine line(s);
    RebuildOptions options;
    options.progress = [&](const RebuildProgress& p) {
        const KeyIndex& k = key_indexes[static_cast<std::size_t>(p.index - 1)];
        line.show("rebuilding: index " + std::to_string(p.index) + " (" + std::string(k.label) + "), " +
                      std::string(phase_words(p.phase)),
                  p.fraction);
        return true;
    };
    const RebuildResult r = rebuild_indexes(fs, options);
    line.clear();
    const std::string base = facts.names.base_name;
    switch (r.outcome) {
        case RebuildOutcome::done: break;
        case RebuildOutcome::no_index_names:
            s.err << program << ": the catalogue name of " << base << " gives no index file names; nothing done\n";
            return exit_status::failed;
        case RebuildOutcome::no_catalogue:
            s.err << program << ": there is no catalogue " << base << " in this folder; nothing done\n";
            return exit_status::failed;
        case RebuildOutcome::stopped:
        case RebuildOutcome::failed: {
            s.err << program << ": the indexes of " << base << " were not rebuilt: " << failure_text(r.error);
            if (r.failed_index) s.err << " writing " << temporary_index_name(facts.index_file(r.failed_index));
            s.err << (r.replaced == 0 ? "; the index files are as they were\n"
                                      : "; only " + std::to_string(r.replaced) + " of 3 index files were replaced, run it again\n");
            return exit_status::failed;
        }
    }
    s.out << program << ": indexes of " << base << " rebuilt from " << grouped(static_cast<std::uint64_t>(r.records))
          << " records:";
    for (const KeyIndex& k : key_indexes)
        s.out << (k.number > 1 ? "," : "") << " " << k.label << " " << grouped(r.keys[static_cast<std::size_t>(k.number - 1)])
              << " keys";
    if (r.count_corrected) s.out << "; entry count set to " << grouped(static_cast<std::uint64_t>(r.entry_count));
    s.out << "\n";
    return exit_status::ok;
}

int switch_index(platform::FileSystem& fs, const CatalogueFacts& facts, const Command& c, const ScriptStreams& s) {
    const bool on = c.operand(0) == "on";
    if (on && !facts.main_file) return no_catalogue(facts, s);
    if (on) {
        for (const IndexState& st : inspect_indexes(fs, facts)) {
            if (st.condition == IndexCondition::sound) continue;
            const std::string what = st.condition == IndexCondition::missing    ? "is missing"
                                     : st.condition == IndexCondition::damaged ? "is damaged (" + st.why + ")"
                                                                               : "has no file name";
            s.err << program << ": the index feature stays off: index " << st.number << " "
                  << (st.file.empty() ? std::string() : st.file + " ") << what << "; run " << program
                  << " --rebuild first\n";
            return exit_status::failed;
        }
    }
    store_index_flag(fs, on);
    s.out << program << ": index feature " << (on ? "on" : "off") << "\n";
    return exit_status::ok;
}

int check(platform::FileSystem& fs, const CatalogueFacts& facts, const Command&, const ScriptStreams& s) {
    ProgressLine line(s);
    CatalogueCheckOptions options;
    options.progress = [&](double fraction) {
        line.show("checking", fraction);
        return true;
    };
    const CheckResult r = check_catalogue(fs, options);
    line.clear();
    write_check_file(fs, r);
    s.out << program << ": check of " << facts.names.base_name << ": ";
    if (r.clean()) s.out << "clean";
    else s.out << grouped(r.problems) << (r.problems == 1 ? " problem" : " problems");
    if (r.notes) s.out << ", " << grouped(r.notes) << (r.notes == 1 ? " note" : " notes");
    s.out << " (report in " << check_file_name << ")";
    if (!r.clean()) s.out << "; " << program << " --rebuild mends the problems";
    s.out << "\n";
    return r.clean() ? exit_status::ok : exit_status::findings;
}

std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
    return grouped(n) + " " + std::string(n == 1 ? one : many);
}

// A backup folder as the user finds it from the working folder.
std::string host_folder(const BackupResult& b) { return std::string(backup_root) + "/" + b.folder; }

int export_csv(platform::FileSystem& fs, const CatalogueFacts& facts, const Command& c, const ScriptStreams& s) {
    ProgressLine line(s);
    ExportOptions options;
    options.all = c.has("--all");
    options.progress = [&](double fraction) {
        line.show("exporting", fraction);
        return true;
    };
    const ExportResult r = export_catalogue(fs, c.operand(0), options);
    line.clear();
    if (r.outcome == ExportOutcome::refused) {
        s.err << program << ": " << refusal_text(r.refusal, c.operand(0)) << "\n";
        return exit_status::failed;
    }
    s.out << program << ": " << plural(r.saved + r.deleted, "entry", "entries") << " of " << facts.names.base_name
          << " written to " << c.operand(0);
    if (r.deleted) s.out << " (" << grouped(r.deleted) << " deleted)";
    if (r.left_out) s.out << "; " << plural(r.left_out, "deleted entry", "deleted entries") << " left out (--all takes them too)";
    s.out << "\n";
    return exit_status::ok;
}

std::string_view use_words(ColumnUse use) {
    switch (use) {
        case ColumnUse::unknown: return "is not one of the catalogue's: skipped";
        case ColumnUse::not_at_level: return "is a field of a higher level than the catalogue's: skipped";
        case ColumnUse::twice: return "comes a second time: skipped";
        default: return {};
    }
}

int import_csv(platform::FileSystem& fs, const CatalogueFacts& facts, const Command& c, const ScriptStreams& s) {
    const std::string& file = c.operand(0);
    ProgressLine line(s);
    ImportOptions options;
    options.progress = [&](double fraction) {
        line.show("reading " + file, fraction);
        return true;
    };
    const ImportPreview p = preview_import(fs, file, options);
    line.clear();
    const std::string who = std::string(program) + ": " + file + ": ";
    if (!p.ok()) {
        s.err << who << p.error << "; nothing imported\n";
        return exit_status::failed;
    }
    for (const ImportColumn& col : p.columns)
        if (const std::string_view words = use_words(col.use); !words.empty())
            s.err << who << "column " << col.number << " \"" << col.heading << "\" " << words << "\n";
    for (const ImportNote& n : p.notes) s.err << who << n.text << "\n";
    if (p.notes_left_out) s.err << who << "and " << plural(p.notes_left_out, "note", "notes") << " more of the kind\n";
    if (p.new_catalogue) s.err << who << "there is no catalogue " << facts.names.base_name << " yet: it is made\n";
    if (p.level_after != p.level)
        s.err << who << "the catalogue has no entries yet: its level becomes " << storage::level_name(p.level_after) << "\n";

    options.progress = [&](double fraction) {
        line.show("importing " + file, fraction);
        return true;
    };
    options.backup.progress = [&](std::string_view, double fraction) { line.show("backing up", fraction); };
    const ImportResult r = [&] {
        const auto writing = hold_for_writing(fs, facts);
        return run_import(fs, file, p, options);
    }();
    line.clear();
    const std::string saved_so_far = r.imported ? "; the " + plural(r.imported, "entry", "entries") + " before it are saved" : "";
    switch (r.outcome) {
        case ImportOutcome::done: break;
        case ImportOutcome::stopped: return exit_status::failed;
        case ImportOutcome::changed:
            s.err << who << r.why << saved_so_far << "; the rest not imported\n";
            return exit_status::failed;
        case ImportOutcome::failed:
            if (r.failed_index)
                s.err << who << "index " << r.failed_index << " could not take entry " << r.last << " (code " << r.error
                      << "); the entry is saved, the rest not imported; run " << program << " --rebuild\n";
            else
                s.err << who << failure_text(r.error) << (r.backup.made || p.new_catalogue ? "" : " making the backup")
                      << saved_so_far << (r.imported ? "; the rest not imported" : "; nothing imported") << "\n";
            if (r.backup.made) s.err << who << "the catalogue as it was is in " << host_folder(r.backup) << "\n";
            return exit_status::failed;
    }
    s.out << program << ": " << plural(r.imported, "entry", "entries") << " imported into " << facts.names.base_name
          << " from " << file;
    if (r.imported == 1) s.out << " as entry " << grouped(static_cast<std::uint64_t>(r.first));
    if (r.imported > 1)
        s.out << " as entries " << grouped(static_cast<std::uint64_t>(r.first)) << " to " << grouped(static_cast<std::uint64_t>(r.last));
    if (r.deleted) s.out << " (" << grouped(r.deleted) << " deleted)";
    if (p.cut_fields) s.out << "; " << plural(p.cut_fields, "field", "fields") << " cut";
    if (p.not_numbers) s.out << "; " << plural(p.not_numbers, "value", "values") << " not a number";
    if (p.replaced) s.out << "; " << plural(p.replaced, "character", "characters") << " replaced";
    if (r.backup.made) s.out << "; the catalogue as it was is in " << host_folder(r.backup);
    s.out << "\n";
    return exit_status::ok;
}

int backup(platform::FileSystem& fs, const CatalogueFacts& facts, const Command&, const ScriptStreams& s) {
    ProgressLine line(s);
    BackupOptions options;
    options.progress = [&](std::string_view, double fraction) { line.show("backing up", fraction); };
    const BackupResult r = make_backup(fs, options);
    line.clear();
    s.out << program << ": " << facts.names.base_name << " backed up in " << host_folder(r) << ": "
          << plural(static_cast<std::uint64_t>(r.files), "file", "files") << ", " << plural(r.bytes, "byte", "bytes")
          << ", each copy checked\n";
    return exit_status::ok;
}

int print(platform::FileSystem& fs, const CatalogueFacts&, const Command& c, const ScriptStreams& s) {
    const PrintResult r = print_printer_file(fs, find_print_command());
    const std::string what = std::string(printer_file_name) + " (" + plural(r.file.pages, "page", "pages") + ", " +
                             plural(r.file.bytes, "byte", "bytes") + ")";
    switch (r.outcome) {
        case PrintOutcome::empty:
            s.out << program << ": " << printer_file_name << " is empty: nothing to print\n";
            return exit_status::ok;
        case PrintOutcome::no_command:
            s.err << program << ": the print command lp (CUPS) is not installed: " << printer_file_name
                  << " was not sent; print it from another program, or install cups-client\n";
            return exit_status::failed;
        case PrintOutcome::refused:
            s.err << program << ": lp did not take " << what << (r.output.empty() ? "" : ": " + r.output)
                  << "; the file is kept\n";
            return exit_status::failed;
        case PrintOutcome::sent: break;
    }
    const bool empty = c.has("--empty");
    if (empty) empty_printer_file(fs, r.file.bytes);
    s.out << program << ": " << what << " sent to the default printer" << (r.output.empty() ? "" : " (" + r.output + ")")
          << (empty ? "; the file is emptied" : "") << "\n";
    return exit_status::ok;
}

constexpr Option export_options[] = {{"--all"}};
constexpr Option print_options[] = {{"--empty"}};

// Every function of the flags: its flag, what follows it, whether it needs
// a catalogue and takes its lock, and what runs it.
constexpr Flag flags[] = {
    {"--rebuild", no_operand, {}, Needs::catalogue, Access::writes, rebuild},
    {"--index", on_or_off, {}, Needs::nothing, Access::writes, switch_index},
    {"--check", no_operand, {}, Needs::catalogue, Access::reads, check},
    {"--export", one_file, export_options, Needs::catalogue, Access::reads, export_csv},
    {"--import", one_file, {}, Needs::maker, Access::writes, import_csv},
    {"--backup", no_operand, {}, Needs::catalogue, Access::reads, backup},
    // Emptying the printer file, which the catalogue program adds to, is
    // left to the holder of the catalogue lock.
    {"--print", no_operand, print_options, Needs::nothing, Access::none, print},
};

const Flag* find_flag(std::string_view name) {
    for (const Flag& f : flags)
        if (f.name == name) return &f;
    return nullptr;
}

}  // namespace

std::string_view usage_text() {
    return "usage: velm-utility [--rebuild | --index on|off | --check | --export FILE.csv [--all] |\n"
           "                     --import FILE.csv | --backup | --print [--empty] |\n"
           "                     -h | --help | --version]\n"
           "\n"
           "The catalogue utilities of velm, for the catalogue named in VELM.BMS in the\n"
           "working folder. Without arguments: the full-screen program (Esc goes back to\n"
           "velm). With one of these, that function alone, without the screen:\n"
           "\n"
           "  --rebuild          build or rebuild the three key index files (NAMEXX01.NDX ...)\n"
           "  --index on|off     switch the index feature (on only when the indexes are sound)\n"
           "  --check            check the catalogue and its indexes; the report goes to CHECK.TXT\n"
           "  --export FILE.csv  write the entries to a spreadsheet file (--all: the deleted too)\n"
           "  --import FILE.csv  add the rows of a spreadsheet file as new entries, after a backup\n"
           "  --backup           copy the catalogue's files into BACKUP/NAME-YYYYMMDD-HHMMSS\n"
           "  --print            send PRINTER.TXT to the default printer with lp (--empty: then\n"
           "                     empty it)\n"
           "  -h, --help         this text\n"
           "  --version          the version\n"
           "\n"
           "Exit status: 0 done (the check clean), 1 the check found problems, 2 bad\n"
           "arguments, 3 not done (a file error, no catalogue, indexes not sound, a file\n"
           "that cannot be imported, no lp), 4 the catalogue is open in another window,\n"
           "5 stopped by Ctrl+C or SIGTERM (nothing half-written).\n";
}

int run_script(std::span<const std::string_view> args, platform::FileSystem& fs, const ScriptStreams& s,
               std::string_view documents) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        s.out << usage_text() << (documents.empty() ? "" : "\n") << documents;
        return exit_status::ok;
    }
    if (args.size() == 1 && args[0] == "--version") {
        s.out << program << " " << VELM_VERSION << "\n";
        return exit_status::ok;
    }
    const std::optional<Command> command = parse(args);
    if (!command) {
        s.err << program << ": arguments not understood; " << program << " --help lists them\n";
        return exit_status::usage;
    }
    const Flag& flag = *command->flag;
    try {
        const Access access = command->has("--empty") ? Access::writes : flag.access;
        CatalogueFacts facts = read_catalogue_facts(fs);
        std::unique_ptr<platform::Lock> lock;
        std::optional<CatalogueRead> reading;
        CutShortRestore restore = CutShortRestore::none;
        if (flag.needs == Needs::catalogue && !facts.main_file) return no_catalogue(facts, s);
        if (access == Access::reads && facts.main_file) {
            reading = hold_for_reading(fs, facts);
            if (!reading) {
                s.err << program << ": the catalogue " << facts.names.base_name
                      << " is being changed in another window; nothing done (try again)\n";
                return exit_status::in_use;
            }
            restore = reading->restore;
        } else if (access == Access::writes && (facts.main_file || flag.needs == Needs::maker)) {
            lock = fs.try_lock(facts.names.lock);
            if (!lock) {
                s.err << program << ": the catalogue " << facts.names.base_name
                      << " is open in another window; nothing done\n";
                return exit_status::in_use;
            }
            restore = finish_cut_short_restore(fs, facts);
        }
        if (restore == CutShortRestore::finished) {
            s.err << program << ": a restore of " << facts.names.base_name << " that was cut short is finished now\n";
            facts = read_catalogue_facts(fs);  // the restored files' parameters and settings
        }
        return flag.run(fs, facts, *command, s);
    } catch (const OutputRefused& r) {
        s.err << program << ": " << refusal_text(r.why, r.path) << "\n";
    } catch (const Failure& f) {
        s.err << program << ": " << failure_text(f.number) << "; not done\n";
    }
    return exit_status::failed;
}

}  // namespace velm::utility
