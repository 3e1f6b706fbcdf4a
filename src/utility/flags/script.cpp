/*
 * Runs one function of the utility from its command-line arguments, without the screen, and
 * returns the exit status. run_script takes out the options that go with every function, has parse
 * match the rest against the table of flags, reads the catalogue's facts, takes the lock or read
 * hold the table row asks for, and calls the row's handler. A handler can rely on operands and
 * option values having passed the row's checks. It hands the work to a job, then puts results on
 * out and refusals and progress on err. What a job throws as OutputRefused or Failure is turned
 * into a message in run_script.
 */
#include "utility/flags/script.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "errors/failure.hpp"
#include "platform/blank_padding.hpp"
#include "platform/cp437.hpp"
#include "utility/jobs/backups.hpp"
#include "utility/jobs/catalogue_access.hpp"
#include "utility/jobs/catalogue_check.hpp"
#include "utility/jobs/export_csv.hpp"
#include "utility/jobs/field_labels.hpp"
#include "utility/jobs/import_csv.hpp"
#include "utility/jobs/index_feature.hpp"
#include "utility/jobs/inventory_writers.hpp"
#include "utility/jobs/photos.hpp"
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
    bool (*value_ok)(std::string_view value) = nullptr;  // when it takes one
};

// A count of 1 to 9999.
bool positive_count(std::string_view value) {
    // The limit of four digits also keeps std::stoul in backup from overflowing. "0" and "007" are
    // both refused by the test of the first digit, so a count that passes is at least 1.
    return !value.empty() && value.size() <= 4 && value.front() != '0' &&
           std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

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

// One row of the table that drives parse and run_script. operands_ok sees all the operands at
// once, after the last argument is read, and is the one place where their number is checked: a
// handler indexes them without looking.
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
    // The keys are views of the names in the constant option tables, not of the arguments, so they
    // stay valid as long as the program runs. The values are copies.
    std::map<std::string_view, std::string> options;  // "" for an option without a value
    CatalogueChoice catalogue;  // --catalogue, as stored ("STAMPS.DAT"); empty: the settings'
    std::string folder;         // -C: the folder to run in; empty: the working folder

    bool has(std::string_view option) const { return options.count(option) > 0; }
    // Does no range check: i must be below the count that the flag's operands_ok lets through.
    const std::string& operand(std::size_t i) const { return operands[i]; }
};

bool no_operand(std::span<const std::string> operands) { return operands.empty(); }
// An empty file name, as from an unset shell variable in quotes, is refused here as a bad
// argument, before a job can try to open it.
bool one_file(std::span<const std::string> operands) { return operands.size() == 1 && !operands[0].empty(); }
bool on_or_off(std::span<const std::string> operands) {
    return operands.size() == 1 && (operands[0] == "on" || operands[0] == "off");
}

// A word that is not an option: a file name, on, off, a label's text ("" too).
bool is_operand(std::string_view arg) { return arg.empty() || arg.front() != '-'; }

// The number of a label, 1 to 11; 0 when it is none.
int label_number(std::string_view word) {
    // At most two digits get as far as std::stoi, so it can't throw. "7" and "07" both give 7,
    // while "12" and "0" fall outside the range and give 0, which label_and_text takes as a
    // refusal.
    if (word.empty() || word.size() > 2 || !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    const int n = std::stoi(std::string(word));
    return n >= first_label && n <= last_label ? n : 0;
}
bool label_and_text(std::span<const std::string> operands) { return operands.size() == 2 && label_number(operands[0]); }

// "Item=TYPE;Maker=SOURCE/MFGR": each heading of the file and the column it
// is taken as (nothing after "=": skipped). A heading ends at the last "="
// of its part, since the catalogue's headings hold none. Nothing when the
// text is not such a list.
std::optional<std::vector<ColumnChoice>> column_choices(std::string_view text) {
    std::vector<ColumnChoice> choices;
    while (!text.empty()) {
        const std::size_t end = text.find(';');
        const std::string_view part = text.substr(0, end);
        // Moves on to the next part; without a further ";" the text becomes empty, which ends the
        // loop. "Item=TYPE;Maker=SOURCE/MFGR" goes round twice and gives Item with TYPE, then
        // Maker with SOURCE/MFGR.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Blank parts are passed over, so a ";" at the end or a doubled one does no harm. A part
        // with text but no "=", or with nothing but blanks before it, spoils the whole list
        // instead.
        if (part.find_first_not_of(' ') == std::string_view::npos) continue;
        // Searched from the right so that a heading may hold "=" itself: "a=b=TYPE" is heading
        // "a=b" taken as TYPE. Blanks around the heading and the column name are kept as typed.
        const std::size_t equals = part.rfind('=');
        if (equals == std::string_view::npos || part.substr(0, equals).find_first_not_of(' ') == std::string_view::npos)
            return std::nullopt;
        choices.push_back({std::string(part.substr(0, equals)), std::string(part.substr(equals + 1))});
    }
    // Text such as "" or " ; " has no parts to offer and counts as a bad value, not as an empty
    // list of choices.
    if (choices.empty()) return std::nullopt;
    return choices;
}

bool map_ok(std::string_view value) { return column_choices(value).has_value(); }
bool add_or_skip(std::string_view value) { return value == "add" || value == "skip"; }

// Declared ahead because parse needs it, while the table it searches has to come after the
// handlers whose addresses it holds.
const Flag* find_flag(std::string_view name);

// The options every flag takes, in any place: the catalogue and the folder.
struct Everywhere {
    std::string catalogue;  // as typed
    // Kept apart from the text because --catalogue "" is also given: it must go on to the check of
    // the name and not pass for "use the settings' catalogue". The folder needs no such mark,
    // since an empty one is refused.
    bool catalogue_given = false;
    std::string folder;
    std::vector<std::string_view> rest;  // the flag and what follows it
};

// Splits the arguments before the flag is known, so --catalogue and -C may stand before or after
// it. "--catalogue STAMPS --check" gives catalogue "STAMPS" and rest "--check". Returns nothing
// when either option lacks its value or comes twice.
std::optional<Everywhere> take_everywhere_options(std::span<const std::string_view> args) {
    Everywhere e;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--") {  // the rest is the flag's
            // The "--" itself is copied along, since parse has to see it to stop looking for
            // options of the flag. A "-C" after it is therefore an ordinary operand.
            e.rest.insert(e.rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        if (a != "--catalogue" && a != "-C") {
            e.rest.push_back(a);
            continue;
        }
        const bool catalogue = a == "--catalogue";
        // The test for a missing value must come first, as the line below steps onto the next
        // argument without looking.
        if (i + 1 == args.size() || (catalogue ? e.catalogue_given : !e.folder.empty())) return std::nullopt;
        const std::string_view value = args[++i];
        if (catalogue) {
            e.catalogue = std::string(value);
            e.catalogue_given = true;
        } else {
            if (value.empty()) return std::nullopt;
            e.folder = std::string(value);
        }
    }
    return e;
}

// Returns nothing for whatever it can't place, with no word of which argument it was; run_script
// has one message for all of it. In the result, flag is not null, the operands fit the flag, and
// each option is one of the flag's own, given once, with a value that passed its check.
std::optional<Command> parse(std::span<const std::string_view> args) {
    if (args.empty()) return std::nullopt;
    Command c;
    // The flag has to be the first word left over; options of its own are looked up only once it
    // is known.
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
            // Refuses an option given twice, and one at the very end that still needs its value.
            // The second test is what lets the next line step forward.
            if (c.has(option->name) || (option->takes_value && i + 1 == args.size())) return std::nullopt;
            // The next argument is the value whatever it looks like, so "--type -A" gives the text
            // "-A" and not an unknown option.
            c.options[option->name] = option->takes_value ? std::string(args[++i]) : std::string();
            if (option->value_ok && !option->value_ok(c.options[option->name])) return std::nullopt;
        } else if (is_operand(a)) {
            c.operands.emplace_back(a);
        } else {
            // A word with a leading "-" that is no option of this flag, such as --all after
            // --check. An operand that begins so has to be put after "--".
            return std::nullopt;
        }
    }
    // Only now are the operands complete, because options may stand between them.
    if (!c.flag->operands_ok(c.operands)) return std::nullopt;
    return c;
}

// The refusal for a missing main file, with the name as stored less its filling blanks. It serves
// run_script for the flags that need a catalogue, and switch_index, where only "on" needs one.
int no_catalogue(const CatalogueFacts& facts, const ScriptStreams& s) {
    s.err << program << ": there is no catalogue "
          << platform::without_trailing_blanks(facts.names.catalogue_name)
          << " in this folder; nothing done\n";
    return exit_status::failed;
}

// The words for an output file that must not be written over. The export uses them for the refusal
// in its result, run_script for one that is thrown; the inventory words its own, as it has other
// file types to suggest.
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
    // Also runs when a job throws, before the handler in run_script prints its message, so the
    // error does not end up behind a half-shown progress line.
    ~ProgressLine() { clear(); }
    void show(const std::string& text, double fraction) {
        if (!s_.progress) return;
        // Rounded down, so 100% stands only for a finished step: 0.999 shows as 99%. Fractions
        // outside 0 to 1 are brought to the nearer end.
        const int percent = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100));
        // Jobs may report far more often than the figure changes; the terminal is written only
        // when the percentage or the text is a new one.
        if (percent == last_ && text == last_text_) return;
        last_ = percent;
        last_text_ = text;
        std::string line = std::string(program) + ": " + text + " " + std::to_string(percent) + "%";
        // Padding to 79 columns wipes the rest of a longer text shown before. Cutting to 79 keeps
        // the line from wrapping on an 80-column terminal, where the carriage return would no
        // longer reach its start.
        line.resize(79, ' ');
        s_.err << '\r' << line << std::flush;
        shown_ = true;
    }
    void clear() {
        // Does nothing when no line stands, so handlers clear before they print and the destructor
        // can do it again without writing stray blanks into the output.
        if (!shown_) return;
        s_.err << '\r' << std::string(79, ' ') << '\r' << std::flush;
        shown_ = false;
    }

private:
    // A reference, so the streams must outlive this object. The callbacks in turn hold a reference
    // to this object and must not be called after the handler returns.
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

int rebuild(platform::FileSystem& fs, const CatalogueFacts& facts, const Command& c, const ScriptStreams& s) {
    ProgressLine line(s);
    RebuildOptions options;
    options.catalogue = c.catalogue;
    options.progress = [&](const RebuildProgress& p) {
        // The progress counts the indexes from 1, the table from 0.
        const KeyIndex& k = key_indexes[static_cast<std::size_t>(p.index - 1)];
        line.show("rebuilding: index " + std::to_string(p.index) + " (" + std::string(k.label) + "), " +
                      std::string(phase_words(p.phase)),
                  p.fraction);
        return true;
    };
    const RebuildResult r = rebuild_indexes(fs, options);
    // Cleared by hand, as the destructor would run only after the messages below are out and they
    // would follow the progress text on its line.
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
            if (!r.failed_file.empty()) s.err << " writing " << r.failed_file;
            // The index files are replaced one after another, so a failure can come between two of
            // them. With r.replaced at 0 the old set is still whole; at 1 or 2 old and new files
            // stand side by side, and the user is told to run the rebuild again.
            s.err << (r.replaced == 0 ? "; the index files are as they were\n"
                                      : "; only " + std::to_string(r.replaced) + " of 3 index files were replaced, run it again\n");
            return exit_status::failed;
        }
    }
    s.out << program << ": indexes of " << base << " rebuilt from " << grouped(static_cast<std::uint64_t>(r.records))
          << " records:";
    // Goes by the table of the three indexes, with the comma put before each but the first. The
    // key counts are found by index number less one.
    for (const KeyIndex& k : key_indexes)
        s.out << (k.number > 1 ? "," : "") << " " << k.label << " " << grouped(r.keys[static_cast<std::size_t>(k.number - 1)])
              << " keys";
    if (r.count_corrected) s.out << "; entry count set to " << grouped(static_cast<std::uint64_t>(r.entry_count));
    s.out << "\n";
    return exit_status::ok;
}

// Gives the end of a sentence that begins with the index and its file name. Agreement has no words
// of its own and shares those for an unchecked index, so the caller has to pass over indexes that
// agree.
std::string verdict_words(const IndexVerdict& v) {
    switch (v.state) {
        case IndexVerdict::State::missing: return "is missing";
        case IndexVerdict::State::damaged: return "is damaged (" + v.why + ")";
        case IndexVerdict::State::no_names: return "has no file name";
        case IndexVerdict::State::key_length: return "holds keys of another length";
        case IndexVerdict::State::keys_differ: return "does not agree with the entries (keys " + lower(differing_keys_text(v)) + ")";
        case IndexVerdict::State::not_checked:
        case IndexVerdict::State::agrees: break;
    }
    return "was not checked";
}

// The check of the catalogue, its progress on the terminal.
CheckResult run_check(platform::FileSystem& fs, const Command& c, const ScriptStreams& s, std::string_view doing) {
    // Local to this function, so the line is wiped when the result is returned and both callers
    // can print at once.
    ProgressLine line(s);
    CatalogueCheckOptions options;
    options.catalogue = c.catalogue;
    options.progress = [&](double fraction) {
        line.show(std::string(doing), fraction);
        return true;
    };
    return check_catalogue(fs, options);
}

int switch_index(platform::FileSystem& fs, const CatalogueFacts& facts, const Command& c, const ScriptStreams& s) {
    const bool on = c.operand(0) == "on";
    // The table lets --index run without a catalogue so that "off" still works there; "on" has
    // indexes to check and is refused here instead.
    if (on && !facts.main_file) return no_catalogue(facts, s);
    if (on) {
        // Sound trees are not enough: their keys must be the entries'.
        const CheckResult r = run_check(fs, c, s, "checking the indexes");
        for (std::size_t k = 0; k < r.indexes.size(); ++k) {
            const IndexVerdict& v = r.indexes[k];
            // Only full agreement lets the loop go on. An index that could not be checked keeps
            // the feature off just as a damaged one does, and the first such index is the one
            // reported. Problems that the check found elsewhere in the catalogue play no part.
            if (v.state == IndexVerdict::State::agrees) continue;
            s.err << program << ": the index feature stays off: index " << k + 1 << " "
                  << (v.file.empty() ? std::string() : v.file + " ") << verdict_words(v) << "; run " << program
                  << " --rebuild first\n";
            return exit_status::failed;
        }
    }
    // Reached for "on" only after each index has agreed, and for "off" without a check.
    store_index_flag(fs, on);
    s.out << program << ": index feature " << (on ? "on" : "off") << "\n";
    return exit_status::ok;
}

int check(platform::FileSystem& fs, const CatalogueFacts& facts, const Command& c, const ScriptStreams& s) {
    const CheckResult r = run_check(fs, c, s, "checking");
    // Written before the summary, which names the report: if the writing throws, no line claims
    // that there is one.
    write_check_file(fs, r);
    s.out << program << ": check of " << facts.names.base_name << ": ";
    if (r.clean()) s.out << "clean";
    else s.out << grouped(r.problems) << (r.problems == 1 ? " problem" : " problems");
    if (r.notes) s.out << ", " << grouped(r.notes) << (r.notes == 1 ? " note" : " notes");
    s.out << " (report in " << check_file_name << ")";
    if (!r.clean()) s.out << "; " << program << " --rebuild mends the problems";
    s.out << "\n";
    // Notes alone leave the status at 0; only problems make it 1, so a script can tell a sound
    // catalogue from one that needs work without reading the text.
    return r.clean() ? exit_status::ok : exit_status::findings;
}

// The count in digits with the fitting word: 1 gives "1 entry", 0 and 2 give "0 entries" and "2
// entries".
std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
    return grouped(n) + " " + std::string(n == 1 ? one : many);
}

// A backup folder as the user finds it from the working folder.
std::string host_folder(const BackupResult& b) { return std::string(backup_root) + "/" + b.folder; }

int export_csv(platform::FileSystem& fs, const CatalogueFacts& facts, const Command& c, const ScriptStreams& s) {
    ProgressLine line(s);
    ExportOptions options;
    options.catalogue = c.catalogue;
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
    // The first figure is the sum of both kinds, and the deleted ones are named again in brackets:
    // 5 saved and 2 deleted read as "7 entries ... (2 deleted)". Entries left out are not part of
    // that sum.
    s.out << program << ": " << plural(r.saved + r.deleted, "entry", "entries") << " of " << facts.names.base_name
          << " written to " << c.operand(0);
    if (r.deleted) s.out << " (" << grouped(r.deleted) << " deleted)";
    if (r.left_out) s.out << "; " << plural(r.left_out, "deleted entry", "deleted entries") << " left out (--all takes them too)";
    s.out << "\n";
    return exit_status::ok;
}

// The reason a column is not taken, to follow its number and heading. An empty result means there
// is nothing to tell, and import_csv then prints no line for that column.
std::string_view use_words(ColumnUse use) {
    switch (use) {
        case ColumnUse::unknown: return "is not one of the catalogue's: skipped";
        case ColumnUse::skipped: return "is skipped (--map)";
        case ColumnUse::not_at_level: return "is a field of a higher level than the catalogue's: skipped";
        case ColumnUse::twice: return "comes a second time: skipped";
        default: return {};
    }
}

// Works in two steps: preview_import judges the file's headings and rows, and only when nothing in
// that stands in the way does run_import write. Refusals from the first step can therefore say
// that nothing was imported, while those from the second have to say how far it got.
int import_csv(platform::FileSystem& fs, const CatalogueFacts& facts, const Command& c, const ScriptStreams& s) {
    const std::string& file = c.operand(0);
    const bool skip_unknown = c.has("--skip-unknown");
    // The default is to skip. The test with has comes first because at throws for an option that
    // was not given.
    const DuplicateRows duplicates = c.has("--duplicates") && c.options.at("--duplicates") == "add" ? DuplicateRows::add : DuplicateRows::skip;
    ProgressLine line(s);
    ImportOptions options;
    // parse has already put this text through map_ok, so column_choices is sure to return a list
    // here.
    if (c.has("--map")) options.choices = *column_choices(c.options.at("--map"));
    options.duplicates = duplicates;
    options.catalogue = c.catalogue;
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
    // Without --skip-unknown the first unknown heading ends the import before anything is written,
    // so that a misspelt heading does not silently lose a column. With it, the loop below reports
    // such columns as skipped and the import goes on.
    if (!skip_unknown) {
        for (const ImportColumn& col : p.columns) {
            if (col.use != ColumnUse::unknown) continue;
            s.err << who << "column " << col.number << " \"" << col.heading << "\" names no field of the catalogue: take it as one with --map \""
                  << col.heading << "=FIELD\", or skip it with --skip-unknown; nothing imported\n";
            return exit_status::failed;
        }
    }
    for (const ImportColumn& col : p.columns)
        if (const std::string_view words = use_words(col.use); !words.empty())
            s.err << who << "column " << col.number << " \"" << col.heading << "\" " << words << "\n";
    for (const ImportNote& n : p.notes) s.err << who << n.text << "\n";
    if (p.notes_left_out) s.err << who << "and " << plural(p.notes_left_out, "note", "notes") << " more of the kind\n";
    if (p.new_catalogue) s.err << who << "there is no catalogue " << facts.names.base_name << " yet: it is made\n";
    if (p.level_after != p.level)
        s.err << who << "the catalogue has no entries yet: its level becomes " << storage::level_name(p.level_after) << "\n";

    // The same options object serves both steps, with only the progress changed. The choices of
    // columns and the handling of duplicates thus stay those the preview was made with.
    options.progress = [&](double fraction) {
        line.show("importing " + file, fraction);
        return true;
    };
    options.backup.progress = [&](std::string_view, double fraction) { line.show("backing up", fraction); };
    const ImportResult r = run_import(fs, file, p, options);  // it holds the save lock while it writes
    line.clear();
    const std::string so_far = import_words(p, r, duplicates);
    // Left empty when no backup was made, so the messages below can add it without a test of their
    // own.
    const std::string backup = r.backup.made ? "; the catalogue as it was is in " + host_folder(r.backup) : std::string();
    // Said ahead of the outcome because it can go with a finished import: the rows are in, but the
    // indexes are not to be used until they are rebuilt.
    if (r.index_feature_off)
        s.err << who << "the indexes could not be built afresh after the rows: the index feature is left off; run " << program
              << " --rebuild, then " << program << " --index on\n";
    switch (r.outcome) {
        case ImportOutcome::done: break;
        case ImportOutcome::stopped: return exit_status::failed;
        // The import stopped at a row for the reason in r.why. What was written before that row
        // stays, so the message gives the row, the work done so far and the backup that holds the
        // earlier state.
        case ImportOutcome::changed:
            s.err << who << r.why << " (row " << grouped(r.row) << "); written before it: " << so_far << "; the rest not imported" << backup << "\n";
            return exit_status::failed;
        case ImportOutcome::failed:
            // Here the entry itself is in the main file and only an index lacks it, hence the
            // advice to rebuild. In the other branch the number is a plain error; when no backup
            // was made and the catalogue is not a new one, it is put down to the making of the
            // backup.
            if (r.failed_index)
                s.err << who << "index " << r.failed_index << " could not take entry " << grouped(static_cast<std::uint64_t>(r.failed_entry))
                      << " (code " << r.error << "); the entry is saved; written: " << so_far << "; the rest not imported; run "
                      << program << " --rebuild" << backup << "\n";
            else
                s.err << who << failure_text(r.error) << (r.backup.made || p.new_catalogue ? "" : " making the backup")
                      << (r.imported || r.changed ? "; written before it, whole: " + so_far + "; the rest not imported" : "; nothing imported")
                      << backup << "\n";
            return exit_status::failed;
    }
    s.out << program << ": " << file << " into " << facts.names.base_name << ": " << so_far;
    if (p.cut_fields) s.out << "; " << plural(p.cut_fields, "field", "fields") << " cut";
    if (p.not_numbers) s.out << "; " << plural(p.not_numbers, "value", "values") << " not a number";
    if (p.replaced) s.out << "; " << plural(p.replaced, "character", "characters") << " replaced";
    if (r.indexes_rebuilt) s.out << "; the indexes built afresh";
    // When the preview shows that the rows bring nothing to write, that is said in place of the
    // backup's folder.
    s.out << (p.writes_nothing(duplicates) ? "; nothing written" : backup) << "\n";
    // The rows were imported, but a script must not take the run for a full success while the
    // index feature is off.
    if (r.index_feature_off) return exit_status::failed;
    // Refused rows give status 1 even though the others were written, so the caller knows to look
    // at the notes on err.
    return p.refused ? exit_status::findings : exit_status::ok;
}

// A label as the flags show it: in double quotes, filling blanks kept.
std::string label_text(std::string_view cp437_text) {
    // The text comes in the catalogue's code page 437 and leaves as UTF-8. The quotes make blanks
    // at the end of a label visible.
    std::string text(1, '"');
    text += cp437::to_utf8(cp437_text);
    text += '"';
    return text;
}

int labels(platform::FileSystem&, const CatalogueFacts& facts, const Command&, const ScriptStreams& s) {
    s.out << program << ": the field labels of " << facts.names.base_name << " (label, field, width, label now):\n";
    for (const FieldLabel& l : field_labels(facts)) {
        std::string field = l.field;
        // Brings each field name to 12 characters so that the widths line up; a longer name would
        // be cut. The one-digit numbers get a blank in front for the same reason.
        field.resize(12, ' ');
        s.out << (l.number < 10 ? " " : "") << l.number << "  " << field << (l.width < 10 ? " " : "") << l.width << "  "
              << label_text(l.text) << "\n";
    }
    return exit_status::ok;
}

int label(platform::FileSystem& fs, const CatalogueFacts& facts, const Command& c, const ScriptStreams& s) {
    // label_and_text has already refused anything but a valid label number, so the 0 for "none"
    // can't occur and the index number - 1 below stays in range.
    const int number = label_number(c.operand(0));
    const FieldLabel now = field_labels(facts)[static_cast<std::size_t>(number - 1)];
    const std::string who = std::string(program) + ": label " + std::to_string(number) + " (" + now.field + ")";
    // Converted before the length is checked, because the width counts characters of the
    // catalogue's code page, one byte each. An "é" typed as two bytes of UTF-8 takes one place in
    // the label. A character outside the code page gives no text at all.
    const std::optional<std::string> text = label_from_utf8(c.operand(1));
    if (!text) {
        s.err << who << ": \"" << c.operand(1) << "\" has a character the catalogue's files cannot hold; nothing written\n";
        return exit_status::failed;
    }
    switch (label_refusal(number, *text)) {
        case LabelRefusal::none: break;
        case LabelRefusal::no_such_label: return exit_status::usage;
        case LabelRefusal::too_long:
            s.err << who << " has room for " << now.width << " characters, \"" << c.operand(1) << "\" has " << text->size()
                  << "; nothing written\n";
            return exit_status::failed;
        case LabelRefusal::control_character:
            s.err << who << ": \"" << c.operand(1) << "\" has a control character; nothing written\n";
            return exit_status::failed;
        case LabelRefusal::first_character:
            // Takes as many bytes as the first character has in UTF-8, so that an accented letter
            // is shown whole and not cut after its first byte.
            s.err << who << " cannot begin with \"" << c.operand(1).substr(0, cp437::decode_utf8(c.operand(1))->length)
                  << "\" (it would read as the default); nothing written\n";
            return exit_status::failed;
    }
    store_label(fs, facts, number, *text);
    // Shows the label as stored_label gives it, not as typed. After an empty text, which asks for
    // the default, the user thus sees a label and not just empty quotes.
    s.out << who << " of " << facts.names.base_name << " is now " << label_text(stored_label(number, *text)) << "\n";
    return exit_status::ok;
}

int backup(platform::FileSystem& fs, const CatalogueFacts& facts, const Command& c, const ScriptStreams& s) {
    // Zero means that no older backups are removed. It can't be mixed up with a typed count, since
    // positive_count refuses 0.
    std::size_t keep = 0;
    if (c.has("--keep")) keep = static_cast<std::size_t>(std::stoul(c.options.at("--keep")));
    ProgressLine line(s);
    BackupOptions options;
    options.catalogue = c.catalogue;
    options.progress = [&](std::string_view, double fraction) { line.show("backing up", fraction); };
    const BackupResult r = make_backup(fs, options);
    line.clear();
    s.out << program << ": " << facts.names.base_name << " backed up in " << host_folder(r) << ": "
          << plural(static_cast<std::uint64_t>(r.files), "file", "files") << ", " << plural(r.bytes, "byte", "bytes")
          << ", each copy checked";
    // Comes only after make_backup has returned: if the copy fails it throws, and the older
    // backups are all still there.
    if (keep) {
        const PruneResult pruned = prune_backups(fs, facts, keep);
        // Folders with files of others in them count as removed too, as the backup in them is
        // gone; the loop below names each one that still stands for that reason.
        s.out << "; " << plural(pruned.removed.size() + pruned.kept_back.size(), "older backup", "older backups") << " removed, the newest "
              << keep << " kept";
        for (const std::string& f : pruned.kept_back)
            s.err << program << ": " << backup_root << "/" << f << " holds files of someone else's: only the backup's own were removed\n";
    }
    s.out << "\n";
    return exit_status::ok;
}

// Sends the printer file to lp and, with --empty, clears it afterwards. The facts go unused, as
// the printer file does not belong to one catalogue.
int print(platform::FileSystem& fs, const CatalogueFacts&, const Command& c, const ScriptStreams& s) {
    const PrintResult r = print_printer_file(fs, find_print_command());
    const std::string what = std::string(printer_file_name) + " (" + plural(r.file.pages, "page", "pages") + ", " +
                             plural(r.file.bytes, "byte", "bytes") + ")";
    switch (r.outcome) {
        case PrintOutcome::empty:
            s.out << program << ": " << printer_file_name << " is empty: nothing to print\n";
            // An empty file is no error: a script that prints at regular times gets status 0 when
            // there is nothing to send.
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
    // Reached only when lp has taken the file, since each other outcome has returned by now and
    // left the text in place. The byte count is that of the text reported as sent.
    if (empty) empty_printer_file(fs, r.file.bytes);
    s.out << program << ": " << what << " sent to the default printer" << (r.output.empty() ? "" : " (" + r.output + ")")
          << (empty ? "; the file is emptied" : "") << "\n";
    return exit_status::ok;
}

int inventory(platform::FileSystem& fs, const CatalogueFacts& facts, const Command& c, const ScriptStreams& s) {
    const std::string& file = c.operand(0);
    const bool print = c.has("--print");
    // Judged from the file name. An ending that is neither kind gives no format, which the job
    // reports below as a bad argument.
    const std::optional<InventoryFormat> format = inventory_format(file);
    std::optional<platform::Paper> paper;
    if (c.has("--paper")) {
        paper = platform::paper_named(c.options.at("--paper"));
        if (!paper) {
            s.err << program << ": --paper is a4 or letter\n";
            return exit_status::usage;
        }
    }
    // An absent format also differs from pdf, so --print with an unknown ending is refused here as
    // well. The test stands before the inventory is written, so no file is left behind that could
    // not be printed.
    if (print && format != InventoryFormat::pdf) {
        s.err << program << ": --print sends a PDF: name a .pdf file\n";
        return exit_status::usage;
    }
    ProgressLine line(s);
    InventoryOptions options;
    std::uint64_t replaced = 0;
    options.type_prefix = c.has("--type") ? typed_text(c.options.at("--type"), replaced) : std::string();
    // A paper named on the command line goes before the one of the user's locale.
    options.paper = paper ? *paper : platform::locale_paper();
    options.progress = [&](double fraction) {
        line.show("writing the inventory", fraction);
        return true;
    };
    const InventoryResult r = write_inventory(fs, file, options);
    line.clear();
    switch (r.outcome) {
        case InventoryOutcome::refused:
            s.err << program << ": " << file
                  << (r.refusal == OutputRefusal::catalogue_name ? " is the name of a catalogue file; nothing written (name a .pdf or .html file)"
                                                                 : " is a file of a catalogue or a backup (or a link to one); nothing written")
                  << "\n";
            return exit_status::failed;
        case InventoryOutcome::unknown_format:
            s.err << program << ": " << file << ": the inventory is written as a .pdf or an .html file; nothing written\n";
            return exit_status::usage;
        case InventoryOutcome::no_catalogue:
        case InventoryOutcome::stopped:
            s.err << program << ": there is no catalogue " << facts.names.base_name << " in this folder; nothing done\n";
            return exit_status::failed;
        case InventoryOutcome::done: break;
    }
    // A photo that can't be shown does not stop the inventory: it is reported on err and the
    // status stays 0.
    for (const std::string& problem : r.photo_problems) s.err << program << ": " << problem << "; shown as missing\n";
    const InventoryTotals& t = r.totals;
    s.out << program << ": inventory of " << facts.names.base_name << " written to " << file << ": "
          << plural(t.items, "item", "items") << ", " << plural(r.photos, "photo", "photos");
    // The page count is given only when there is one to give.
    if (r.pages) s.out << ", " << plural(r.pages, "page", "pages");
    s.out << ", total " << t.value_label << " " << money_text(t.value);
    if (t.has_cost) s.out << ", total " << t.cost_label << " " << money_text(t.cost);
    if (t.not_numbers) s.out << "; " << plural(t.not_numbers, "sum of money", "sums of money") << " not a number, counted as 0";
    s.out << "\n";
    // The inventory is finished at this point. A failure in the printing below gives status 3 but
    // takes nothing away from the file, which can be printed by other means.
    if (!print) return exit_status::ok;
    const std::string command = find_print_command();
    if (command.empty()) {
        s.err << program << ": the print command lp (CUPS) is not installed: " << file
              << " was not sent; print it from another program, or install cups-client\n";
        return exit_status::failed;
    }
    // lp is another program and knows nothing of the folder that fs works in, which -C may have
    // changed. It gets the full path so that it finds the same file.
    const CommandPrint printed = print_with_command(command, "Inventory of " + facts.names.base_name, fs.full_path(file));
    if (!printed.sent) {
        s.err << program << ": lp did not take " << file << (printed.output.empty() ? "" : ": " + printed.output) << "\n";
        return exit_status::failed;
    }
    s.out << program << ": " << file << " sent to the default printer"
          << (printed.output.empty() ? "" : " (" + printed.output + ")") << "\n";
    return exit_status::ok;
}

// An entry number as a script gives it: digits, 1 or more.
std::optional<storage::RecordNumber> entry_number(std::string_view text) {
    // Nine digits at most keep std::stoll from overflowing, so 999999999 is the highest number
    // taken. Leading zeros are allowed: "007" is entry 7, while "000" passes this test and is
    // refused below.
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return std::nullopt;
    const auto n = static_cast<storage::RecordNumber>(std::stoll(std::string(text)));
    if (n < 1) return std::nullopt;
    return n;
}

// Turns the result of either photo function into a message and a status. Both give the entry as
// operand 0; operand 1 is the file for --attach and the photo's number, if given, for --detach.
int photo_result(const PhotoResult& r, const CatalogueFacts& facts, const Command& c, const ScriptStreams& s) {
    // The number can be taken without a test, because entry_and_file and entry_and_number both
    // refuse an operand that entry_number can't read.
    const std::string entry = "entry " + grouped(static_cast<std::uint64_t>(*entry_number(c.operand(0))));
    // Lists the photos in the result, parted by commas, or says "none". It is called only in the
    // branches that print the list.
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
            s.err << program << ": " << c.operand(1) << " is neither a JPEG nor a PNG photo; nothing done\n";
            return exit_status::failed;
        case PhotoOutcome::no_photo:
            // Names the photo asked for when there was one, and lists those the entry does have,
            // so the user can pick a right number.
            s.err << program << ": " << entry << " has no photo"
                  << (c.operands.size() == 2 ? " " + c.operand(1) : std::string()) << " (its photos: " << names() << "); nothing done\n";
            return exit_status::failed;
        case PhotoOutcome::which_photo:
            // For an entry with several photos when no number was given. That is a matter of the
            // arguments and so gets status 2, not 3. The upper limit shown is the number of the
            // last photo in the list.
            s.err << program << ": " << entry << " has " << r.photos.size() << " photos (" << names()
                  << "): name the one to take out, 1 to " << r.photos.back().photo.number << "; nothing done\n";
            return exit_status::usage;
    }
    // On success only the flag's name tells which of the two functions ran.
    if (c.flag->name == "--attach")
        s.out << program << ": " << c.operand(1) << " is photo " << r.photo.photo.number << " of " << entry << ": "
              << r.photo.path() << " (" << plural(r.bytes, "byte", "bytes") << ")\n";
    else
        s.out << program << ": " << r.photo.path() << " taken out of " << entry << "; its photos now: " << names() << "\n";
    return exit_status::ok;
}

int attach(platform::FileSystem& fs, const CatalogueFacts& facts, const Command& c, const ScriptStreams& s) {
    return photo_result(attach_photo(fs, *entry_number(c.operand(0)), c.operand(1)), facts, c, s);
}

int detach(platform::FileSystem& fs, const CatalogueFacts& facts, const Command& c, const ScriptStreams& s) {
    // Without a second operand no number is passed on, which differs from photo 1: an entry with
    // several photos then ends in the which_photo message and no photo is taken out.
    const std::optional<int> which =
        c.operands.size() == 2 ? std::optional<int>(static_cast<int>(*entry_number(c.operand(1)))) : std::nullopt;
    return photo_result(detach_photo(fs, *entry_number(c.operand(0)), which), facts, c, s);
}

bool entry_and_file(std::span<const std::string> operands) {
    return operands.size() == 2 && entry_number(operands[0]) && !operands[1].empty();
}
bool entry_and_number(std::span<const std::string> operands) {
    // The photo's number goes through entry_number too, as it has the same form: digits, 1 or
    // more.
    return (operands.size() == 1 || operands.size() == 2) && entry_number(operands[0]) &&
           (operands.size() == 1 || entry_number(operands[1]));
}

// These arrays stand at namespace scope because the rows of the table only hold spans of them;
// they must last as long as the table does. An option without a check takes any value, as --type
// does.
constexpr Option export_options[] = {{"--all"}};
constexpr Option import_options[] = {{"--map", true, map_ok}, {"--skip-unknown"}, {"--duplicates", true, add_or_skip}};
constexpr Option inventory_options[] = {
    {"--type", true}, {"--paper", true, [](std::string_view v) { return platform::paper_named(v).has_value(); }}, {"--print"}};
constexpr Option backup_options[] = {{"--keep", true, positive_count}};
constexpr Option print_options[] = {{"--empty"}};

// Every function of the flags: its flag, what follows it, whether it needs
// a catalogue and takes its lock, and what runs it.
constexpr Flag flags[] = {
    {"--rebuild", no_operand, {}, Needs::catalogue, Access::writes, rebuild},
    {"--index", on_or_off, {}, Needs::nothing, Access::writes, switch_index},
    {"--check", no_operand, {}, Needs::catalogue, Access::reads, check},
    {"--export", one_file, export_options, Needs::catalogue, Access::reads, export_csv},
    {"--import", one_file, import_options, Needs::maker, Access::writes, import_csv},
    {"--backup", no_operand, backup_options, Needs::catalogue, Access::reads, backup},
    {"--labels", no_operand, {}, Needs::catalogue, Access::reads, labels},
    {"--label", label_and_text, {}, Needs::catalogue, Access::writes, label},
    // Emptying the printer file, which the catalogue program adds to, is
    // left to the holder of the catalogue lock.
    {"--print", no_operand, print_options, Needs::nothing, Access::none, print},
    {"--inventory", one_file, inventory_options, Needs::catalogue, Access::reads, inventory},
    // A restore makes the photos those of its backup: a photo is added or
    // taken out only by the holder of the catalogue lock.
    {"--attach", entry_and_file, {}, Needs::catalogue, Access::writes, attach},
    {"--detach", entry_and_number, {}, Needs::catalogue, Access::writes, detach},
};

// Only the full name matches, so a shortened flag such as --reb is not understood. The pointer
// leads into the constant table and stays valid; null means there is no such flag.
const Flag* find_flag(std::string_view name) {
    for (const Flag& f : flags)
        if (f.name == name) return &f;
    return nullptr;
}

}  // namespace

// Written by hand and not drawn from the table of flags: a flag, an option or an exit status that
// changes there has to be changed here as well.
std::string_view usage_text() {
    return "usage: velm-utility [--catalogue NAME] [-C FOLDER] FUNCTION\n"
           "       velm-utility -h | --help | --version\n"
           "\n"
           "The catalogue utilities of velm, for the catalogue named in VELM.BMS in the\n"
           "working folder. Without arguments: the full-screen program (Esc goes back to\n"
           "velm). With a function, that function alone, without the screen:\n"
           "\n"
           "  --rebuild          build or rebuild the three key index files (NAMEXX01.NDX ...)\n"
           "  --index on|off     switch the index feature (on only when the indexes are sound\n"
           "                     and agree with the entries)\n"
           "  --check            check the catalogue and its indexes; the report goes to CHECK.TXT\n"
           "  --export FILE.csv  write the entries to a spreadsheet file (--all: the deleted too)\n"
           "  --import FILE.csv  after a backup, update the entries the rows name by ENTRY and\n"
           "                     add the other rows as new entries; --map takes a heading of\n"
           "                     the file as a field (or skips it: \"HEADING=\"); a heading that\n"
           "                     names no field stops the import unless --skip-unknown; a new\n"
           "                     row equal to an entry is skipped unless --duplicates add\n"
           "  --backup           copy the catalogue's files into BACKUP/NAME-YYYYMMDD-HHMMSS\n"
           "                     (--keep N: then remove this program's older backups of the\n"
           "                     catalogue but the newest N)\n"
           "  --labels           list the eleven field labels and their widths\n"
           "  --label N TEXT     name field label N (1-11) TEXT (\"\": its default again)\n"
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
           "  -h, --help         this text\n"
           "  --version          the version\n"
           "\n"
           "  --catalogue NAME   work on catalogue NAME (as velm's name screen takes it:\n"
           "                     STAMPS for STAMPS.DAT), VELM.BMS left as it is\n"
           "  -C FOLDER          run in FOLDER instead of the working folder\n"
           "\n"
           "File names are found as velm finds them, letters without regard to case. The\n"
           "check, the export, the backup, --labels and the inventory run while velm has\n"
           "the catalogue open; the others then end with status 4.\n"
           "\n"
           "Exit status: 0 done (the check clean), 1 the check found problems or the import\n"
           "refused rows, 2 bad arguments, 3 not done (a file error, no catalogue, indexes\n"
           "not sound, a file that cannot be imported, no lp, a photo for a free entry), 4\n"
           "the catalogue is open in another window (or, for a function that reads, being\n"
           "changed there), 5 stopped by Ctrl+C or SIGTERM (nothing half-written).\n";
}

// The entry point for a run with arguments. The order is fixed: arguments first, then the folder,
// the catalogue's facts, the lock, a restore left unfinished, and the function last. A refusal at
// any step returns before the function has run.
int run_script(std::span<const std::string_view> args, platform::FileSystem& working, const ScriptStreams& s,
               std::string_view documents) {
    // Help and version count only as the sole argument. They are answered before a folder or a
    // catalogue is looked at, so they work anywhere; beside other arguments they are refused as
    // not understood.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        s.out << usage_text() << (documents.empty() ? "" : "\n") << documents;
        return exit_status::ok;
    }
    if (args.size() == 1 && args[0] == "--version") {
        s.out << program << " " << VELM_VERSION << "\n";
        return exit_status::ok;
    }
    const std::optional<Everywhere> everywhere = take_everywhere_options(args);
    // There is a command only if the options for every function were in order, so everywhere can
    // be used without a test once command has passed the one below.
    std::optional<Command> command = everywhere ? parse(everywhere->rest) : std::nullopt;
    if (!command) {
        s.err << program << ": arguments not understood; " << program << " --help lists them\n";
        return exit_status::usage;
    }
    if (everywhere->catalogue_given) {
        // Turns the name as typed into the stored form, "STAMPS" into "STAMPS.DAT". A name that
        // breaks the rules ends the run here and does not fall back on the catalogue in the
        // settings.
        const std::optional<std::string> name = storage::typed_catalogue_name(everywhere->catalogue);
        if (!name) {
            s.err << program << ": --catalogue " << everywhere->catalogue
                  << ": a catalogue name has at most 8 characters (10 with a drive such as B:), no \".\" and no digit 1 to 9\n";
            return exit_status::usage;
        }
        command->catalogue = *name;
    }
    command->folder = everywhere->folder;
    const Flag& flag = *command->flag;
    // Owns the file system for -C and stays null without it. It is declared outside the second try
    // block, so the lock and the read hold made in there are let go before it is destroyed.
    std::unique_ptr<platform::FileSystem> elsewhere;
    try {
        // Has a try block of its own so that the message can name the folder; nothing else has
        // been opened yet.
        if (!command->folder.empty()) elsewhere = working.in_folder(command->folder);
    } catch (const Failure& f) {
        s.err << program << ": -C " << command->folder << ": " << failure_text(f.number) << "; nothing done\n";
        return exit_status::failed;
    }
    platform::FileSystem& fs = elsewhere ? *elsewhere : working;
    try {
        // --empty belongs to --print alone and raises its access from none to writes, so that the
        // catalogue's lock is asked for before the printer file is emptied.
        const Access access = command->has("--empty") ? Access::writes : flag.access;
        // Read before the lock is taken, since the name of the lock and whether there is a main
        // file come from here.
        CatalogueFacts facts = read_catalogue_facts(fs, command->catalogue);
        std::unique_ptr<platform::Lock> lock;
        std::optional<CatalogueRead> reading;
        CutShortRestore restore = CutShortRestore::none;
        if (flag.needs == Needs::catalogue && !facts.main_file) return no_catalogue(facts, s);
        if (access == Access::reads && facts.main_file) {
            // The hold lives in this block until the handler has returned, so it covers the whole
            // of the reading. Without one the catalogue is being changed, and the run ends with
            // status 4, after which a script may try again.
            reading = hold_for_reading(fs, facts);
            if (!reading) {
                s.err << program << ": the catalogue " << facts.names.base_name
                      << " is being changed in another window; nothing done (try again)\n";
                return exit_status::in_use;
            }
            restore = reading->restore;
        } else if (access == Access::writes && (facts.main_file || flag.needs == Needs::maker)) {
            // Held until the handler is done. A flag that writes but can run without a catalogue,
            // such as --index off, gets here only if there is a main file; --import always does,
            // as it may make the catalogue.
            lock = fs.try_lock(facts.names.lock);
            if (!lock) {
                s.err << program << ": the catalogue " << facts.names.base_name
                      << " is open in another window; nothing done\n";
                return exit_status::in_use;
            }
            // Must follow the lock, which the finishing of a restore requires, and come before the
            // function, which would otherwise work on a set of files half old and half new.
            restore = finish_cut_short_restore(fs, facts);
        }
        if (restore == CutShortRestore::finished) {
            s.err << program << ": a restore of " << facts.names.base_name << " that was cut short is finished now\n";
            // The facts from before describe files that the restore has since replaced. An
            // abandoned restore needs no second reading, as it left the catalogue's files as they
            // were.
            facts = read_catalogue_facts(fs, command->catalogue);  // the restored files' parameters and settings
        }
        return flag.run(fs, facts, *command, s);
    } catch (const OutputRefused& r) {
        // Both handlers fall through to the failed status at the end. By the time they print, the
        // lock or read hold is already released, as it belonged to the block that was left.
        s.err << program << ": " << refusal_text(r.why, r.path) << "\n";
    } catch (const Failure& f) {
        s.err << program << ": " << failure_text(f.number) << "; not done\n";
    }
    return exit_status::failed;
}

}  // namespace velm::utility
