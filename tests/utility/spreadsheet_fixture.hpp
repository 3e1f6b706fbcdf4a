#pragma once
// Catalogues with every field of every level, written as bytes, and what a
// catalogue must be after an import however it ended: whole entries, linked
// as the form links them, counted.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "search/search_fixture.hpp"
#include "storage/catalogue_files.hpp"
#include "storage/formats.hpp"
#include "storage/uncounted_entries.hpp"
#include "storage/record_buffer.hpp"
#include "support/catalogue_bytes.hpp"
#include "support/temp_dir.hpp"
#include "utility/jobs/catalogue_columns.hpp"
#include "utility/jobs/export_csv.hpp"
#include "utility/flags/script.hpp"

namespace velm::testing {

// An entry: the code page 437 text of every catalogue column, its status.
struct FullEntry {
    std::array<std::string, utility::catalogue_column_count> texts;
    int status = storage::entry_status::in_use;
};

// Entries that try the export's rules: commas, quotes and line ends kept,
// code page 437 letters and glyphs, a leading blank, fields filled to their
// width, sums of money grouped or not numbers, a deleted entry, empty fields.
inline std::vector<FullEntry> sample_entries() {
    std::vector<FullEntry> entries(4);
    for (std::size_t e = 0; e < entries.size(); ++e)
        for (std::size_t c = 0; c < utility::catalogue_column_count; ++c)
            entries[e].texts[c] = 'F' + std::to_string(c + 1) + "E" + std::to_string(e + 1);
    auto& a = entries[0].texts;
    a[0] = "BELL, \"SILVER\"";
    a[1] = std::string(" Caf\x82 bell \xAB\xAC \x01\xB0 ") + std::string(41, 'x');  // 60 characters
    a[5] = "1,234.50";
    a[11] = "$12";
    auto& b = entries[1].texts;
    b[5] = "ABOUT 5";
    b[11] = "";
    b[20] = "\x9C\x9D 100";
    entries[2].status = storage::entry_status::deleted;
    auto& d = entries[3].texts;
    for (std::string& t : d) t.clear();
    d[0] = "PLATE";
    return entries;
}

inline std::string record_bytes(const storage::RecordBuffer& r) { return {reinterpret_cast<const char*>(r.bytes().data()), r.size()}; }

// The catalogue's files for the entries, linked and counted as the form
// leaves them, at a level; the settings name VELM.DAT, the index switch as
// given.
inline void write_full_catalogue(const TempDir& dir, const std::vector<FullEntry>& entries, int level, bool index_on = false) {
    using namespace storage;
    std::string main, advanced, insurance;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        RecordBuffer m(EntryRecord::layout), a(AdvancedRecord::layout), i(InsuranceRecord::layout);
        for (std::size_t c = 0; c < utility::catalogue_columns.size(); ++c) {
            const utility::CatalogueColumn& col = utility::catalogue_columns[c];
            RecordBuffer& r = col.file == utility::EntryFile::main ? m : col.file == utility::EntryFile::advanced ? a : i;
            r.set_text(col.field, entries[e].texts[c]);
        }
        const double n = static_cast<double>(e + 1);
        m.set_single(EntryRecord::prev_entry, e == 0 ? 1 : n - 1);
        m.set_single(EntryRecord::next_entry, e + 1 == entries.size() ? n : n + 1);
        m.set_integer(EntryRecord::status, static_cast<std::int16_t>(entries[e].status));
        a.set_integer(AdvancedRecord::status, entry_status::in_use);
        i.set_integer(InsuranceRecord::status, entry_status::in_use);
        main += record_bytes(m);
        advanced += record_bytes(a);
        insurance += record_bytes(i);
    }
    dir.write("VELM.DAT", main);
    if (uses_advanced_file(level)) dir.write("VELM.DA2", advanced);
    if (uses_insurance_file(level)) dir.write("VELM.DA3", insurance);
    RecordBuffer counts(ParameterRecord::layout), newest(ParameterRecord::layout);
    counts.set_integer(ParameterRecord::level, static_cast<std::int16_t>(level));
    counts.set_double_number(ParameterRecord::entry_count, static_cast<double>(entries.size()));
    newest.set_single(ParameterRecord::last_entry, static_cast<double>(entries.size()));
    const std::string zero(ParameterRecord::length, '\0');
    dir.write("VELM.PTO", record_bytes(counts) + zero + zero + zero + record_bytes(newest));
    dir.write("VELM.BMS", settings_record(7, 0, "VELM.DAT") + index_record(index_on ? 1 : 2));
}

struct ScriptRun {
    int status;
    std::string out;
    std::string err;
};

inline ScriptRun run_flags(platform::FileSystem& fs, std::vector<std::string_view> args) {
    std::ostringstream out, err;
    const int s = utility::run_script(args, fs, {out, err, false});
    return {s, out.str(), err.str()};
}

// The newest entry and the count of a catalogue's parameter file.
struct Counts {
    double entry_count = 0;
    double last_entry = 0;
    int level = 0;
};

inline Counts counts_of(const TempDir& dir) {
    const std::string pto = dir.read("VELM.PTO");
    storage::RecordBuffer r(storage::ParameterRecord::layout);
    Counts c;
    auto load = [&](std::size_t n) {
        const std::string rec = record_at(pto, storage::ParameterRecord::length, n);
        std::copy(rec.begin(), rec.end(), reinterpret_cast<char*>(r.bytes().data()));
    };
    load(1);
    c.entry_count = r.double_number(storage::ParameterRecord::entry_count);
    c.level = r.integer(storage::ParameterRecord::level);
    load(5);
    c.last_entry = r.single(storage::ParameterRecord::last_entry);
    return c;
}

// What any import, however it ended, leaves: the main file of whole
// records; entries 1 to the count in use (or deleted) and linked in entry
// order, the newest the count; past the count, the entries of a batch cut
// off between its records and its count: whole, each linked back to the one
// before it, the newest entry and the count's forward link perhaps naming
// them already (the next start of either program takes them in). Returns the
// count. After a kill, the last write may have been cut short: part of a
// record may end the file past the count (its status word, last in the
// record, missing: it reads as a free slot).
inline std::int64_t expect_whole_and_linked(const TempDir& dir, bool killed = false) {
    std::string main = dir.read("VELM.DAT");
    const std::size_t length = storage::EntryRecord::length;
    if (killed) main.resize(main.size() / length * length);
    EXPECT_EQ(main.size() % length, 0u) << "a part record in the main file";
    const Counts c = counts_of(dir);
    const auto count = static_cast<std::int64_t>(c.entry_count);
    const auto records = static_cast<std::int64_t>(main.size() / length);
    EXPECT_LE(count, records);
    // The newest entry is the last counted, or already one past it.
    EXPECT_TRUE(c.last_entry == c.entry_count || (c.last_entry > c.entry_count && c.last_entry <= static_cast<double>(records)))
        << "newest " << c.last_entry << ", count " << c.entry_count;
    storage::RecordBuffer r(storage::EntryRecord::layout);
    for (std::int64_t n = 1; n <= records; ++n) {
        const std::string rec = record_at(main, length, static_cast<std::size_t>(n));
        std::copy(rec.begin(), rec.end(), reinterpret_cast<char*>(r.bytes().data()));
        const int status = r.integer(storage::EntryRecord::status);
        EXPECT_TRUE(status == storage::entry_status::in_use || status == storage::entry_status::deleted) << "entry " << n;
        EXPECT_EQ(r.single(storage::EntryRecord::prev_entry), static_cast<double>(n == 1 ? 1 : n - 1)) << "entry " << n;
        const double next = r.single(storage::EntryRecord::next_entry);
        if (n < count) {
            EXPECT_EQ(next, static_cast<double>(n + 1)) << "entry " << n;
        } else if (n == count) {  // the newest points at itself, or already at the one past the count
            EXPECT_TRUE(next == static_cast<double>(n) || (records > count && next == static_cast<double>(n + 1))) << "entry " << n;
        }
    }
    return count;
}

// What the next start of either program does with entries past the count:
// takes them in (counted, chained). Returns the count afterwards.
inline std::int64_t take_in_past_count(platform::FileSystem& fs, const TempDir& dir) {
    storage::CatalogueFiles files(fs);
    const storage::Parameters p = storage::open_catalogue(files, storage::derive_companion_names("VELM.DAT"));
    const auto counted = static_cast<storage::RecordNumber>(p.entry_count);
    storage::take_in_entries_past_count(files, counted, p.last_entry);
    files.close_all();
    return static_cast<std::int64_t>(counts_of(dir).entry_count);
}

}  // namespace velm::testing
