#pragma once
// Program-wide state: one App that every screen function receives by
// reference. Each part has one owner that writes it (named at the part);
// the others read it.
#include <array>
#include <cstdint>
#include <string>

#include "app/cell_grid.hpp"
#include "console/console.hpp"
#include "index/key_indexes.hpp"
#include "platform/file_system.hpp"
#include "platform/printer.hpp"
#include "platform/program_runner.hpp"
#include "storage/catalogue_files.hpp"
#include "storage/settings_file.hpp"

namespace velm::app {

// The use the entry form is in. A 16-bit number: the error handler counts
// catalogue-name corrections in it until the main menu sets it to 0 again.
enum class FormMode : std::int16_t {
    new_entry = 0,
    edit_entry = 1,
    search_setup = 4,
    search_criteria = 5,
    search_result = 6,
    alpha_listing = 7,
    deleted_search = 8,
    alpha_gather = 9,
};

// 6 and above: a search or listing result is shown.
inline bool is_result_mode(FormMode m) { return static_cast<std::int16_t>(m) >= 6; }

// Owned by the entry form.
struct FormState {
    FormMode form_mode = FormMode::new_entry;
    int form_page = 1;
    int cursor_row = 4;
    int cursor_col = 7;
    std::array<bool, 4> page_painted{};  // [1]..[3]
    std::string form_title;
    CellGrid form_cells;
    // The entry last loaded: field texts by buffer row (1..29), filtered; the
    // three old index keys, unfiltered.
    std::array<std::string, CellGrid::rows> loaded_texts;
    std::array<std::string, 3> loaded_keys;
    double running_total = 0;
    storage::RecordNumber copy_source = 0;  // 0: the newest entry

    void clear_painted() { page_painted = {}; }
};

// Owned by the start-up chain (entry numbers move with the entry form).
struct CatalogueState {
    storage::CatalogueNames names;    // catalogue_name as in use, companions, base_name
    int level = 0;
    std::string level_name = "COLLECTOR";
    storage::RecordNumber entry_count = 0;
    storage::RecordNumber current_entry = 1;
    storage::RecordNumber last_entry = 1;
    storage::FieldLabels field_labels = storage::default_labels();
};

// Where search results and listed entries go (0 until the print/search
// screen has been opened once).
enum class OutputMode : std::int16_t {
    none = 0,
    monitor = 1,
    continuous = 2,
    single = 3,
    disk = 4,
    line_cp = 5,
    line_dsk = 6,
};

// Owned by the searches and the reports.
struct SearchState {
    storage::RecordNumber scan_entry = 1;
    OutputMode output_mode = OutputMode::none;
    std::int16_t page_line_count = 5;  // lines on the printer's current page
};

struct App {
    App(console::Console& c, platform::FileSystem& f, platform::Printer& p, platform::ProgramRunner& r)
        : console(c), fs(f), printer(p), runner(r), files(f), index_store(f) {}

    console::Console& console;
    platform::FileSystem& fs;
    platform::Printer& printer;
    platform::ProgramRunner& runner;
    storage::CatalogueFiles files;
    index::IndexStore index_store;
    index::IndexHandles index_handles{};  // 0 while an index is not open

    // Settings (owned by the catalogue reload; the print/search screen
    // restores index_on from index_on_saved).
    storage::Colours colours;
    bool index_on = false;
    bool index_on_saved = false;
    std::string catalogue_name = "VELM.DAT";  // as held: the settings field or the default

    // Start-up chain.
    bool first_start = true;
    bool single_page_mode = false;
    bool exiting = false;  // from here on any failure ends the program

    CatalogueState catalogue;
    FormState form;
    SearchState search;

    // Colour terms used by every screen.
    void normal_colours() { console.set_colours(colours.foreground, colours.background); }
    void reverse_colours() { console.set_colours(colours.background, colours.foreground); }
    void highlight_colours() { console.set_colours(colours.highlight); }

    int level() const { return catalogue.level; }
};

}  // namespace velm::app
