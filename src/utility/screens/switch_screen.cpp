/*
 * Turns the index feature off at once, or on only when a check finds that the indexes agree with
 * the entries. The way on has three ends: the flag is stored, the check is stopped and the feature
 * stays off, or the differing indexes are listed and the user may go on to Place::rebuild. What is
 * left in u.message is for the main screen, and switch_on_after_rebuild carries the request over
 * to the rebuild.
 */
#include <algorithm>

#include "utility/jobs/catalogue_check.hpp"
#include "utility/screens/function_screens.hpp"
#include "utility/screens/screen_parts.hpp"

namespace velm::utility {
namespace {

std::string verdict_text(const IndexVerdict& v) {
    switch (v.state) {
        case IndexVerdict::State::missing: return "IS MISSING.";
        case IndexVerdict::State::damaged: return "IS DAMAGED.";
        case IndexVerdict::State::key_length: return "HOLDS KEYS OF ANOTHER LENGTH.";
        case IndexVerdict::State::keys_differ: return "HOLDS KEYS NOT AS THE ENTRIES: " + differing_keys_text(v) + ".";
        // The screen passes over agreeing indexes before it asks for a text, so State::agrees does
        // not get here from it.
        default: return {};
    }
}

}  // namespace

Place switch_index_screen(Utility& u) {
    if (!hold_catalogue(u)) return Place::main_screen;
    if (u.facts.settings.index_on) {
        store_index_flag(u.fs, false);
        u.message = "THE INDEX FEATURE IS NOW OFF.";
        return Place::main_screen;
    }
    // Sound trees are not enough: their keys must be the entries'.
    paint_title(u, "TURN THE INDEX FEATURE ON");
    u.console.write_at(4, 4, "THE INDEXES ARE CHECKED AGAINST THE ENTRIES FIRST...");
    paint_key_line(u, {{1, " ESC - STOP "}});
    CatalogueCheckOptions options;
    options.progress = stoppable_bar(u);
    const CheckResult r = check_catalogue(u.fs, options);
    // Looked at before the verdicts, since a check cut short is no ground for switching on.
    if (r.stopped) {
        u.message = "THE CHECK WAS STOPPED: THE INDEX FEATURE STAYS OFF.";
        return Place::main_screen;
    }
    const bool agree = std::all_of(r.indexes.begin(), r.indexes.end(),
                                   [](const IndexVerdict& v) { return v.state == IndexVerdict::State::agrees; });
    if (agree) {
        store_index_flag(u.fs, true);
        u.message = "THE INDEX FEATURE IS NOW ON.";
        return Place::main_screen;
    }
    paint_title(u, "TURN THE INDEX FEATURE ON");
    u.console.write_at(4, 4, "THE INDEX FEATURE CAN BE TURNED ON ONCE THE INDEXES AGREE WITH THE ENTRIES:");
    int row = 6;
    for (std::size_t k = 0; k < r.indexes.size(); ++k) {
        const IndexVerdict& v = r.indexes[k];
        if (v.state == IndexVerdict::State::agrees) continue;
        const std::string text = "INDEX " + std::to_string(k + 1) + " (" + (v.file.empty() ? "NO FILE NAME" : v.file) + ") " +
                                 verdict_text(v);
        row += write_wrapped(u, row, 6, text, 74);
    }
    if (!ask_yes_no(u, row + 1, 4, "BUILD THE INDEXES NOW AND THEN TURN THE FEATURE ON? (Y/N) ")) return Place::main_screen;
    // Set only after a Yes; the flag in the settings is still off at this point.
    u.switch_on_after_rebuild = true;
    return Place::rebuild;
}

}  // namespace velm::utility
