#include "form/entry_records.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/key_indexes.hpp"
#include "app/text_number.hpp"
#include "console/pictures.hpp"
#include "form/form_keys.hpp"
#include "form/form_layout.hpp"
#include "storage/catalogue_files.hpp"
#include "storage/money.hpp"

namespace velm::form {

using app::App;
using app::FormMode;
using app::Place;
using storage::RecordNumber;

namespace {

using storage::EntryRecord;

// Status ranges of the readers.
bool occupied(int status) { return status >= 1 && status <= 12; }
bool holds_information(int status) { return status >= 1 && status <= 10; }
bool holds_page_two(int status) { return status >= 1 && status <= 11; }

// Fills a field's cells and loaded text from its record field, each
// character through the load filter.
void fill_field(App& app, const FormField& f, const storage::RecordBuffer& record) {
    const std::string_view stored = record.text_view(f.record_field);
    std::string& loaded = app.form.loaded_texts[static_cast<std::size_t>(f.buffer_row)];
    const auto width = static_cast<std::size_t>(f.last_col() - f.first_col + 1);
    if (loaded.size() != width) loaded.resize(width);  // a field's text is as wide as the field: all of it is set
    app.form.form_cells.set_text_shown(f.buffer_row, f.first_col, stored.substr(0, width),
                                       [](std::uint8_t c) { return filter_loaded(c); }, loaded.data());
}

void empty_field(App& app, const FormField& f) {
    for (int c = f.first_col; c <= f.last_col(); ++c) app.form.form_cells.clear(f.buffer_row, c);
}

// Puts a form page's field texts into the record buffer of its file, each
// blank-padded or cut to its field.
storage::FillPage gather_pages(App& app) {
    return [&app](int page, storage::RecordBuffer& record) {
        for (const FormField& f : page_fields(page)) record.set_text(f.record_field, field_text(app, f));
    };
}

// Page 1 painted, the next free entry number found: the form waits for the
// next new entry.
Place ready_for_new_entry(App& app) {
    paint_page(app, 1);
    scan_free_entry(app);
    show_form(app);
    return Place::form_loop;
}

// The fields the three key indexes are kept on.
constexpr std::array<const storage::FieldSpec*, 3> key_fields = {&EntryRecord::type, &EntryRecord::description,
                                                                 &EntryRecord::source_mfgr};

// A new entry may go into a slot that an entry held before (deleted twice:
// free, its texts left behind). Keys of those texts that are still indexed
// (freed by an older program, or cut short between its two writes) leave
// the indexes first, or the slot's number would stand there under two texts.
void forget_slot_keys(App& app, RecordNumber n) {
    storage::RecordFile& main = app.files.main_file();
    main.read(n);
    const app::EntryKeys old_keys = storage::key_texts(main.record());
    if (index::holds_keys(old_keys)) app::remove_entry_keys(app, old_keys, n);
}

}  // namespace

void scan_free_entry(App& app) {
    auto& cat = app.catalogue;
    storage::RecordFile& main = app.files.main_file();
    for (;;) {
        main.read(cat.current_entry);
        if (!occupied(main.record().integer(EntryRecord::status))) break;
        ++cat.current_entry;
        app.console.write_at(10, 50, console::format_picture("SEARCHING #########, ... ", static_cast<double>(cat.entry_count)));
        ++cat.entry_count;
    }
    app.console.blank(10, 50, 29);
}

namespace {

// The mark a loaded entry's status leaves: at row 22, column 12 for an entry
// without information, at row 4, column 60 for the others (deleted or not).
void show_status(App& app, int status) {
    console::Console& c = app.console;
    app.reverse_colours();
    if (!holds_information(status)) {
        c.write_at(22, 12, " NO INFORMATION HAS BEEN ENTERED ");
    } else if (status == storage::entry_status::deleted) {
        c.write_at(4, 60, " ENTRY DELETED ");
    } else {
        app.normal_colours();
        c.blank(4, 60, 15);
        app.reverse_colours();
    }
}

// What loading shows on page 1 once the fields are filled: the status mark
// and the stored texts themselves, as they stand, in reverse colours.
void show_page_one(App& app, const storage::RecordBuffer& main, int status) {
    show_status(app, status);
    for (const FormField& f : page_fields(1)) app.console.write_at(f.row, f.first_col, main.text_view(f.record_field));
    app.normal_colours();
}

// A load whose showing waits: what it would have shown is noted.
void defer_showing(app::FormState& form, const storage::RecordBuffer& main, RecordNumber n, int status, bool numbered) {
    app::DeferredLoad& d = form.deferred_load;
    if (d.pending && holds_information(d.status)) d.earlier_status = d.status;  // its mark at row 4 stays
    d.pending = true;
    d.entry = n;
    d.status = status;
    d.numbered = numbered;
    std::copy(main.bytes().begin(), main.bytes().end(), d.main_record.bytes().begin());
}

}  // namespace

void show_deferred_load(App& app) {
    app::DeferredLoad& d = app.form.deferred_load;
    if (!d.pending) return;
    console::Console& c = app.console;
    if (d.numbered) write_entry_number(app, d.entry);
    c.blank(22, 12, 35);
    c.write_at(20, 5, "LOADING... ");
    if (!holds_information(d.status) && d.earlier_status) show_status(app, *d.earlier_status);
    show_page_one(app, d.main_record, d.status);
    c.blank(20, 3, 20);
    d.pending = false;
    d.earlier_status.reset();
}

namespace {

// load_read_entry, showing it on page 1 unless the form defers that.
void load_main_entry(App& app, RecordNumber n, bool numbered) {
    console::Console& c = app.console;
    auto& form = app.form;
    const storage::RecordBuffer& main = app.files.main_file().record();
    const bool shown = !form.defer_load_display;

    if (shown) {
        if (numbered) write_entry_number(app);
        c.blank(22, 12, 35);
        c.write_at(20, 5, "LOADING... ");
    }
    // The texts the load does not fill are empty after it. Those of page 1
    // are filled whole every time (so they keep their storage and size), and
    // only fields have texts.
    for (int page = 2; page <= form_page_total; ++page)
        for (const FormField& f : page_fields(page)) form.loaded_texts[static_cast<std::size_t>(f.buffer_row)].clear();
    const auto page_one = page_fields(1);
    for (const FormField& f : page_one) fill_field(app, f, main);
    for (std::size_t k = 0; k < form.loaded_keys.size(); ++k) form.loaded_keys[k].assign(main.text_view(*key_fields[k]));
    form.running_total += storage::money_value(form.loaded_texts[static_cast<std::size_t>(page_one.back().buffer_row)]);
    const int status = main.integer(EntryRecord::status);
    if (shown) show_page_one(app, main, status);
    else defer_showing(form, main, n, status, numbered);

    if (app.level() > 2) {
        storage::RecordFile& advanced = app.files.advanced_file();
        advanced.read(n);
        const bool filled = holds_page_two(advanced.record().integer(storage::AdvancedRecord::status));
        for (const FormField& f : page_fields(2)) {
            if (filled) fill_field(app, f, advanced.record());
            else empty_field(app, f);
        }
    }
    if (app.level() > 4) {
        storage::RecordFile& insurance = app.files.keep_insurance_file();
        insurance.read(n);
        for (const FormField& f : page_fields(3)) fill_field(app, f, insurance.record());
    }
    form.page_painted[2] = false;
    form.page_painted[3] = false;
    if (shown) c.blank(20, 3, 20);
}

}  // namespace

void load_read_entry(App& app, RecordNumber n) { load_main_entry(app, n, false); }

void load_entry(App& app, RecordNumber n) {
    app.files.main_file().read(n);
    app.catalogue.current_entry = n;
    load_main_entry(app, n, true);
}

Place save_entry(App& app) {
    auto& form = app.form;
    auto& cat = app.catalogue;
    const FormMode mode = form.form_mode;
    const bool new_entry = mode == FormMode::new_entry;
    const RecordNumber saved = cat.current_entry;

    form.form_page = 1;
    show_form_page(app, 1);
    form.clear_painted();
    app.console.write_at(25, 1, "   SAVING ENTRY " + std::string(30, ' '));

    // One change: the entry's records, its link, the count and its keys go
    // to the device together when the form goes on, or none of them (a
    // failure, a kill, a power cut). Readers beside this window wait from
    // its first write to its last.
    const auto saving = app.files.hold_saves();
    storage::CatalogueChange change(app.files);
    if (new_entry) forget_slot_keys(app, saved);
    app.console.discard_key();
    app.console.discard_key();

    const RecordNumber count = std::max(cat.entry_count, saved);
    const app::EntryKeys new_keys = storage::save_entry_records(
        app.files, {saved, new_entry, app.level(), cat.last_entry, static_cast<double>(count)}, gather_pages(app));
    clear_page_cells(app, 1);
    if (app.level() > 2) clear_page_cells(app, 2);
    if (app.level() > 4) clear_page_cells(app, 3);
    form.page_painted[2] = false;

    // The key indexes follow the entry: its old keys out, the new ones in.
    if (!new_entry) app::remove_entry_keys(app, form.loaded_keys, saved);
    if (auto restart = app::add_entry_keys(app, new_keys, saved)) return *restart;
    change.commit();
    // Only a save that is on the device moves the form on.
    if (new_entry) {
        cat.last_entry = saved;
        cat.entry_count = count;
    }
    if (!app::is_result_mode(mode)) ++cat.current_entry;

    form.page_painted[3] = false;
    // The search that showed the entry takes it back (its place in the
    // index first), and shows or delivers it again.
    if (app::is_result_mode(mode)) return Place::result_saved;
    if (mode == FormMode::edit_entry) return Place::edit_selection;
    return ready_for_new_entry(app);
}

Place leave_form(App& app) {
    clear_page_cells(app, 1);
    if (app.level() > 2) clear_page_cells(app, 2);
    if (app.level() > 4) clear_page_cells(app, 3);
    app.console.discard_key();
    if (app.form.form_mode == FormMode::new_entry) {
        app.files.use_parameter_file();
        const auto saving = app.files.hold_saves();
        storage::CatalogueChange change(app.files);
        storage::store_entry_count(app.files, static_cast<double>(app.catalogue.current_entry - 1));
        change.commit();
        if (app.level() > 4) app.files.use_insurance_file();
    }
    return Place::catalogue_reload;
}

namespace {

Place step_to(App& app, RecordNumber n) {
    app.form.clear_painted();
    load_entry(app, n);
    app.console.discard_key();
    show_form(app);
    return Place::form_loop;
}

}  // namespace

Place previous_entry(App& app) {
    return step_to(app, std::max<RecordNumber>(app.catalogue.current_entry - 1, 1));
}

Place next_entry(App& app) {
    const auto& cat = app.catalogue;
    return step_to(app, cat.current_entry + 1 <= cat.entry_count ? cat.current_entry + 1 : cat.current_entry);
}

Place toggle_deleted(App& app) {
    storage::CatalogueChange change(app.files);  // the status and the keys, whole
    storage::RecordFile& main = app.files.main_file();
    auto& record = main.record();
    const int status = record.integer(EntryRecord::status);
    const bool deleted = status == storage::entry_status::deleted;
    record.set_integer(EntryRecord::status, deleted ? storage::entry_status::free : storage::entry_status::deleted);
    const RecordNumber n = app.catalogue.current_entry;
    auto saving = app.files.hold_saves();
    main.write(n);
    const app::EntryKeys keys = storage::key_texts(record);
    if (deleted) {
        // Freed, the slot holds no entry: its keys leave the indexes now, so
        // that no listing shows it and a check finds the indexes true.
        app::remove_entry_keys(app, keys, n);
    } else if (status != storage::entry_status::in_use) {
        // Marked deleted, a free slot holds an entry again, which the indexes
        // hold as every deleted entry (the alphabetical listing shows it):
        // its keys go in once, whether a freeing of old left them there or
        // not. An entry in use keeps its keys where they are.
        app::remove_entry_keys(app, keys, n);
        if (auto restart = app::add_entry_keys(app, keys, n)) return *restart;
    }
    change.commit();
    saving.reset();
    load_entry(app, n);
    app.console.discard_key();
    show_form(app);
    return Place::form_loop;
}

Place copy_entry(App& app) {
    console::Console& c = app.console;
    auto& form = app.form;
    auto& cat = app.catalogue;
    const RecordNumber new_number = cat.current_entry;
    const RecordNumber newest = new_number - 1;
    if (form.copy_source == 0) form.copy_source = newest;

    c.blank(23, 1, 79);
    app.reverse_colours();
    c.write_at(23, 10, console::format_picture(" ENTRY TO COPY: ########,  TO CHANGE ENTER NEW NUMBER: ",
                                               static_cast<double>(form.copy_source)));
    const std::optional<std::string> answer = c.read_line();
    // Escape gives up the copy: nothing is copied.
    if (!answer) {
        app.normal_colours();
        c.blank(23, 1, 79);
        return Place::form_loop;
    }
    RecordNumber chosen = form.copy_source;
    if (!answer->empty()) {
        const double typed = app::numeric_value(*answer);
        const long long number = app::whole_entry_number(typed);
        if (number == new_number) {
            c.write_at(23, 10, "THE NUMBER YOU ENTERED IS GREATER THAN THE TOTAL ENTRIES.      ");
            app.normal_colours();
            return Place::form_loop;
        }
        chosen = number > new_number || number <= 0 ? newest : number;
        form.copy_source = chosen;
    }
    app.normal_colours();
    c.blank(23, 1, 78);
    // No earlier entry (the catalogue is empty): nothing to copy, and what
    // was typed on the form stays.
    if (chosen < 1) {
        c.beep();
        return Place::form_loop;
    }
    load_entry(app, chosen);
    c.discard_key();
    cat.current_entry = new_number;
    c.write_at(1, 68, console::format_picture("#########, ", static_cast<double>(new_number)));
    form.form_page = 1;
    if (app.level() < 2) return Place::form_loop;
    show_form_page(app, 1);
    if (form.copy_source == newest) form.copy_source = 0;
    app.normal_colours();
    return Place::form_loop;
}

Place enter_new_entries(App& app) {
    auto& form = app.form;
    form.form_mode = FormMode::new_entry;
    form.form_title = " INFORMATION ENTRY SCREEN ";
    // A form entered afresh is empty, even after an error cut a save short.
    for (int page = 1; page <= form_page_total; ++page) clear_page_cells(app, page);
    return ready_for_new_entry(app);
}

Place enter_editing(App& app) {
    paint_page(app, 1);
    load_entry(app, app.catalogue.current_entry);
    show_form(app);
    return Place::form_loop;
}

}  // namespace velm::form
