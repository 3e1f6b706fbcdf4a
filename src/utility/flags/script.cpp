#include "utility/flags/script.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "errors/failure.hpp"
#include "utility/jobs/backups.hpp"
#include "utility/jobs/catalogue_check.hpp"
#include "utility/jobs/export_csv.hpp"
#include "utility/jobs/import_csv.hpp"
#include "utility/jobs/index_feature.hpp"
#include "utility/jobs/inventory_writers.hpp"
#include "utility/jobs/photos.hpp"
#include "utility/jobs/printer_file.hpp"
#include "utility/jobs/rebuild.hpp"
#include "utility/jobs/report_text.hpp"

namespace velm::utility {
namespace {

constexpr std::string_view program = "velm-utility";

enum class Function { rebuild, index_on, index_off, check, export_csv, import_csv, backup, print, inventory, attach, detach };

struct Command {
    Function function = Function::rebuild;
    std::string file{};  // --export, --import: the spreadsheet file; --inventory: the report; --attach: the photo
    bool all = false;    // --export --all
    bool empty = false;  // --print --empty; --inventory --print
    std::string type{};  // --inventory --type TEXT
    std::optional<platform::Paper> paper{};  // --inventory --paper
    storage::RecordNumber entry = 0;         // --attach, --detach
    std::optional<int> number{};             // --detach ENTRY K
};

// A whole number of 1 or more, as typed; nothing otherwise.
std::optional<std::int64_t> whole_number(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1) return std::nullopt;
    return n;
}

// --inventory FILE [--type TEXT] [--paper a4|letter] [--print], the
// options in any order after the flag.
std::optional<Command> inventory_command(std::span<const std::string_view> args) {
    Command c{Function::inventory};
    bool typed = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--type" && i + 1 < args.size() && !typed) {
            c.type = std::string(args[++i]);
            typed = true;
        } else if (a == "--paper" && i + 1 < args.size() && !c.paper) {
            c.paper = platform::paper_named(args[++i]);
            if (!c.paper) return std::nullopt;
        } else if (a == "--print" && !c.empty) {
            c.empty = true;
        } else if (c.file.empty() && !a.empty() && a.front() != '-') {
            c.file = std::string(a);
        } else {
            return std::nullopt;
        }
    }
    if (c.file.empty()) return std::nullopt;
    return c;
}

// A flag with one file name and, in any place after it, its options.
std::optional<Command> with_file(std::span<const std::string_view> args, Function f, std::string_view option, bool Command::*set) {
    Command c{f};
    for (std::string_view a : args.subspan(1)) {
        if (!option.empty() && a == option && !(c.*set)) c.*set = true;
        else if (c.file.empty() && !a.empty() && a.front() != '-') c.file = std::string(a);
        else return std::nullopt;
    }
    if (c.file.empty()) return std::nullopt;
    return c;
}

std::optional<Command> parse(std::span<const std::string_view> args) {
    if (args.empty()) return std::nullopt;
    const std::string_view flag = args[0];
    if (args.size() == 1) {
        if (flag == "--rebuild") return Command{Function::rebuild};
        if (flag == "--check") return Command{Function::check};
        if (flag == "--backup") return Command{Function::backup};
        if (flag == "--print") return Command{Function::print};
    }
    if (args.size() == 2 && flag == "--index") {
        if (args[1] == "on") return Command{Function::index_on};
        if (args[1] == "off") return Command{Function::index_off};
    }
    if (args.size() == 2 && flag == "--print" && args[1] == "--empty") return Command{Function::print, {}, false, true};
    if (flag == "--export") return with_file(args, Function::export_csv, "--all", &Command::all);
    if (flag == "--import") return with_file(args, Function::import_csv, {}, &Command::all);
    if (flag == "--inventory") return inventory_command(args);
    if (flag == "--attach" && args.size() == 3 && !args[2].empty())
        if (const auto entry = whole_number(args[1])) return Command{Function::attach, std::string(args[2]), false, false, {}, {}, *entry};
    if (flag == "--detach" && (args.size() == 2 || args.size() == 3)) {
        const auto entry = whole_number(args[1]);
        const auto number = args.size() == 3 ? whole_number(args[2]) : std::optional<std::int64_t>(0);
        if (entry && number) {
            Command c{Function::detach};
            c.entry = *entry;
            if (*number > 0) c.number = static_cast<int>(*number);
            return c;
        }
    }
    return std::nullopt;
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

int rebuild(platform::FileSystem& fs, const CatalogueFacts& facts, const ScriptStreams& s) {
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

int switch_index(platform::FileSystem& fs, const CatalogueFacts& facts, bool on, const ScriptStreams& s) {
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

int check(platform::FileSystem& fs, const CatalogueFacts& facts, const ScriptStreams& s) {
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
    options.all = c.all;
    options.progress = [&](double fraction) {
        line.show("exporting", fraction);
        return true;
    };
    const ExportResult r = export_catalogue(fs, c.file, options);
    line.clear();
    if (r.outcome == ExportOutcome::catalogue_file_name) {
        s.err << program << ": " << c.file << " is the name of a catalogue file; nothing written (name a .csv file)\n";
        return exit_status::failed;
    }
    s.out << program << ": " << plural(r.saved + r.deleted, "entry", "entries") << " of " << facts.names.base_name
          << " written to " << c.file;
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
    ProgressLine line(s);
    ImportOptions options;
    options.progress = [&](double fraction) {
        line.show("reading " + c.file, fraction);
        return true;
    };
    const ImportPreview p = preview_import(fs, c.file, options);
    line.clear();
    const std::string who = std::string(program) + ": " + c.file + ": ";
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
        line.show("importing " + c.file, fraction);
        return true;
    };
    options.backup.progress = [&](std::string_view, double fraction) { line.show("backing up", fraction); };
    const ImportResult r = run_import(fs, c.file, p, options);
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
          << " from " << c.file;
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

int backup(platform::FileSystem& fs, const CatalogueFacts& facts, const ScriptStreams& s) {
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

int print(platform::FileSystem& fs, const Command& c, const ScriptStreams& s) {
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
    if (c.empty) empty_printer_file(fs, r.file.bytes);
    s.out << program << ": " << what << " sent to the default printer" << (r.output.empty() ? "" : " (" + r.output + ")")
          << (c.empty ? "; the file is emptied" : "") << "\n";
    return exit_status::ok;
}

int inventory(platform::FileSystem& fs, const CatalogueFacts& facts, const Command& c, const ScriptStreams& s) {
    const std::optional<InventoryFormat> format = inventory_format(c.file);
    if (c.empty && format != InventoryFormat::pdf) {
        s.err << program << ": --print sends a PDF: name a .pdf file\n";
        return exit_status::usage;
    }
    ProgressLine line(s);
    InventoryOptions options;
    std::uint64_t replaced = 0;
    options.type_prefix = typed_text(c.type, replaced);
    options.paper = c.paper ? *c.paper : platform::locale_paper();
    options.progress = [&](double fraction) {
        line.show("writing the inventory", fraction);
        return true;
    };
    const InventoryResult r = write_inventory(fs, c.file, options);
    line.clear();
    switch (r.outcome) {
        case InventoryOutcome::catalogue_file_name:
            s.err << program << ": " << c.file << " is the name of a catalogue file; nothing written (name a .pdf or .html file)\n";
            return exit_status::failed;
        case InventoryOutcome::unknown_format:
            s.err << program << ": " << c.file << ": the inventory is written as a .pdf or an .html file; nothing written\n";
            return exit_status::usage;
        case InventoryOutcome::no_catalogue:
        case InventoryOutcome::stopped:
            s.err << program << ": there is no catalogue " << facts.names.base_name << " in this folder; nothing done\n";
            return exit_status::failed;
        case InventoryOutcome::done: break;
    }
    for (const std::string& problem : r.photo_problems) s.err << program << ": " << problem << "; shown as missing\n";
    const InventoryTotals& t = r.totals;
    s.out << program << ": inventory of " << facts.names.base_name << " written to " << c.file << ": "
          << plural(t.items, "item", "items") << ", " << plural(r.photos, "photo", "photos");
    if (r.pages) s.out << ", " << plural(r.pages, "page", "pages");
    s.out << ", total " << t.value_label << " " << money_text(t.value);
    if (t.has_cost) s.out << ", total " << t.cost_label << " " << money_text(t.cost);
    if (t.not_numbers) s.out << "; " << plural(t.not_numbers, "sum of money", "sums of money") << " not a number, counted as 0";
    s.out << "\n";
    if (!c.empty) return exit_status::ok;
    const std::string command = find_print_command();
    if (command.empty()) {
        s.err << program << ": the print command lp (CUPS) is not installed: " << c.file
              << " was not sent; print it from another program, or install cups-client\n";
        return exit_status::failed;
    }
    const CommandPrint printed = print_with_command(command, "Inventory of " + facts.names.base_name, fs.full_path(c.file));
    if (!printed.sent) {
        s.err << program << ": lp did not take " << c.file << (printed.output.empty() ? "" : ": " + printed.output) << "\n";
        return exit_status::failed;
    }
    s.out << program << ": " << c.file << " sent to the default printer"
          << (printed.output.empty() ? "" : " (" + printed.output + ")") << "\n";
    return exit_status::ok;
}

int photo_result(const PhotoResult& r, const CatalogueFacts& facts, const Command& c, const ScriptStreams& s) {
    const std::string entry = "entry " + grouped(static_cast<std::uint64_t>(c.entry));
    auto names = [&] {
        std::string list;
        for (const storage::PhotoFile& p : r.photos) list += (list.empty() ? "" : ", ") + p.name;
        return list.empty() ? std::string("none") : list;
    };
    switch (r.outcome) {
        case PhotoOutcome::done: break;
        case PhotoOutcome::no_catalogue:
            s.err << program << ": there is no catalogue " << facts.names.base_name << " in this folder; nothing done\n";
            return exit_status::failed;
        case PhotoOutcome::no_entry:
            s.err << program << ": " << entry << " of " << facts.names.base_name << " is free; nothing done\n";
            return exit_status::failed;
        case PhotoOutcome::not_a_photo:
            s.err << program << ": " << c.file << " is neither a JPEG nor a PNG photo; nothing done\n";
            return exit_status::failed;
        case PhotoOutcome::no_photo:
            s.err << program << ": " << entry << " has no photo " << (c.number ? std::to_string(*c.number) : std::string())
                  << " (its photos: " << names() << "); nothing done\n";
            return exit_status::failed;
        case PhotoOutcome::which_photo:
            s.err << program << ": " << entry << " has " << r.photos.size() << " photos (" << names()
                  << "): name the one to take out, 1 to " << r.photos.back().photo.number << "; nothing done\n";
            return exit_status::usage;
    }
    if (c.function == Function::attach)
        s.out << program << ": " << c.file << " is photo " << r.photo.photo.number << " of " << entry << ": "
              << r.photo.path() << " (" << plural(r.bytes, "byte", "bytes") << ")\n";
    else
        s.out << program << ": " << r.photo.path() << " taken out of " << entry << "; its photos now: " << names() << "\n";
    return exit_status::ok;
}

}  // namespace

std::string_view usage_text() {
    return "usage: velm-utility [--rebuild | --index on|off | --check | --export FILE.csv [--all] |\n"
           "                     --import FILE.csv | --backup | --print [--empty] |\n"
           "                     --inventory FILE [--type TEXT] [--paper a4|letter] [--print] |\n"
           "                     --attach ENTRY FILE | --detach ENTRY [K] | --help]\n"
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
           "  --inventory FILE.pdf|FILE.html [--type TEXT] [--paper a4|letter] [--print]\n"
           "                     write the inventory for the insurer: cover, summary by TYPE,\n"
           "                     every saved item with its photos, totals (--type: only the\n"
           "                     TYPEs starting with TEXT; --paper: else by LC_PAPER;\n"
           "                     --print: send the PDF to the default printer with lp)\n"
           "  --attach ENTRY FILE\n"
           "                     copy a JPEG or PNG photo in as the entry's next photo\n"
           "                     (PHOTOS/NAME-ENTRY.JPG, NAME-ENTRY-2.JPG, ...)\n"
           "  --detach ENTRY [K] take photo K (or the only photo) out of the entry\n"
           "  --help             this text\n"
           "\n"
           "Exit status: 0 done (the check clean), 1 the check found problems, 2 bad\n"
           "arguments, 3 not done (a file error, no catalogue, indexes not sound, a file\n"
           "that cannot be imported, no lp), 4 the catalogue is open in another window.\n";
}

int run_script(std::span<const std::string_view> args, platform::FileSystem& fs, const ScriptStreams& s) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        s.out << usage_text();
        return exit_status::ok;
    }
    const std::optional<Command> command = parse(args);
    if (!command) {
        s.err << program << ": arguments not understood; " << program << " --help lists them\n";
        return exit_status::usage;
    }
    const Function function = command->function;
    try {
        // Printing without emptying the file touches no catalogue.
        if (function == Function::print && !command->empty) return print(fs, *command, s);
        CatalogueFacts facts = read_catalogue_facts(fs);
        std::unique_ptr<platform::Lock> lock;
        if (facts.main_file || function == Function::import_csv) {
            lock = fs.try_lock(facts.names.lock);
            if (!lock) {
                s.err << program << ": the catalogue " << facts.names.base_name
                      << " is open in another window; nothing done\n";
                return exit_status::in_use;
            }
            if (finish_cut_short_restore(fs, facts) == CutShortRestore::finished) {
                s.err << program << ": a restore of " << facts.names.base_name << " that was cut short is finished now\n";
                facts = read_catalogue_facts(fs);  // the restored files' parameters and settings
            }
        } else if (function != Function::index_off && function != Function::print && function != Function::import_csv) {
            s.err << program << ": there is no catalogue "
                  << facts.names.catalogue_name.substr(0, facts.names.catalogue_name.find_last_not_of(' ') + 1)
                  << " in this folder; nothing done\n";
            return exit_status::failed;
        }
        switch (function) {
            case Function::rebuild: return rebuild(fs, facts, s);
            case Function::index_on: return switch_index(fs, facts, true, s);
            case Function::index_off: return switch_index(fs, facts, false, s);
            case Function::check: return check(fs, facts, s);
            case Function::export_csv: return export_csv(fs, facts, *command, s);
            case Function::import_csv: return import_csv(fs, facts, *command, s);
            case Function::backup: return backup(fs, facts, s);
            case Function::print: return print(fs, *command, s);
            case Function::inventory: return inventory(fs, facts, *command, s);
            case Function::attach: return photo_result(attach_photo(fs, command->entry, command->file), facts, *command, s);
            case Function::detach: return photo_result(detach_photo(fs, command->entry, command->number), facts, *command, s);
        }
    } catch (const Failure& f) {
        s.err << program << ": " << failure_text(f.number) << "; not done\n";
    }
    return exit_status::failed;
}

}  // namespace velm::utility
