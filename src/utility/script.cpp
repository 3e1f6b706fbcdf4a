/*
 * Runs one catalogue utility from the command line without a screen: results go to one stream,
 * errors and progress to the other, and the caller gets an exit status. run_script turns the
 * arguments into a Function, reads the catalogue facts, takes the catalogue's lock and hands over
 * to rebuild, switch_index or check. The lock is held until that job has returned. A Failure
 * thrown on the way ends as one line of text and exit_status::failed.
 */
#include "utility/script.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "errors/failure.hpp"
#include "utility/catalogue_check.hpp"
#include "utility/index_feature.hpp"
#include "utility/rebuild.hpp"
#include "utility/report_text.hpp"

namespace velm::utility {
namespace {

constexpr std::string_view program = "velm-utility";

// On and off are separate values because run_script lets index_off go ahead without a catalogue.
enum class Function { rebuild, index_on, index_off, check };

// The number of arguments must match exactly: "--index" alone, or "--rebuild" with a second word,
// gives nullopt, which run_script answers with the usage status.
std::optional<Function> parse(std::span<const std::string_view> args) {
    if (args.size() == 1 && args[0] == "--rebuild") return Function::rebuild;
    if (args.size() == 1 && args[0] == "--check") return Function::check;
    if (args.size() == 2 && args[0] == "--index") {
        if (args[1] == "on") return Function::index_on;
        if (args[1] == "off") return Function::index_off;
    }
    return std::nullopt;
}

std::string failure_text(int number) {
    return "error " + std::to_string(number) + " (" + std::string(error_words(number)) + ")";
}

// One line of progress on a terminal, written again in place.
class ProgressLine {
public:
    // Keeps a reference, so the streams must outlive this object.
    explicit ProgressLine(const ScriptStreams& s) : s_(s) {}
    // When a job throws, unwinding clears the line before run_script's handler prints the error,
    // so the two do not run together.
    ~ProgressLine() { clear(); }
    void show(const std::string& text, double fraction) {
        if (!s_.progress) return;
        // Rounded down, so 0.999 shows as 99% and 100% appears only when the fraction reaches 1.
        // Fractions outside 0 to 1 are brought to the nearer end.
        const int percent = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100));
        // A job may report far more often than the percentage moves; the terminal is written to
        // only when the text or the whole percent differs from the last call.
        if (percent == last_ && text == last_text_) return;
        last_ = percent;
        last_text_ = text;
        std::string line = std::string(program) + ": " + text + " " + std::to_string(percent) + "%";
        // Blanks wipe what is left of a longer line before it, and a longer text is cut. At 79
        // characters the cursor stays on the same row of an 80-column terminal, so the carriage
        // return finds the line again.
        line.resize(79, ' ');
        s_.err << '\r' << line << std::flush;
        shown_ = true;
    }
    void clear() {
        // With progress off nothing was shown, so no blanks or carriage returns reach the error
        // stream.
        if (!shown_) return;
        s_.err << '\r' << std::string(79, ' ') << '\r' << std::flush;
        shown_ = false;
    }

private:
    const ScriptStreams& s_;
    // No percentage is negative, so the first call of show gets past the comparison with the last
    // one.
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

// Rebuilds the indexes, then turns the outcome into one message and an exit status. Every outcome
// but done returns from inside the switch, so the summary below it is printed for a finished
// rebuild alone.
int rebuild(platform::FileSystem& fs, const CatalogueFacts& facts, const ScriptStreams& s) {
    ProgressLine line(s);
    RebuildOptions options;
    options.progress = [&](const RebuildProgress& p) {
        // Indexes are numbered from 1 but stored from 0: index 3 is key_indexes[2].
        const KeyIndex& k = key_indexes[static_cast<std::size_t>(p.index - 1)];
        line.show("rebuilding: index " + std::to_string(p.index) + " (" + std::string(k.label) + "), " +
                      std::string(phase_words(p.phase)),
                  p.fraction);
        // True lets the rebuild go on; there is no key to stop it with here.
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
            // Zero stands for no particular index, so a file is named only when the failure
            // belongs to one.
            if (r.failed_index) s.err << " writing " << temporary_index_name(facts.index_file(r.failed_index));
            // Tells the user whether the old index files are all still in place. With 1 replaced
            // the folder holds a mixture of new and old ones, hence the advice to run it again.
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

// Switching off needs no look at the indexes. Switching on stops at the first one that is not
// sound and returns before the flag is stored, so a refusal leaves the settings alone.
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
    // Written before the summary, which names this file: a Failure here reaches run_script with no
    // result printed yet.
    write_check_file(fs, r);
    s.out << program << ": check of " << facts.names.base_name << ": ";
    if (r.clean()) s.out << "clean";
    else s.out << grouped(r.problems) << (r.problems == 1 ? " problem" : " problems");
    // Notes are counted apart from problems: 1 problem and 2 notes give "1 problem, 2 notes".
    if (r.notes) s.out << ", " << grouped(r.notes) << (r.notes == 1 ? " note" : " notes");
    s.out << " (report in " << check_file_name << ")";
    if (!r.clean()) s.out << "; " << program << " --rebuild mends the problems";
    s.out << "\n";
    return r.clean() ? exit_status::ok : exit_status::findings;
}

}  // namespace

// The exit numbers are spelled out in this text, so a change to exit_status has to be made here as
// well.
std::string_view usage_text() {
    return "usage: velm-utility [--rebuild | --index on|off | --check | --help]\n"
           "\n"
           "The catalogue utilities of velm, for the catalogue named in VELM.BMS in the\n"
           "working folder. Without arguments: the full-screen program (Esc goes back to\n"
           "velm). With one of these, that function alone, without the screen:\n"
           "\n"
           "  --rebuild       build or rebuild the three key index files (NAMEXX01.NDX ...)\n"
           "  --index on|off  switch the index feature (on only when the indexes are sound)\n"
           "  --check         check the catalogue and its indexes; the report goes to CHECK.TXT\n"
           "  --help          this text\n"
           "\n"
           "Exit status: 0 done (the check clean), 1 the check found problems, 2 bad\n"
           "arguments, 3 not done (a file error, no catalogue, indexes not sound),\n"
           "4 the catalogue is open in another window.\n";
}

int run_script(std::span<const std::string_view> args, platform::FileSystem& fs, const ScriptStreams& s) {
    // Answered before any file is touched, so help works without a catalogue and while another
    // window holds it.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        s.out << usage_text();
        return exit_status::ok;
    }
    const std::optional<Function> function = parse(args);
    if (!function) {
        s.err << program << ": arguments not understood; " << program << " --help lists them\n";
        return exit_status::usage;
    }
    try {
        const CatalogueFacts facts = read_catalogue_facts(fs);
        // Declared outside the branch below so that it lives to the end of the try block; inside
        // the branch, the lock would be dropped before the job began.
        std::unique_ptr<platform::Lock> lock;
        if (facts.main_file) {
            lock = fs.try_lock(facts.names.lock);
            if (!lock) {
                s.err << program << ": the catalogue " << facts.names.base_name
                      << " is open in another window; nothing done\n";
                return exit_status::in_use;
            }
        } else if (*function != Function::index_off) {
            // Only index_off goes on without a main file, and it does so without a lock. The name
            // is cut after its last character that is not a blank; for a name of blanks alone,
            // npos + 1 wraps to 0 and nothing is printed.
            s.err << program << ": there is no catalogue "
                  << facts.names.catalogue_name.substr(0, facts.names.catalogue_name.find_last_not_of(' ') + 1)
                  << " in this folder; nothing done\n";
            return exit_status::failed;
        }
        switch (*function) {
            case Function::rebuild: return rebuild(fs, facts, s);
            case Function::index_on: return switch_index(fs, facts, true, s);
            case Function::index_off: return switch_index(fs, facts, false, s);
            case Function::check: return check(fs, facts, s);
        }
    } catch (const Failure& f) {
        s.err << program << ": " << failure_text(f.number) << "; not done\n";
    }
    // Reached after a Failure has been reported; the cases of the switch return on their own.
    return exit_status::failed;
}

}  // namespace velm::utility
