#pragma once
// Catalogues for the search tests, written as bytes, and a run of the whole
// program that notes every match shown on the form.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/trampoline.hpp"
#include "form/form_places.hpp"
#include "index/index_build.hpp"
#include "program/places.hpp"
#include "storage/formats.hpp"
#include "storage/record_buffer.hpp"
#include "support/catalogue_bytes.hpp"
#include "support/program_run.hpp"

namespace velm::testing {

// One entry of a test catalogue.
struct Item {
    std::string type;
    std::string description;
    std::string source;
    std::string year;
    std::string note;
    std::string value;
    int status = storage::entry_status::in_use;
    std::string condition;  // page 2 (ADVANCED and above)
};

inline std::string bytes_of(const storage::RecordBuffer& r) {
    return {reinterpret_cast<const char*>(r.bytes().data()), r.size()};
}

inline std::string padded(std::string s, std::size_t width) {
    s.resize(width, ' ');
    return s;
}

// The catalogue files for the items at a level: main file, parameter file
// (level and entry count) and, above 2, the advanced file.
inline void write_catalogue(ProgramRun& p, const std::vector<Item>& items, int level = 1) {
    using storage::EntryRecord;
    std::string main, advanced;
    for (const Item& it : items) {
        storage::RecordBuffer r(EntryRecord::layout);
        r.set_text(EntryRecord::type, it.type);
        r.set_text(EntryRecord::description, it.description);
        r.set_text(EntryRecord::source_mfgr, it.source);
        r.set_text(EntryRecord::year_period, it.year);
        r.set_text(EntryRecord::note, it.note);
        r.set_text(EntryRecord::value, it.value);
        r.set_integer(EntryRecord::status, static_cast<std::int16_t>(it.status));
        main += bytes_of(r);
        storage::RecordBuffer a(storage::AdvancedRecord::layout);
        for (const storage::FieldSpec& f : storage::AdvancedRecord::fields)
            if (f.kind == storage::FieldKind::text) a.set_text(f, "");
        a.set_text(storage::AdvancedRecord::condition, it.condition);
        a.set_integer(storage::AdvancedRecord::status, storage::entry_status::in_use);
        advanced += bytes_of(a);
    }
    p.dir.write("VELM.DAT", main);
    if (level > 2) p.dir.write("VELM.DA2", advanced);
    storage::RecordBuffer counts(storage::ParameterRecord::layout);
    counts.set_integer(storage::ParameterRecord::level, static_cast<std::int16_t>(level));
    counts.set_double_number(storage::ParameterRecord::entry_count, static_cast<double>(items.size()));
    p.dir.write("VELM.PTO", bytes_of(counts));
}

// Items "ITEM 1" .. "ITEM n", each worth its number.
inline std::vector<Item> numbered_items(int n) {
    std::vector<Item> items;
    for (int i = 1; i <= n; ++i) {
        const std::string k = std::to_string(i);
        items.push_back({"ITEM " + k, "NUMBER " + k, "MAKER", "19" + k, "", k, storage::entry_status::in_use, ""});
    }
    return items;
}

// The three key indexes of the items, keys added in entry order (blank keys
// left out), and the index feature switched on in the settings.
inline void index_catalogue(ProgramRun& p, const std::vector<Item>& items) {
    p.dir.write("VELM.BMS", settings_record(7, 0, "VELM.DAT") + index_record(1));
    auto fs = platform::make_host_file_system(p.dir.str());
    const char* names[] = {"VELMXX01", "VELMXX02", "VELMXX03"};
    for (int i = 0; i < 3; ++i) {
        std::vector<index::IndexEntry> entries;
        for (std::size_t n = 0; n < items.size(); ++n) {
            const Item& it = items[n];
            const std::string& field = i == 0 ? it.type : i == 1 ? it.description : it.source;
            std::string key = padded(field.substr(0, 40), 40);
            if (key.find_first_not_of(' ') == std::string::npos) continue;
            entries.push_back({key, static_cast<std::int64_t>(n + 1)});
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const index::IndexEntry& a, const index::IndexEntry& b) { return a.key < b.key; });
        index::build_index(*fs, names[i], {}, entries);
    }
}

// An entry known by its keys: TYPE and DESCRIPTION, worth 1.
inline Item keyed(std::string type, std::string description = "", int status = storage::entry_status::in_use) {
    return {std::move(type), std::move(description), "", "", "", "1", status, ""};
}

// The catalogue and its three key indexes, the index switched on.
inline void indexed_catalogue(ProgramRun& p, const std::vector<Item>& items) {
    write_catalogue(p, items);
    index_catalogue(p, items);
}

// Overwrites bytes of a file of the test directory (damaged files).
inline void patch_file(ProgramRun& p, const std::string& name, std::size_t offset, const std::string& bytes) {
    std::string file = p.dir.read(name);
    file.replace(offset, bytes.size(), bytes);
    p.dir.write(name, file);
}

// The entries a run showed on the form as matches, in order.
inline std::vector<std::int64_t>& shown_entries() {
    static std::vector<std::int64_t> shown;
    return shown;
}

inline app::Place noting_show_match(app::App& a) {
    shown_entries().push_back(a.search.scan_entry);
    return form::show_match(a);
}

// Runs the program from `from` with the keys, noting each match shown;
// returns the entries shown by this run.
inline std::vector<std::int64_t> run_noting(ProgramRun& p, std::string_view script,
                                            app::Place from = app::Place::program_start) {
    shown_entries().clear();
    app::PlaceTable places = program::place_table();
    places[static_cast<std::size_t>(app::Place::show_match)] = noting_show_match;
    p.console.type(script);
    try {
        app::run_trampoline(*p.app, places, from);
    } catch (const console::ScriptExhausted&) {
    }
    return shown_entries();
}

// Each function key a given number of times.
inline std::string times(int n, std::string_view keys) {
    std::string s;
    for (int i = 0; i < n; ++i) s += keys;
    return s;
}

}  // namespace velm::testing
