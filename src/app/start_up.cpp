#include "app/start_up.hpp"

#include <cmath>

#include "app/key_indexes.hpp"
#include "storage/catalogue_names.hpp"
#include "storage/settings_file.hpp"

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

// The entry count as a whole number an entry number can follow: a damaged
// parameter file may hold anything in its double.
storage::RecordNumber entry_count_from(double stored) {
    if (!std::isfinite(stored) || stored < 1) return 0;
    const double highest = static_cast<double>(storage::max_record_number - 1);
    return static_cast<storage::RecordNumber>(std::floor(stored > highest ? highest : stored));
}

}  // namespace

Place catalogue_reload(App& app) {
    app.console.discard_key();

    const storage::Settings settings = storage::read_settings(app.files);
    app.colours = settings.colours;
    app.index_on = settings.index_on;
    app.index_on_saved = settings.index_on_saved;
    app.normal_colours();

    app.catalogue.names = storage::derive_companion_names(settings.catalogue_name);
    app.catalogue_name = app.catalogue.names.catalogue_name;

    if (auto elsewhere = open_indexes(app)) return *elsewhere;

    const storage::Parameters p = storage::open_catalogue(app.files, app.catalogue.names);
    CatalogueState& cat = app.catalogue;
    cat.level = p.level;
    cat.level_name = std::string(storage::level_name(p.level));
    cat.entry_count = entry_count_from(p.entry_count);
    cat.current_entry = cat.entry_count + 1;
    cat.last_entry = p.last_entry;
    cat.field_labels = p.labels;
    return Place::main_menu;
}

}  // namespace velm::app
