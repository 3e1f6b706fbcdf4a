/*
 * Rebuilds the three key indexes of the catalogue and reports the work on a single page. The
 * screen takes the catalogue lock, paints the fixed parts, and passes the rebuild job a callback
 * that redraws the status and polls for Esc. The result then goes either to the error screen or to
 * outcome lines on the same page. Rows 7 to 9 belong to indexes 1 to 3, and their column 40 is
 * written first by the progress and then by the outcome, so each text there has to cover the one
 * before it.
 */
#include "utility/screens/function_screens.hpp"

#include "console/keys.hpp"
#include "errors/failure.hpp"
#include "utility/jobs/rebuild.hpp"
#include "utility/jobs/report_text.hpp"
#include "utility/screens/screen_parts.hpp"

namespace velm::utility {
namespace {


// Each text is padded to 20 characters, as is the DONE of show_progress, so that a new phase fully
// covers the last one without clearing the row.
std::string_view phase_text(RebuildProgress::Phase phase) {
    switch (phase) {
        case RebuildProgress::Phase::reading: return "READING THE ENTRIES ";
        case RebuildProgress::Phase::sorting: return "SORTING THE KEYS    ";
        case RebuildProgress::Phase::writing: return "WRITING THE FILE    ";
        case RebuildProgress::Phase::replacing: return "REPLACING THE FILES ";
    }
    return {};
}

// The progress of the rebuild on the screen; Esc asks it to stop.
bool show_progress(Utility& u, const RebuildProgress& p) {
    console::Console& c = u.console;
    // With index 2 being sorted, row 7 reads DONE, row 8 reads SORTING THE KEYS and row 9 is left
    // untouched. In the replacing phase all three rows read DONE, whatever p.index holds.
    for (int k = 1; k <= 3; ++k) {
        const int row = 6 + k;
        if (k == p.index && p.phase != RebuildProgress::Phase::replacing) c.write_at(row, 40, phase_text(p.phase));
        else if (k < p.index || p.phase == RebuildProgress::Phase::replacing) c.write_at(row, 40, "DONE                ");
    }
    paint_bar(u, p.fraction);
    // Only the reading phase rewrites this line, so the last count stays in view during the later
    // phases.
    if (p.phase == RebuildProgress::Phase::reading)
        c.write_at(bar_row + 2, bar_column, "ENTRIES READ: " + grouped(static_cast<std::uint64_t>(p.done)) + " OF " +
                                                grouped(static_cast<std::uint64_t>(p.records)) + "      ");
    const std::string k = c.poll_key();
    return !console::is_key(k, console::key::escape);
}

void paint_rebuild(Utility& u) {
    paint_title(u, "BUILD THE KEY INDEXES");
    u.console.write_at(4, 4, "CATALOG: " + u.facts.names.base_name);
    for (int k = 1; k <= 3; ++k) {
        const KeyIndex& index = key_indexes[static_cast<std::size_t>(k - 1)];
        u.console.write_at(6 + k, 4, std::to_string(k) + " " + std::string(index.label));
        u.console.write_at(6 + k, 21, u.facts.index_file(k));
    }
    paint_key_line(u, {{1, " ESC - STOP "}});
}

// After a rebuild that ended, what became of it.
void show_outcome(Utility& u, const RebuildResult& r) {
    console::Console& c = u.console;
    switch (r.outcome) {
        case RebuildOutcome::done:
            // The trailing blanks cover the rest of the status text that show_progress left at
            // column 40.
            for (int k = 1; k <= 3; ++k)
                c.write_at(6 + k, 40, keys_text(r.keys[static_cast<std::size_t>(k - 1)]) + std::string(12, ' '));
            c.write_at(18, 4, "THE INDEXES ARE BUILT FROM " + counted(static_cast<std::uint64_t>(r.records), "RECORD") + ".");
            if (r.count_corrected)
                c.write_at(19, 4, "THE ENTRY COUNT WAS NOT SOUND: IT IS NOW " + grouped(static_cast<std::uint64_t>(r.entry_count)) + ".");
            break;
        case RebuildOutcome::stopped:
            c.write_at(18, 4, "THE REBUILD WAS STOPPED. THE INDEX FILES ARE AS THEY WERE.");
            break;
        case RebuildOutcome::no_catalogue:
            c.write_at(18, 4, "THERE IS NO CATALOG FILE TO BUILD THE INDEXES FROM.");
            break;
        case RebuildOutcome::no_index_names:
            c.write_at(18, 4, "THE CATALOG NAME GIVES NO INDEX FILE NAMES (A DIGIT, OR TOO LONG).");
            break;
        // Nothing to write: rebuild_screen sends a failed result to the error screen and returns
        // before it would call this function.
        case RebuildOutcome::failed: break;
    }
}

// The files are replaced one by one, so a failure can fall between them. With replaced at 2 the
// text says that only 2 of the 3 were replaced and asks for another build; at 0 the old set is
// still whole.
std::string failure_consequence(const RebuildResult& r) {
    if (r.replaced == 0) return "THE INDEXES WERE NOT REBUILT. THE INDEX FILES ARE AS THEY WERE.";
    return "ONLY " + std::to_string(r.replaced) + " OF THE 3 INDEX FILES WERE REPLACED. BUILD THE INDEXES AGAIN.";
}

}  // namespace

// The lock comes first because the rebuild writes index files. Afterwards the result is split: a
// failure gets its own error page, everything else is worded by show_outcome on the page already
// painted.
Place rebuild_screen(Utility& u) {
    if (!hold_catalogue(u)) return Place::main_screen;
    paint_rebuild(u);
    RebuildOptions options;
    options.progress = [&](const RebuildProgress& p) { return show_progress(u, p); };
    const RebuildResult r = rebuild_indexes(u.fs, options);
    // Done for every outcome, as even a failed rebuild may have replaced some of the files that
    // the remembered inspections describe.
    u.index_inspections.forget();
    // Copied and cleared ahead of the failure exit, so that a request to switch the feature on
    // does not carry over to a later rebuild.
    const bool switch_on = u.switch_on_after_rebuild;
    u.switch_on_after_rebuild = false;
    if (r.outcome == RebuildOutcome::failed) {
        show_file_error(u, r.error, failure_consequence(r));
        return Place::main_screen;
    }
    paint_key_line(u, {{1, std::string(12, ' ')}});
    show_outcome(u, r);
    if (r.ok() && !u.facts.settings.index_on) {
        // A request made beforehand short-circuits the question: the feature is then turned on
        // without asking.
        if (switch_on || ask_yes_no(u, 21, 4, "THE INDEX FEATURE IS OFF. TURN IT ON NOW? (Y/N) ")) {
            store_index_flag(u.fs, true);
            u.console.write_at(22, 4, "THE INDEX FEATURE IS ON.");
        }
    }
    wait_for_any_key(u, 23, 4);
    return Place::main_screen;
}

}  // namespace velm::utility
