#include "app/start_up.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "app/key_indexes.hpp"
#include "index/key_indexes.hpp"
#include "screens/catalogue_in_use.hpp"
#include "storage/catalogue_names.hpp"
#include "storage/restore_journal.hpp"
#include "storage/settings_file.hpp"
#include "storage/uncounted_entries.hpp"

namespace velm::app {

Place program_start(App& app) {
    app.console.clear_page();
    app.console.write_text(title_line, true);
    app.first_start = true;
    return Place::full_restart;
}

Place full_restart(App& app) {
    app.single_page_mode = false;
    app.console.discard_key();
    return Place::page_preparation;
}

Place page_preparation(App& app) {
    if (!app.single_page_mode) {
        for (int page = 1; page <= 3; ++page) {
            app.console.select_pages(page, 1);
            app.console.clear_page();
        }
        app.console.select_pages(1, 1);
    }
    return Place::after_pages;
}

Place after_pages(App& app) {
    if (!app.first_start) app.console.write_text(" - LOADING NEW SETTINGS - ");
    app.console.install_function_keys();
    return Place::catalogue_reload;
}

namespace {

// The entry count as a whole number of entries: a damaged parameter file
// may hold anything in its double. At most the format's cap, which a full
// catalogue holds (its next new entry then has no number: error 63).
storage::RecordNumber entry_count_from(double stored) {
    if (!std::isfinite(stored) || stored < 1) return 0;
    const auto highest = static_cast<double>(storage::max_record_number);
    return static_cast<storage::RecordNumber>(std::floor(stored > highest ? highest : stored));
}

// The names of the catalogue in use, for every screen from here on (those of
// a failure to open it too).
void use_names(App& app, const storage::CatalogueNames& names) {
    app.catalogue.names = names;
    app.catalogue_name = names.catalogue_name;
}

// The catalogue this window opens, under its lock, before any of its files
// is opened. The settings file serves every window on the folder, so a
// window keeps the catalogue it holds unless it chose another itself. A
// catalogue open in another window is not opened: the notice, then at the
// start the end of the run with nothing written (or, with F1, the catalogue
// name screen), after a switch the catalogue held before, with the settings
// naming it again.
std::optional<Place> take_catalogue(App& app, std::string_view settings_name) {
    const bool chosen = std::exchange(app.catalogue_chosen, false);
    storage::CatalogueFiles& files = app.files;
    const std::optional<storage::CatalogueNames> held = files.locked_names();
    const storage::CatalogueNames wanted = held && !chosen ? *held : storage::derive_companion_names(settings_name);
    use_names(app, wanted);
    if (files.lock_catalogue(wanted)) return std::nullopt;
    if (!held) {
        // The settings name the same catalogue for every window of the
        // folder, so a second window reaches another catalogue only by
        // choosing it here.
        if (screens::show_catalogue_in_use(app.console, app.colours, wanted.base_name,
                                           screens::InUseOffer::other_catalogue))
            return Place::name_selection;
        app.in_use_elsewhere = wanted.base_name;
        return Place::end_program;
    }
    screens::show_catalogue_in_use(app.console, app.colours, wanted.base_name);
    storage::store_catalogue_name(files, held->catalogue_name);
    use_names(app, *held);
    return std::nullopt;
}

// A restore of a backup that a kill cut short is finished (or its copies
// cleared away) under the lock, before any file of the set is opened, so
// that the catalogue never opens half restored. True when it finished one.
bool finish_cut_short_restore(App& app) {
    const storage::CatalogueNames& names = app.catalogue.names;
    const auto saving = app.files.hold_saves();
    const storage::RestoreFinish r = storage::finish_cut_short_restore(
        app.files.file_system(), names, index::index_file_names(names.catalogue_name));
    return r.state == storage::CutShortRestore::finished;
}

void use_settings(App& app, const storage::Settings& settings) {
    app.colours = settings.colours;
    app.index_on = settings.index_on;
    app.index_on_saved = settings.index_on_saved;
    app.normal_colours();
}

// The entry count to go by: a count beyond the main file's last record
// (only a damaged parameter file holds one) counts no entry that is not
// there, since an entry past the end of the file is never in use.
storage::RecordNumber entry_count_within(App& app, double stored) {
    return std::min(entry_count_from(stored), app.files.main_file().record_count());
}

// The save of an entry taken in past the count was cut off before its keys:
// they go into the kept indexes now (any that did get there first leave, so
// that none is held twice).
std::optional<Place> index_taken_in_entries(App& app, storage::RecordNumber first, storage::RecordNumber last) {
    if (!app.index_upkeep) return std::nullopt;
    storage::RecordFile& main = app.files.main_file();
    for (storage::RecordNumber n = first; n <= last; ++n) {
        main.read(n);
        const int status = main.record().integer(storage::EntryRecord::status);
        if (status != storage::entry_status::in_use && status != storage::entry_status::deleted) continue;
        const EntryKeys keys = storage::key_texts(main.record());
        if (!index::holds_keys(keys)) continue;
        remove_entry_keys(app, keys, n);
        if (auto restart = add_entry_keys(app, keys, n)) return restart;
    }
    return std::nullopt;
}

}  // namespace

Place catalogue_reload(App& app) {
    app.console.discard_key();

    const storage::Settings settings = storage::read_settings(app.files);
    use_settings(app, settings);

    const std::optional<storage::CatalogueNames> held = app.files.locked_names();
    if (auto elsewhere = take_catalogue(app, settings.catalogue_name)) return *elsewhere;
    // While this window holds the catalogue's lock no restore of it can
    // start, so a restore cut short is looked for only when the lock or the
    // catalogue is new to it. The restored settings file holds the colours
    // and the index switch the backup had; the catalogue stays the one whose
    // lock is held.
    const bool held_already = held && app.files.holds_lock_of(*held) &&
                              held->catalogue_name == app.catalogue.names.catalogue_name;
    if (!held_already && finish_cut_short_restore(app)) use_settings(app, storage::read_settings(app.files));
    if (auto elsewhere = open_indexes(app)) return *elsewhere;

    const storage::Parameters p = storage::open_catalogue(app.files, app.catalogue.names);
    CatalogueState& cat = app.catalogue;
    cat.level = p.level;
    cat.level_name = std::string(storage::level_name(p.level));
    cat.entry_count = entry_count_within(app, p.entry_count);
    cat.last_entry = p.last_entry;
    // A save cut off before its count leaves its entry above the count: it
    // is counted and chained now, with its keys, before the form numbers a
    // new entry. Only then can there be something to take in (and readers
    // beside this window wait).
    auto saving = app.files.main_file().record_count() > cat.entry_count ? app.files.hold_saves() : nullptr;
    storage::CatalogueChange change(app.files);
    if (const auto counted = storage::take_in_entries_past_count(app.files, cat.entry_count, cat.last_entry)) {
        const storage::RecordNumber counted_before = cat.entry_count;
        cat.entry_count = counted->entry_count;
        cat.last_entry = counted->last_entry;
        if (auto restart = index_taken_in_entries(app, counted_before + 1, cat.entry_count)) return *restart;
    }
    change.commit();
    saving.reset();
    cat.current_entry = cat.entry_count + 1;
    cat.field_labels = p.labels;
    return Place::main_menu;
}

}  // namespace velm::app
