#pragma once
// Program-wide state: one App that every screen function receives by
// reference. Each part has one owner that writes it (named at the part);
// the others read it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// A load of an entry whose showing on the form waits (see
// form::show_deferred_load).
struct DeferredLoad {
    bool pending = false;
    storage::RecordNumber entry = 0;
    int status = 0;
    bool numbered = false;              // load_entry: the entry number at row 1 too
    std::optional<int> earlier_status;  // an earlier load's status mark that the last one leaves standing
    // The loaded main record as it was read: the search may read the next
    // candidate into the file's buffer before the load is shown.
    storage::RecordBuffer main_record{storage::EntryRecord::layout};
};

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
    // Set while a listing loads entry after entry and shows only what can be seen.
    bool defer_load_display = false;
    DeferredLoad deferred_load;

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

inline bool is_printer_mode(OutputMode m) {
    return m == OutputMode::continuous || m == OutputMode::single || m == OutputMode::line_cp;
}
inline bool is_disk_mode(OutputMode m) { return m == OutputMode::disk || m == OutputMode::line_dsk; }

// One criterion of a search by example: the text of a form field as typed.
// It is in force when it is not empty and does not begin with a blank.
struct Criterion {
    std::string text;  // the field's cells concatenated
    bool in_force = false;
};

// Criterion k (1..21) belongs to form field k in the order of the field
// table: TYPE, DESCRIPTION, SOURCE/MFGR, YEAR/PERIOD, label 1, VALUE, the
// nine fields of page 2, the six of page 3.
inline constexpr int criterion_count = 21;
inline constexpr int key_criterion_count = 3;  // TYPE, DESCRIPTION, SOURCE/MFGR
inline constexpr int value_criterion = 6;

struct CriteriaSet {
    std::array<Criterion, criterion_count> criteria;
    int gathered = 0;        // criteria taken from the form (by level and mode)
    float value_floor = 0;   // VALUE: a match's value is at least this

    const Criterion& operator[](int k) const { return criteria[static_cast<std::size_t>(k - 1)]; }
    Criterion& operator[](int k) { return criteria[static_cast<std::size_t>(k - 1)]; }
    // One of TYPE, DESCRIPTION, SOURCE/MFGR is in force.
    bool key_in_force() const {
        for (int k = 1; k <= key_criterion_count; ++k)
            if ((*this)[k].in_force) return true;
        return false;
    }
};

// Owned by the searches, the listings and the reports. One search or listing
// runs at a time; its position lives here while a match is shown on the form,
// so that the form's key loop can hand back and the search go on from it.
// Entries of the walked or listed index taken from the store ahead of the
// walk, a batch at a time, so that their records can be read in file order
// (owned by search/read_ahead.hpp): the keys back to back and where each
// ends, the record numbers, how many the walk has had, and the store's code
// that ended the taking (0: it may go on) and whether the walk has had it.
struct EntriesAhead {
    index::Handle index = 0;  // 0: nothing taken ahead
    std::string keys;
    std::vector<std::uint32_t> key_ends;
    std::vector<std::int64_t> records;
    std::size_t given = 0;
    int end_code = 0;
    bool end_given = false;
    std::vector<storage::RecordNumber> numbers;  // the records to read, reused
    std::string key;                             // the store's last key, reused
};

struct SearchState {
    storage::RecordNumber scan_entry = 1;  // the entry being examined
    OutputMode output_mode = OutputMode::none;
    std::int16_t page_line_count = 5;  // lines on the printer's current page

    CriteriaSet criteria_set;
    storage::RecordNumber scan_end = 0;  // entry_count when the scan started
    bool criterion_tested = false;
    // F2 walks the index backwards; a candidate that fails the criteria then
    // sends the walk on in the same direction.
    bool backwards = false;

    // The indexed search: the index walked (1..3), its handle, the key looked
    // for and the text a save goes back to.
    int chosen_index = 0;
    std::string index_criterion;
    index::Handle search_index = 0;
    std::string resume_text;
    // The store's cursor of the walked or listed index: what it returned last.
    std::string cursor_key;
    std::int64_t cursor_record = 0;
    std::string walked_key;  // a step of the walk: the key it gets
    index::Handle last_index = 0;  // the index a search or listing used last

    // The alphabetical listing: its index (1..3) and, while an entry is shown
    // on the form, the entry after it (kept so that a save, which moves the
    // shown entry's keys, does not lose the listing's place).
    int listing_index = 0;
    bool next_known = false;
    bool next_exists = false;
    std::string next_key;
    std::int64_t next_record = 0;
    bool listing_at_end = false;

    // A match written to the report file whose showing on the screen waits
    // (0: none; see search::show_owed_delivery): whether its writing was
    // done, and whether the search went on after it.
    storage::RecordNumber delivery_owed = 0;
    bool delivery_written = false;
    bool searching_owed = false;

    // The walks and listings that show no entry on the form take their
    // index entries ahead, with records of at most this many bytes a batch
    // (0: entry by entry).
    std::size_t read_ahead_bytes = 16u << 20;
    EntriesAhead ahead;

    std::string report_file_name;  // as accepted, ".DOC" included
    std::vector<std::string> layout_lines;  // the entry being printed or written, reused from entry to entry
};

struct App {
    App(console::Console& c, platform::FileSystem& f, platform::Printer& p, platform::ProgramRunner& r)
        : console(c), fs(f), printer(p), runner(r), files(f), index_store(files.journaled()) {}

    console::Console& console;
    platform::FileSystem& fs;
    platform::Printer& printer;
    platform::ProgramRunner& runner;
    storage::CatalogueFiles files;
    index::IndexStore index_store;  // shares the files' changes: a save and its keys are one
    index::IndexHandles index_handles{};  // 0 while an index is not open

    // Settings (owned by the catalogue reload; the print/search screen
    // restores index_on from index_on_saved).
    storage::Colours colours;
    bool index_on = false;
    bool index_on_saved = false;
    std::string catalogue_name = "VELM.DAT";  // as held: the settings field or the default
    // The key indexes follow every save: the feature is on in the settings
    // and their files were found (owned by the opening of the indexes). A
    // search that runs without the index clears index_on, never this.
    bool index_upkeep = false;
    // This window stored a catalogue name in the settings since its last
    // reload (the name selection, the error handler's correction): the
    // reload switches to it. A name stored by another window does not move
    // this one off its catalogue.
    bool catalogue_chosen = false;
    // The base name of the catalogue found open in another window at the
    // start, which ended the run with nothing written.
    std::string in_use_elsewhere;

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
