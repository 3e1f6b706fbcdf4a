// The spreadsheet export and import: what the file holds, that an export
// comes back through an import as it went (and through Python's csv module),
// what the import does with what it meets, that bad files are refused before
// anything is written, and that a failure or a kill leaves whole entries,
// linked and counted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>

#include "errors/failure.hpp"
#include "platform/cp437.hpp"
#include "platform/program_runner.hpp"
#include "spreadsheet_fixture.hpp"
#include "utility/jobs/catalogue_check.hpp"
#include "utility/jobs/import_csv.hpp"
#include "utility/jobs/rebuild.hpp"
#include "utility_fixture.hpp"

namespace velm {
namespace {

using testing::FullEntry;
using testing::ProgramRun;
using testing::TempDir;
using utility::ImportOutcome;

// Exports through the library, not the flag, and returns the file's bytes. The file stays in the
// folder, and some tests call this just for that. The outcome is checked with EXPECT because
// gtest's ASSERT macros cannot be used in a function that returns a value.
std::string export_text(platform::FileSystem& fs, const TempDir& dir, bool all, const std::string& name = "OUT.CSV") {
    utility::ExportOptions options;
    options.all = all;
    const utility::ExportResult r = utility::export_catalogue(fs, name, options);
    EXPECT_EQ(r.outcome, utility::ExportOutcome::done);
    return dir.read(name);
}

// Previews and then imports with the same options, as run_import needs the preview's result. The
// stamp is fixed so that a backup, where one is made, lies in BACKUP/VELM-20260102-030405, a name
// tests can look for. Tests that check the preview itself, or arm a fault after it, call the two
// steps themselves.
utility::ImportResult import(platform::FileSystem& fs, const std::string& file, utility::ImportOptions options = {}) {
    const utility::ImportPreview p = utility::preview_import(fs, file, options);
    EXPECT_TRUE(p.ok()) << p.error;
    options.backup.stamp = [] { return std::string("20260102-030405"); };
    return utility::run_import(fs, file, p, options);
}

// Every file of a folder but the lock file (an empty file; only the lock on
// it counts).
std::map<std::string, std::string> files_but_lock(const TempDir& dir) {
    auto files = testing::folder_files(dir);
    files.erase("VELM.LCK");
    return files;
}

TEST(Spreadsheet, TheExportHoldsTheLabelsEveryFieldOfTheLevelAndTheStatus) {
    ProgramRun p;
    std::vector<FullEntry> entries = testing::sample_entries();
    // Keeps two saved entries and the deleted third, so the export without deleted entries must
    // end after entry 2, and the one with them must add row 3 marked "deleted".
    entries.resize(3);
    testing::write_full_catalogue(p.dir, entries, 1);
    // A renamed label heads its column.
    testing::patch_file(p, "VELM.PTO", 14 + 10, "MARK");
    // The expected text shows the rules side by side: quotes within a text are doubled, code page
    // 437 letters come out as UTF-8 (\x82 as C3 A9), the sum 1,234.50 loses its comma and its
    // quotes, and ABOUT 5, not being a number, stays quoted text.
    EXPECT_EQ(export_text(p.fs, p.dir, false),
              "\"ENTRY\",\"TYPE\",\"DESCRIPTION\",\"SOURCE/MFGR\",\"YEAR/PERIOD\",\"MARK\",\"VALUE\",\"STATUS\"\r\n"
              "1,\"BELL, \"\"SILVER\"\"\",\" Caf\xC3\xA9 bell \xC2\xBD\xC2\xBC \xE2\x98\xBA\xE2\x96\x91 " +
                  std::string(41, 'x') + "\",\"F3E1\",\"F4E1\",\"F5E1\",1234.50,\"saved\"\r\n"
              "2,\"F1E2\",\"F2E2\",\"F3E2\",\"F4E2\",\"F5E2\",\"ABOUT 5\",\"saved\"\r\n");
    const std::string all = export_text(p.fs, p.dir, true);
    EXPECT_NE(all.find("3,\"F1E3\",\"F2E3\",\"F3E3\",\"F4E3\",\"F5E3\",\"F6E3\",\"deleted\"\r\n"), std::string::npos) << all;
}

// A spreadsheet without its entry numbers: the first column of every row.
std::string without_entry_column(const std::string& csv) {
    std::string out;
    // Walks the file row by row and needs CR LF at the end of each row and none inside a field,
    // which holds for the sample entries. The first comma of a row ends the ENTRY cell, since
    // neither the heading nor a number contains one.
    for (std::size_t at = 0; at < csv.size();) {
        const std::size_t end = csv.find("\r\n", at) + 2;
        const std::string line = csv.substr(at, end - at);
        out += line.substr(line.find(',') + 1);
        at = end;
    }
    return out;
}

TEST(Spreadsheet, ExportImportIntoAnEmptyCatalogueAndExportAgainGiveTheSameFile) {
    for (const bool all : {true, false}) {
        ProgramRun from;
        testing::write_full_catalogue(from.dir, testing::sample_entries(), 5);
        const std::string first = export_text(from.fs, from.dir, all);
        EXPECT_NE(first.find("\"MISC\",\"STATUS\"\r\n"), std::string::npos) << "every level's fields";

        ProgramRun to;  // a folder without a catalogue: the import makes it
        to.dir.write("LIST.CSV", first);
        utility::ImportOptions options;
        // An empty choice skips the ENTRY column. Without it the numbers would name entries the
        // new catalogue does not have, and the rows would be refused instead of added.
        options.choices = {{"entry", ""}};  // the numbers are another catalogue's
        const utility::ImportResult r = import(to.fs, "LIST.CSV", options);
        ASSERT_EQ(r.outcome, ImportOutcome::done) << r.error << r.why;
        EXPECT_EQ(r.imported, all ? 4u : 3u);
        EXPECT_EQ(r.deleted, all ? 1u : 0u) << "a deleted row is a deleted entry";
        EXPECT_EQ(testing::counts_of(to.dir).level, 5) << "the level the columns need";
        EXPECT_EQ(testing::expect_whole_and_linked(to.dir), all ? 4 : 3);
        // The second export takes deleted entries in both rounds, so that a row wrongly imported
        // as deleted would still show.
        const std::string again = export_text(to.fs, to.dir, true);
        if (all) {
            EXPECT_EQ(again, first);
        } else {
            // The saved entries 1, 2 and 4 become 1, 2 and 3 in the new catalogue. The numbers
            // therefore differ by design, and the rows are compared without them.
            EXPECT_EQ(without_entry_column(again), without_entry_column(first)) << "saved only: entry 3 was left out";
        }
    }
}

TEST(Spreadsheet, TheExportReadsBackThroughPythonsCsvModule) {
    const std::string python = platform::find_on_path("python3");
    if (python.empty()) GTEST_SKIP() << "no python3";
    ProgramRun p;
    const std::vector<FullEntry> entries = testing::sample_entries();
    testing::write_full_catalogue(p.dir, entries, 5);
    export_text(p.fs, p.dir, true);

    // The texts expected, cell by cell, as hex of their UTF-8.
    std::string expected;
    // Writes one row as cells of "x" and two hex digits a byte, parted by blanks: "B" becomes x42,
    // and an empty cell a lone x. Commas, quotes and blanks within a cell thus cannot be mistaken
    // for the format's own.
    auto add_row = [&](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            expected += i ? " x" : "x";
            for (unsigned char ch : cells[i]) {
                static const char digits[] = "0123456789abcdef";
                expected += digits[ch >> 4];
                expected += digits[ch & 15];
            }
        }
        expected += "\n";
    };
    add_row(utility::column_headings(storage::default_labels(), 3));
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const FullEntry& e = entries[n];
        std::vector<std::string> cells{std::to_string(n + 1)};
        for (std::size_t c = 0; c < e.texts.size(); ++c) {
            std::string t = e.texts[c];
            // Stored fields are padded with blanks, so an export cannot tell trailing ones from
            // padding, and they are dropped here too. For a text that is empty or all blanks the
            // search gives npos, npos + 1 is 0, and the whole text is erased.
            t.erase(t.find_last_not_of(' ') + 1);
            cells.push_back(cp437::to_utf8(t));
        }
        cells.push_back(e.status == storage::entry_status::deleted ? "deleted" : "saved");
        // Cell 0 is the entry number, so cell 6 is the text at index 5, and cell 12 the one at
        // index 11. These are the two sums the sample entries write with a comma or a dollar sign.
        cells[6] = cells[6] == "1,234.50" ? "1234.50" : cells[6];  // sums of money as plain decimals
        cells[12] = cells[12] == "$12" ? "12" : cells[12];
        add_row(cells);
    }
    p.dir.write("EXPECTED", expected);
    // The script is given the export and the expected cells, and its exit status is the verdict.
    // Its output is shown when the two disagree.
    const platform::CommandResult r = platform::run_command(
        python, {VELM_TESTS_DIR "/utility/csv_read_back.py", (p.dir.path() / "OUT.CSV").string(), (p.dir.path() / "EXPECTED").string()});
    EXPECT_EQ(r.exit_status, 0) << r.output;
}

TEST(Spreadsheet, ImportAppendsNewEntriesAndKeepsTheIndexes) {
    ProgramRun p;
    testing::write_full_catalogue(p.dir, {testing::sample_entries()[0], testing::sample_entries()[1]}, 1, true);
    ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
    // The headings are in mixed case and still name their columns. CUP leaves its STATUS cell
    // empty and comes in saved; BELL comes in deleted but must have a key all the same.
    p.dir.write("NEW.CSV", "type,Description,STATUS\r\nCUP,TEA CUP,\r\nBELL,,deleted\r\n");
    const utility::ImportResult r = import(p.fs, "NEW.CSV");
    ASSERT_EQ(r.outcome, ImportOutcome::done) << r.error;
    EXPECT_EQ(r.first, 3);
    EXPECT_EQ(r.last, 4);
    EXPECT_EQ(testing::expect_whole_and_linked(p.dir), 4);
    const utility::CheckResult check = utility::check_catalogue(p.fs);
    EXPECT_TRUE(check.clean()) << check.lines.size();
    EXPECT_EQ(testing::index_entries(p.dir, "VELMXX01.NDX").size(), 4u) << "the deleted entry keeps its key";
    EXPECT_TRUE(p.dir.exists("BACKUP/VELM-20260102-030405/VELM.DAT")) << "a backup first";
    // Two records in the backup's main file, while the catalogue now has four, show that the copy
    // was taken before the first new entry was written.
    EXPECT_EQ(p.dir.read("BACKUP/VELM-20260102-030405/VELM.DAT").size(), 2u * storage::EntryRecord::length);
}

// Rows for the bulk and fault tests: numbered, with a page-2 field.
std::string numbered_rows(int n) {
    // Every fifth row is deleted, so n rows hold n / 5 deleted ones, 500 of 2,500. CONDITION lies
    // in the second of the entry's files, so at level 3 or 5 each new entry is written to more
    // than one file.
    std::string text = "TYPE,DESCRIPTION,CONDITION,STATUS\r\n";
    for (int i = 1; i <= n; ++i) text += "ITEM " + std::to_string(i) + ",NUMBER " + std::to_string(i) + ",MINT," + (i % 5 == 0 ? "deleted" : "saved") + "\r\n";
    return text;
}

// The text of a field of record n of a catalogue file.
std::string stored_field(const TempDir& dir, const std::string& file, std::size_t length, std::size_t n,
                         const storage::FieldSpec& field) {
    // Gives the bytes as stored, padding included, so expected texts must be filled to the field's
    // width. Records are counted from 1, like entries.
    return testing::record_at(dir.read(file), length, n).substr(field.offset, field.width);
}

TEST(Spreadsheet, RowsWithAnEntryNumberUpdateTheirEntriesInPlace) {
    ProgramRun p;
    std::vector<FullEntry> entries = testing::sample_entries();
    entries.push_back({});
    entries[4].status = storage::entry_status::free;  // within the count, free
    // Entry 5 is free yet lies within the count. The new row must therefore become entry 6 and not
    // fill the gap, and a row naming entry 5 must be refused.
    testing::write_full_catalogue(p.dir, entries, 3, true);
    ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
    const std::string advanced_before = p.dir.read("VELM.DA2");
    p.dir.write("IN.CSV",
                "ENTRY,TYPE,VALUE,STATUS\r\n"
                "2,F1E2,950,saved\r\n"                    // VALUE
                "4,CUP,,\r\n"                             // TYPE, a key
                "3,F1E3,F6E3,saved\r\n"                   // undeleted
                "1,\"BELL, \"\"SILVER\"\"\",1234.50,deleted\r\n"  // deleted; 1,234.50 is the same sum
                ",MUG,5,\r\n"                             // a new entry
                "9,X,,\r\n"
                "abc,X,,\r\n"
                "2,F1E2,950,\r\n"
                "5,X,,\r\n");
    const utility::ImportPreview pv = utility::preview_import(p.fs, "IN.CSV");
    ASSERT_TRUE(pv.ok()) << pv.error;
    // The nine rows fall into 1 new, 4 changed and 4 refused. STATUS counts 2 for entries 3 and 1,
    // TYPE 1 for entry 4 and VALUE 1 for entry 2. Entry 1's 1234.50 is the sum it already holds,
    // so it does not count as a VALUE changed.
    EXPECT_EQ(pv.rows, 9u);
    EXPECT_EQ(pv.new_rows, 1u);
    EXPECT_EQ(pv.first_entry, 6);
    EXPECT_EQ(pv.changed, 4u);
    EXPECT_EQ(pv.unchanged, 0u);
    EXPECT_EQ(pv.refused, 4u);
    EXPECT_EQ(utility::changed_fields_words(pv), "TYPE 1, VALUE 1, STATUS 2");
    std::vector<std::string> notes;
    for (const auto& n : pv.notes) notes.push_back(n.text);
    // Rows are numbered as a spreadsheet shows them, with the heading as row 1, so the row for
    // entry 9, the sixth below the heading, is row 7. A second row for the same entry is refused,
    // and the first one stands.
    EXPECT_EQ(notes, (std::vector<std::string>{"row 7: there is no entry 9 (the last is 5): refused",
                                               "row 8: ENTRY \"abc\" is not an entry number: refused",
                                               "row 9: entry 2 is named by an earlier row too: refused",
                                               "row 10: entry 5 is free: refused",
                                               "rows naming an entry past the last are another catalogue's, perhaps: to add "
                                               "them as new entries, empty their ENTRY cells or leave the column out"}));
    // The first rows kept for showing are those that would be written, in file order: the four
    // changes and then the new entry. Refused rows are not among them.
    ASSERT_EQ(pv.first_rows.size(), 5u);
    EXPECT_EQ(pv.first_rows[0].kind, utility::RowKind::changed);
    EXPECT_EQ(pv.first_rows[0].entry, 2);
    EXPECT_EQ(pv.first_rows[4].kind, utility::RowKind::new_entry);

    const std::string main_before = p.dir.read("VELM.DAT");
    utility::ImportOptions options;
    options.backup.stamp = [] { return std::string("20260102-030405"); };
    const utility::ImportResult r = utility::run_import(p.fs, "IN.CSV", pv, options);
    ASSERT_EQ(r.outcome, ImportOutcome::done) << r.error << r.why;
    EXPECT_EQ(r.changed, 4u);
    EXPECT_EQ(r.imported, 1u);
    EXPECT_EQ(r.first, 6);
    using storage::EntryRecord;
    const std::size_t length = EntryRecord::length;
    EXPECT_EQ(stored_field(p.dir, "VELM.DAT", length, 2, EntryRecord::value), "950     ");
    EXPECT_EQ(stored_field(p.dir, "VELM.DAT", length, 1, EntryRecord::value), "1,234.50") << "the same sum stays as it was typed";
    EXPECT_EQ(stored_field(p.dir, "VELM.DAT", length, 4, EntryRecord::type), "CUP" + std::string(37, ' '));
    EXPECT_EQ(stored_field(p.dir, "VELM.DAT", length, 1, EntryRecord::status), testing::int16_bytes(9));
    EXPECT_EQ(stored_field(p.dir, "VELM.DAT", length, 3, EntryRecord::status), testing::int16_bytes(2));
    // Entry 2 changed in its VALUE alone: links and every other byte as they were.
    std::string entry_2 = testing::record_at(main_before, length, 2);
    entry_2.replace(EntryRecord::value.offset, EntryRecord::value.width, "950     ");
    EXPECT_EQ(testing::record_at(p.dir.read("VELM.DAT"), length, 2), entry_2);
    // The new entry's page-2 record is added behind the old ones, so the comparison covers the
    // length the file had before. None of the four changes touches a field of that page.
    EXPECT_EQ(p.dir.read("VELM.DA2").substr(0, advanced_before.size()), advanced_before) << "page 2 as it was";
    EXPECT_EQ(testing::counts_of(p.dir).entry_count, 6);
    EXPECT_EQ(testing::counts_of(p.dir).last_entry, 6);
    const utility::CheckResult check = utility::check_catalogue(p.fs);
    EXPECT_TRUE(check.clean()) << "the changed key moved in its index";
    const auto types = testing::index_entries(p.dir, "VELMXX01.NDX");
    // Record 4 was PLATE before. The import has to take out the old key and put in the new one
    // pointing at the same record; the clean check above would not say which text it is now under.
    EXPECT_NE(std::find(types.begin(), types.end(), index::IndexEntry{index::index_key("CUP"), 4}), types.end());
    EXPECT_TRUE(p.dir.exists("BACKUP/VELM-20260102-030405/VELM.DAT")) << "a backup first";
}

TEST(Spreadsheet, ReimportingAnUnchangedExportChangesNoByte) {
    for (const int level : {1, 3, 5}) {
        ProgramRun p;
        testing::write_full_catalogue(p.dir, testing::sample_entries(), level, true);
        ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
        export_text(p.fs, p.dir, true);
        // Taken after the export, so OUT.CSV is part of both sides. The library import and the
        // flag then both run over the same catalogue, and together they may change nothing but the
        // lock file.
        const auto before = files_but_lock(p.dir);
        const utility::ImportPreview pv = utility::preview_import(p.fs, "OUT.CSV");
        ASSERT_TRUE(pv.ok()) << pv.error;
        EXPECT_EQ(pv.unchanged, 4u) << level;
        EXPECT_TRUE(pv.writes_nothing(utility::DuplicateRows::skip)) << level;
        EXPECT_EQ(utility::run_import(p.fs, "OUT.CSV", pv).outcome, ImportOutcome::done);
        const testing::ScriptRun flag = testing::run_flags(p.fs, {"--import", "OUT.CSV"});
        EXPECT_EQ(flag.status, utility::exit_status::ok) << flag.err;
        EXPECT_EQ(flag.out, "velm-utility: OUT.CSV into VELM: 0 new, 0 changed, 4 unchanged, 0 refused; nothing written\n");
        EXPECT_EQ(files_but_lock(p.dir), before) << level;
        EXPECT_FALSE(p.dir.exists("BACKUP")) << level;
    }
}

TEST(Spreadsheet, HeadingsOfOnesOwnAreTakenAsFieldsOrSkipped) {
    ProgramRun p;
    testing::write_full_catalogue(p.dir, {testing::sample_entries()[0]}, 1);
    testing::patch_file(p, "VELM.PTO", 14 + 10, "MARK");  // label 1 renamed
    p.dir.write("IN.CSV", "Item,Maker,Year,Price,Kept\nBELL,HAVILAND,1890,$12,yes\n");
    // Without choices not one heading matches, and the file is treated as having no header row.
    // Reading the header alone still works on such a file: it returns the columns as unknown, with
    // the first row, so that someone can choose fields for them.
    EXPECT_TRUE(utility::preview_import(p.fs, "IN.CSV").error.starts_with("row 1: no heading is one of this catalogue's"));
    const utility::ImportHeader h = utility::read_import_header(p.fs, "IN.CSV");
    ASSERT_EQ(h.columns.size(), 5u);
    EXPECT_EQ(h.columns[1].use, utility::ColumnUse::unknown);
    EXPECT_EQ(h.first_row, (std::vector<std::string>{"BELL", "HAVILAND", "1890", "$12", "yes"}));

    utility::ImportOptions options;
    // Both sides of a choice are matched without regard to case, "mark" finds the field under its
    // renamed label, and an empty field name skips the column.
    options.choices = {{"item", "type"}, {"Maker", "SOURCE/MFGR"}, {"Year", "mark"}, {"Price", "VALUE"}, {"Kept", ""}};
    const utility::ImportPreview pv = utility::preview_import(p.fs, "IN.CSV", options);
    ASSERT_TRUE(pv.ok()) << pv.error;
    std::vector<utility::ColumnUse> uses;
    for (const auto& c : pv.columns) uses.push_back(c.use);
    using utility::ColumnUse;
    EXPECT_EQ(uses, (std::vector<ColumnUse>{ColumnUse::field, ColumnUse::field, ColumnUse::field, ColumnUse::field,
                                            ColumnUse::skipped}));
    ASSERT_EQ(pv.first_rows.size(), 1u);
    const auto& texts = pv.first_rows[0].row.texts;
    // The texts are indexed by catalogue column and not by the file's columns, so Maker lands at 2
    // and Year at 4. The price, still "$12" in the header's first row, is 12 by now because VALUE
    // takes sums as plain decimals.
    EXPECT_EQ(texts[0] + "|" + texts[2] + "|" + texts[4] + "|" + texts[5], "BELL|HAVILAND|1890|12") << "into the renamed field";

    const struct {
        utility::ColumnChoice choice;
        std::string error;
    } bad[] = {
        {{"Colour", "TYPE"}, "row 1: there is no column \"Colour\" in the file"},
        {{"Item", "WEIGHT"}, "\"WEIGHT\" is not a column of the catalogue (a field's label, ENTRY or STATUS)"},
    };
    // Each wrong choice replaces the whole list. The first names a heading the file lacks, the
    // second a field the catalogue lacks, and the messages must say which side was wrong.
    for (const auto& b : bad) {
        options.choices = {b.choice};
        EXPECT_EQ(utility::preview_import(p.fs, "IN.CSV", options).error, b.error);
    }
}

TEST(Spreadsheet, ANewRowEqualToAnEntryIsADuplicateSkippedUnlessAdded) {
    for (const auto way : {utility::DuplicateRows::skip, utility::DuplicateRows::add}) {
        ProgramRun p;
        testing::write_full_catalogue(p.dir, testing::sample_entries(), 1);
        p.dir.write("IN.CSV", "TYPE,DESCRIPTION,SOURCE/MFGR,YEAR/PERIOD,NOTE,VALUE,STATUS\r\n"
                              "F1E2,F2E2,F3E2,F4E2,F5E2,ABOUT 5,\r\n"
                              "PLATE,,,,,,saved\r\n"
                              "NEW,ONE,,,,,\r\n"
                              "F1E3,F2E3,F3E3,F4E3,F5E3,F6E3,deleted\r\n");  // a deleted entry is there too
        utility::ImportOptions options;
        options.duplicates = way;
        const utility::ImportPreview pv = utility::preview_import(p.fs, "IN.CSV", options);
        ASSERT_TRUE(pv.ok()) << pv.error;
        // Rows 2, 3 and 5 equal entries 2, 4 and 3, and the deleted entry counts as well, since
        // its status is the same too. They are counted apart from the one new row, whichever way
        // is chosen.
        EXPECT_EQ(pv.duplicates, 3u);
        EXPECT_EQ(pv.new_rows, 1u);
        ASSERT_FALSE(pv.notes.empty());
        EXPECT_EQ(pv.notes[0].text, "row 2 is the same as entry 2 in every field: a duplicate");
        const utility::ImportResult r = import(p.fs, "IN.CSV", options);
        // Skipping writes the one new row, making 4 + 1 = 5 entries; adding writes the three
        // duplicates as well, making 4 + 4 = 8.
        EXPECT_EQ(r.imported, way == utility::DuplicateRows::add ? 4u : 1u);
        EXPECT_EQ(testing::expect_whole_and_linked(p.dir), way == utility::DuplicateRows::add ? 8 : 5);
    }
}

TEST(Spreadsheet, ManyRowsBuildTheIndexesAfreshAndGiveWhatSavesOneByOneGive) {
    // The same rows through the entry form's own save, one by one; then
    // imported with the keys taken one by one, and with the indexes built
    // afresh at the end: the same catalogue files, the same keys.
    for (const int level : {1, 5}) {
        const std::string rows = numbered_rows(300);
        std::map<std::string, std::string> saved_one_by_one;
        {
            ProgramRun p;
            testing::write_full_catalogue(p.dir, {testing::sample_entries()[1]}, level, true);
            storage::CatalogueFiles files(p.fs);
            const storage::Parameters params = storage::open_catalogue(files, storage::derive_companion_names("VELM.DAT"));
            // The newest entry is handed from save to save so that each one can link its entry to
            // the one before. The catalogue starts with one entry, so row i becomes entry i + 1.
            storage::RecordNumber last = params.last_entry;
            for (int i = 1; i <= 300; ++i) {
                const storage::RecordNumber n = 1 + i;
                const std::string type = "ITEM " + std::to_string(i), description = "NUMBER " + std::to_string(i);
                // The callback fills one page's record at a time, so it passes over columns of
                // other pages. Type, description and CONDITION (column 6) get the texts
                // numbered_rows gives them and the rest are blank. Every fifth entry gets status 9
                // on page 1, to match the rows marked deleted.
                storage::save_entry_records(files, {n, true, level, last, static_cast<double>(n)},
                                            [&](int page, storage::RecordBuffer& record) {
                                                for (std::size_t c = 0; c < utility::catalogue_columns.size(); ++c) {
                                                    const auto& col = utility::catalogue_columns[c];
                                                    if (col.page != page) continue;
                                                    record.set_text(col.field, c == 0 ? type : c == 1 ? description : c == 6 ? "MINT" : "");
                                                }
                                                if (page == 1 && i % 5 == 0) record.set_integer(storage::EntryRecord::status, 9);
                                            });
                last = n;
            }
            files.close_all();
            saved_one_by_one = files_but_lock(p.dir);
        }
        std::vector<std::map<std::string, std::string>> imported;
        std::vector<std::vector<std::vector<index::IndexEntry>>> keys;
        // The limit decides how the keys are written: 2 to the power of 40 is far above 300 rows,
        // so the keys go in one by one, and 0 has the indexes built afresh at the end.
        for (const std::uint64_t rebuild_from : {std::uint64_t{1} << 40, std::uint64_t{0}}) {
            ProgramRun p;
            testing::write_full_catalogue(p.dir, {testing::sample_entries()[1]}, level, true);
            ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
            p.dir.write("IN.CSV", rows);
            utility::ImportOptions options;
            options.rebuild_from = rebuild_from;
            // 300 rows make four batches of 64 and one of 44, so links and count have to carry
            // over from batch to batch.
            options.batch_entries = 64;
            const utility::ImportResult r = import(p.fs, "IN.CSV", options);
            ASSERT_EQ(r.outcome, ImportOutcome::done) << r.error;
            EXPECT_EQ(r.indexes_rebuilt, rebuild_from == 0);
            EXPECT_TRUE(utility::check_catalogue(p.fs).clean()) << level << " " << rebuild_from;
            // Building afresh goes with the index feature being off for a while. Equal settings
            // files show that it has been switched on again by the end.
            EXPECT_EQ(p.dir.read("VELM.BMS"), saved_one_by_one["VELM.BMS"]) << "the index feature on again";
            keys.push_back({});
            for (const char* f : testing::index_files) keys.back().push_back(testing::index_entries(p.dir, f));
            auto files = files_but_lock(p.dir);
            // The index files are taken out because the two ways may lay out the same keys in
            // different blocks. Their keys are compared instead, through the lists gathered above.
            for (const char* f : testing::index_files) files.erase(f);
            files.erase("IN.CSV");
            imported.push_back(files);
        }
        for (const char* f : {"VELM.DAT", "VELM.DA2", "VELM.DA3", "VELM.PTO"}) {
            // At level 1 there is no VELM.DA2 or VELM.DA3. Looking up a missing name in the map
            // gives an empty string on both sides, so these comparisons hold there without a case
            // of their own.
            EXPECT_EQ(imported[0][f], saved_one_by_one[f]) << level << " " << f;
            EXPECT_EQ(imported[1][f], saved_one_by_one[f]) << level << " " << f;
        }
        EXPECT_EQ(keys[0], keys[1]) << level;
        // 300 imported entries and the one that was there; deleted entries keep their keys and are
        // counted.
        EXPECT_EQ(keys[0][0].size(), 301u);
    }
}

TEST(Spreadsheet, TheFlagImportsManyRowsAndBuildsTheIndexesAfresh) {
    ProgramRun p;
    testing::write_full_catalogue(p.dir, {testing::sample_entries()[1]}, 3, true);
    ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
    p.dir.write("IN.CSV", numbered_rows(2500));
    // No limit is given, so this shows what the defaults do: 2,500 rows are enough to have the
    // indexes built afresh. Rows 1 to 2,500 become entries 2 to 2,501, of which every fifth row,
    // 500 in all, is deleted.
    const testing::ScriptRun flag = testing::run_flags(p.fs, {"--import", "IN.CSV"});
    EXPECT_EQ(flag.status, utility::exit_status::ok) << flag.err;
    EXPECT_TRUE(flag.out.starts_with("velm-utility: IN.CSV into VELM: 2,500 new (entries 2 to 2,501, 500 deleted), 0 changed, "
                                     "0 unchanged, 0 refused; the indexes built afresh; the catalogue as it was is in BACKUP/"))
        << flag.out;
    EXPECT_TRUE(utility::check_catalogue(p.fs).clean());
    EXPECT_EQ(testing::index_entries(p.dir, "VELMXX01.NDX").size(), 2501u);
}

TEST(Spreadsheet, OnlyAPlainFileIsReadAndAPipeIsRefusedAtOnce) {
    ProgramRun p;
    testing::write_full_catalogue(p.dir, {testing::sample_entries()[0]}, 1);
    // Opening a pipe for reading normally waits until someone writes to it. Nobody does here, so a
    // reader that opened it in the plain way would hang the test and not merely fail it.
    ASSERT_EQ(::mkfifo((p.dir.path() / "PIPE.CSV").c_str(), 0600), 0);
    std::filesystem::create_directory(p.dir.path() / "FOLDER.CSV");
    const std::string refused = "the file is not a plain file (a pipe, a device or a folder?): save it as a file first";
    for (const std::string name : {"PIPE.CSV", "FOLDER.CSV", "/dev/null"}) {
        EXPECT_EQ(utility::preview_import(p.fs, name).error, refused) << name;
        EXPECT_EQ(utility::read_import_header(p.fs, name).error, refused) << name;
        const testing::ScriptRun flag = testing::run_flags(p.fs, {"--import", name});
        EXPECT_EQ(flag.status, utility::exit_status::failed) << name;
        EXPECT_EQ(flag.err, "velm-utility: " + name + ": " + refused + "; nothing imported\n");
    }
}

TEST(Spreadsheet, ThePreviewCountsWhatTheImportChanges) {
    ProgramRun p;
    testing::write_full_catalogue(p.dir, {testing::sample_entries()[3]}, 1);
    const std::string long_type(45, 'T');
    p.dir.write("IN.CSV", "TYPE,COLOUR,VALUE,NOTE-1,Type\n" + long_type + ",RED,\"$1,500\",X,Y\n"
                          "caf\xC3\xA9 \xE2\x82\xAC,BLUE,ABOUT 5,,\n,,,,\n");
    const utility::ImportPreview pv = utility::preview_import(p.fs, "IN.CSV");
    ASSERT_TRUE(pv.ok()) << pv.error;
    // Three rows follow the heading, but the last has nothing in any cell. It is counted as empty,
    // and neither as a row nor as a new entry.
    EXPECT_EQ(pv.rows, 2u);
    EXPECT_EQ(pv.new_rows, 2u);
    EXPECT_EQ(pv.empty_rows, 1u);
    EXPECT_EQ(pv.first_entry, 2);
    std::vector<utility::ColumnUse> uses;
    for (const auto& c : pv.columns) uses.push_back(c.use);
    using utility::ColumnUse;
    // Each column gets its own verdict: COLOUR is no field, NOTE-1 is a field this level does not
    // have, and Type names TYPE a second time. None of these makes the preview fail; refusing an
    // unknown heading is the flag's doing.
    EXPECT_EQ(uses, (std::vector<ColumnUse>{ColumnUse::field, ColumnUse::unknown, ColumnUse::field, ColumnUse::not_at_level,
                                            ColumnUse::twice}));
    EXPECT_EQ(pv.cut_fields, 1u);
    EXPECT_EQ(pv.not_numbers, 1u);
    // The accented letter exists in code page 437, as \x82, and does not count as replaced. The
    // euro sign does not exist there and becomes a question mark.
    EXPECT_EQ(pv.replaced, 1u);
    ASSERT_EQ(pv.notes.size(), 3u);
    EXPECT_EQ(pv.notes[0].text, "row 2: TYPE cut to 40 characters");
    EXPECT_EQ(pv.notes[1].text, "row 3: TYPE has 1 character the PC character set lacks (taken as ?, blank or the closest)");
    EXPECT_EQ(pv.notes[2].text, "row 3: VALUE \"ABOUT 5\" is not a number (kept as text)");
    EXPECT_EQ(pv.first_rows[0].row.texts[0], long_type.substr(0, 40));
    EXPECT_EQ(pv.first_rows[0].row.texts[5], "1500");
    EXPECT_EQ(pv.first_rows[1].row.texts[0], "caf\x82 ?");
    EXPECT_EQ(pv.level_after, 1) << "a catalogue with entries keeps its level";
    utility::ImportOptions fewer;
    fewer.most_notes = 2;
    const utility::ImportPreview cut = utility::preview_import(p.fs, "IN.CSV", fewer);
    // The limit cuts the list and not the count: of three notes two are kept and one is reported
    // as left out.
    EXPECT_EQ(cut.notes.size(), 2u);
    EXPECT_EQ(cut.notes_left_out, 1u);
}

// A file whose content never ends: the same line over and over.
class EndlessFile final : public platform::File {
public:
    // The content is the head once and then the line without end. The line must not be empty,
    // since positions in it are found by a remainder.
    explicit EndlessFile(std::string head, std::string line) : head_(std::move(head)), line_(std::move(line)) {}
    std::size_t read_at(std::uint64_t offset, std::span<std::byte> out) override {
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::uint64_t at = offset + i;
            // With the head "TYPE\n" and the line "BELL\n", offset 12 is (12 - 5) % 5 = 2, the
            // first L. The byte depends on the offset alone, so reads may come in any order and
            // size.
            out[i] = std::byte(at < head_.size() ? head_[at] : line_[(at - head_.size()) % line_.size()]);
        }
        // The buffer is reported full each time, so a reader waiting for a short read as the end
        // of the file would go on for ever. It has to stop by a limit of its own.
        return out.size();
    }
    void write_at(std::uint64_t, std::span<const std::byte>) override {}
    // The size says 0 although content keeps coming, so a limit on the size alone would not catch
    // this file.
    std::uint64_t size() override { return 0; }
    void truncate(std::uint64_t) override {}
    void sync() override {}

private:
    std::string head_, line_;
};

TEST(Spreadsheet, BadFilesAreRefusedNamingTheRowAndNothingIsWritten) {
    struct Case {
        std::string name;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"no header row", "BELL,SILVER BELL\nCUP,TEA CUP\n",
         "row 1: no heading is one of this catalogue's (ENTRY, TYPE, DESCRIPTION, ..., STATUS): the header row is missing"},
        {"an empty file", "", "the file is empty: there is no header row"},
        {"semicolons", "TYPE;DESCRIPTION\nBELL;SILVER\n", "row 1: the fields are not separated by commas (save the file as CSV with commas)"},
        {"only a header", "TYPE\r\n", "the file holds no rows after its header row: there is nothing to import"},
        {"a ragged row", "TYPE,DESCRIPTION\nBELL,SILVER\nCUP\n", "row 3 has 1 field, the header row 2"},
        {"Latin-1 bytes", "TYPE,DESCRIPTION\nBELL,caf\xE9\n", "row 2, column 2: bytes that are not UTF-8 text (save the file as UTF-8)"},
        {"a quote left open", "TYPE,DESCRIPTION\nBELL,\"SILVER\nCUP,TEA\n",
         "row 2, column 2: a quote opened here is never closed (the file ends inside it)"},
        {"a status of neither kind", "TYPE,STATUS\nBELL,gone\n", "row 2, column 2: the status \"gone\" is neither saved nor deleted"},
    };
    for (const Case& c : cases) {
        ProgramRun p;
        testing::write_full_catalogue(p.dir, {testing::sample_entries()[0]}, 1);
        p.dir.write("BAD.CSV", c.text);
        // Taken after BAD.CSV is written. The library calls must leave the folder exactly so,
        // without even a lock file; the flag takes the lock, so its comparison leaves that file
        // out.
        const auto before = testing::folder_files(p.dir);
        const utility::ImportPreview pv = utility::preview_import(p.fs, "BAD.CSV");
        EXPECT_EQ(pv.error, c.error) << c.name;
        // Running an import with a preview that failed must do nothing. Callers are not relied on
        // to look at the error first.
        EXPECT_EQ(utility::run_import(p.fs, "BAD.CSV", pv).imported, 0u) << c.name;
        EXPECT_EQ(testing::folder_files(p.dir), before) << c.name << ": nothing written";
        const testing::ScriptRun flag = testing::run_flags(p.fs, {"--import", "BAD.CSV"});
        EXPECT_EQ(flag.status, utility::exit_status::failed) << c.name;
        EXPECT_EQ(flag.err, "velm-utility: BAD.CSV: " + c.error + "; nothing imported\n") << c.name;
        EXPECT_EQ(files_but_lock(p.dir), before) << c.name << ": nothing written by the flag";
        EXPECT_FALSE(p.dir.exists("BACKUP")) << c.name << ": no backup either";
    }
}

TEST(Spreadsheet, ATwoGigabyteFileAndFilesThatNeverEnd) {
    ProgramRun p;
    testing::write_full_catalogue(p.dir, {testing::sample_entries()[0]}, 1);
    {
        // A header, then a hole of 2 GB that reads as zero bytes.
        p.dir.write("BIG.CSV", "TYPE\nBELL\n");
        const int fd = ::open((p.dir.path() / "BIG.CSV").c_str(), O_WRONLY);
        // Stretches the ten bytes of text to 2 GB without writing the rest, so the test needs
        // hardly any disk. The text ends with a line end, so the first zero byte is where row 3
        // starts, the place the error must name.
        ASSERT_EQ(::ftruncate(fd, std::int64_t{2} << 30), 0);
        ::close(fd);
    }
    EXPECT_EQ(utility::preview_import(p.fs, "BIG.CSV").error, "row 3, column 1: a zero byte: this is not a text file");

    // Through the seam: a stream that never ends, as a row without end and as
    // rows without end.
    struct Endless final : platform::FileSystem {
        // A file system whose open_path, the way the spreadsheet is read, gives the endless file
        // whatever the name. The other calls go to the fixture's, so the catalogue beside it is a
        // real one.
        std::string head, line;
        std::unique_ptr<platform::File> open_path(std::string_view, platform::OpenMode) override {
            return std::make_unique<EndlessFile>(head, line);
        }
        // Not owned, and it must be set before the first call that is passed on.
        platform::FileSystem* inner = nullptr;
        std::unique_ptr<platform::File> open(std::string_view n, platform::OpenMode m) override { return inner->open(n, m); }
        std::unique_ptr<platform::Lock> try_lock(std::string_view n) override { return inner->try_lock(n); }
        void rename(std::string_view a, std::string_view b) override { inner->rename(a, b); }
        void remove(std::string_view n) override { inner->remove(n); }
        bool make_folder(std::string_view n) override { return inner->make_folder(n); }
        std::vector<platform::FolderEntry> list_folder(std::string_view n) override { return inner->list_folder(n); }
        void remove_folder(std::string_view n) override { inner->remove_folder(n); }
        bool exists(std::string_view n) override { return inner->exists(n); }
        std::string host_path(std::string_view n) override { return inner->host_path(n); }
    } endless;
    endless.inner = &p.fs;
    endless.head = "TYPE\n";
    endless.line = "x";
    // With no line end and no comma, the one field grows until it passes 65,536 bytes. That limit
    // is what ends the reading here.
    EXPECT_EQ(utility::preview_import(endless, "ENDLESS").error,
              "row 2, column 1: a field longer than 65,536 bytes: this is not a catalogue's list");
    endless.line = "BELL\n";
    utility::ImportOptions options;
    // The heading is row 1, so rows 2 to 1001 are the thousand allowed and row 1002 is the first
    // too many.
    options.most_rows = 1000;  // instead of 16,777,215 rows
    EXPECT_EQ(utility::preview_import(endless, "ENDLESS", options).error,
              "row 1002: more rows than the catalogue has room for (1,000 entries)");
}

TEST(Spreadsheet, AFullDiskAtAnyWriteLeavesWholeLinkedCountedEntries) {
    // Every write of the import in turn fails part way, as a full disk cuts
    // it: the backup, the records, the links and count, the index blocks.
    const int rows = 6;
    // Round k makes the k-th write fail, on a fresh catalogue. When k passes the number of writes
    // an import makes, no fault is met, the import ends as done, and the loop stops. Thus each
    // write has its turn without its number being known here.
    for (int k = 1;; ++k) {
        ProgramRun p;
        testing::write_full_catalogue(p.dir, {testing::sample_entries()[1], testing::sample_entries()[3]}, 3, true);
        ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
        // What an import without a fault gives, from the same entries and rows. Its index switch
        // is off, which makes no difference to an export.
        const std::string expected_all = [&] {
            ProgramRun whole;
            testing::write_full_catalogue(whole.dir, {testing::sample_entries()[1], testing::sample_entries()[3]}, 3);
            whole.dir.write("IN.CSV", numbered_rows(rows));
            import(whole.fs, "IN.CSV");
            return export_text(whole.fs, whole.dir, true);
        }();
        p.dir.write("IN.CSV", numbered_rows(rows));
        const utility::ImportPreview pv = utility::preview_import(p.fs, "IN.CSV");
        ASSERT_TRUE(pv.ok());
        // Armed after the rebuild and the preview, so that k counts writes of the import alone. It
        // is cleared again before the checks, because the export they use writes a file too.
        p.fs.cut_short_nth(k, 100, error::disk_full);
        const utility::ImportResult r = utility::run_import(p.fs, "IN.CSV", pv);
        p.fs.clear_faults();
        const std::int64_t count = testing::expect_whole_and_linked(p.dir);
        // The entries there are the file's first ones, whole.
        const std::string now = export_text(p.fs, p.dir, true);
        // Comparing with the start of the full export, not the whole, allows for an import that
        // stopped early, but not for a gap, a changed order or a half-written entry.
        EXPECT_EQ(expected_all.substr(0, now.size()), now) << "write " << k;
        EXPECT_EQ(count, 2 + static_cast<std::int64_t>(r.imported)) << "write " << k;
        // An index change that failed may have left its index true, or not:
        // then the check reports it and the rebuild mends it.
        if (r.failed_index) {
            // Done only when the import itself says an index change failed. In the other rounds
            // the check must come out clean without help, which shows that the report can be
            // relied on.
            ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
        }
        EXPECT_TRUE(utility::check_catalogue(p.fs).clean()) << "write " << k;
        if (r.outcome == ImportOutcome::done) {
            EXPECT_EQ(r.imported, static_cast<std::uint64_t>(rows));
            break;
        }
        EXPECT_EQ(r.outcome, ImportOutcome::failed) << "write " << k;
        EXPECT_EQ(r.error, error::disk_full) << "write " << k;
        // Stops the loop should an import go on failing when no fault is left to meet.
        ASSERT_LT(k, 400);
    }
}

TEST(Spreadsheet, AFullDiskAtAnyWriteOfChangesAndNewEntriesPutsBackWhatItMet) {
    // Changes and new entries in batches of two, every write in turn failing
    // part way: what the import reports written is there, nothing else (no
    // batch left behind past the count).
    const std::string rows = "ENTRY,TYPE,CONDITION\r\n,NEW 1,A\r\n,NEW 2,B\r\n1,FIRST,C\r\n,NEW 3,D\r\n,NEW 4,E\r\n"
                             "2,SECOND,F\r\n,NEW 5,G\r\n";
    for (int k = 1;; ++k) {
        ProgramRun p;
        testing::write_full_catalogue(p.dir, {testing::sample_entries()[1], testing::sample_entries()[3]}, 3, true);
        ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
        p.dir.write("IN.CSV", rows);
        utility::ImportOptions options;
        // Batches of two, with changes to entries 1 and 2 standing between the new rows, put
        // faults at the borders of batches as well as inside them, among both kinds of write.
        options.batch_entries = 2;
        const utility::ImportPreview pv = utility::preview_import(p.fs, "IN.CSV", options);
        ASSERT_TRUE(pv.ok()) << pv.error;
        p.fs.cut_short_nth(k, 100, error::disk_full);
        const utility::ImportResult r = utility::run_import(p.fs, "IN.CSV", pv, options);
        p.fs.clear_faults();
        const std::int64_t count = testing::expect_whole_and_linked(p.dir);
        EXPECT_EQ(count, 2 + static_cast<std::int64_t>(r.imported)) << "write " << k;
        // Stricter than the check for whole and linked entries, which accepts entries past the
        // count. After a failed write the program is still running and can put things back, so the
        // main file must end exactly at the count.
        EXPECT_EQ(p.dir.read("VELM.DAT").size(), static_cast<std::size_t>(count) * storage::EntryRecord::length)
            << "write " << k << ": nothing past the count";
        if (r.failed_index || r.outcome == ImportOutcome::failed) {
            ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
        }
        EXPECT_TRUE(utility::check_catalogue(p.fs).clean()) << "write " << k;
        if (r.outcome == ImportOutcome::done) {
            // The last round meets no fault and must account for every row: NEW 1 to NEW 5 are
            // new, and the rows for entries 1 and 2 are changes.
            EXPECT_EQ(r.imported, 5u);
            EXPECT_EQ(r.changed, 2u);
            break;
        }
        EXPECT_EQ(r.outcome, ImportOutcome::failed) << "write " << k;
        ASSERT_LT(k, 400);
    }
}

// A check that found an index broken or a key held twice.
bool broken_or_doubled(const utility::CheckResult& check) {
    // Looks for these two findings alone. Others, such as keys missing for entries not yet
    // counted, are to be expected after a kill and must not fail the test.
    return std::any_of(check.lines.begin(), check.lines.end(), [](const std::string& l) {
        return l.find("DAMAGED") != std::string::npos || l.find("HELD TWICE") != std::string::npos;
    });
}

TEST(Spreadsheet, AKillAtAnyMomentLeavesWholeLinkedEntriesThatTheNextStartCounts) {
    // A real kill -9 of a process importing, once the main file has grown
    // past a given number of entries (so wherever the import has got to),
    // batches of 64 entries, the keys taken one by one or the indexes built
    // afresh at the end.
    const int rows = 3000;
    const std::string text = numbered_rows(rows);
    const std::string expected_all = [&] {
        ProgramRun whole;
        testing::write_full_catalogue(whole.dir, {testing::sample_entries()[1]}, 3);
        whole.dir.write("IN.CSV", text);
        import(whole.fs, "IN.CSV");
        return export_text(whole.fs, whole.dir, true);
    }();
    for (const std::uint64_t rebuild_from : {std::uint64_t{1} << 40, std::uint64_t{0}}) {
        for (const std::size_t after : {0, 1, 2, 7, 40, 300, 1500}) {
            const std::string what = std::string(rebuild_from ? "keys one by one" : "indexes afresh") + ", killed after " +
                                     std::to_string(after);
            TempDir dir;
            testing::write_full_catalogue(dir, {testing::sample_entries()[1]}, 3, true);
            // The real file system, since the writing is done by another process and this one has
            // to see the file grow and then read what was left.
            auto fs = platform::make_host_file_system(dir.str());
            ASSERT_TRUE(utility::rebuild_indexes(*fs).ok());
            dir.write("IN.CSV", text);
            utility::ImportOptions options;
            options.batch_entries = 64;
            options.rebuild_from = rebuild_from;
            // The preview is made before the fork, so the child does nothing but import, and
            // growth of the main file means the import is under way.
            const utility::ImportPreview pv = utility::preview_import(*fs, "IN.CSV", options);
            ASSERT_TRUE(pv.ok());
            const pid_t child = ::fork();
            // The child leaves through _exit, so it runs neither the rest of the test nor the
            // destructors and exit handlers it shares with its parent, which could clear away the
            // folder being looked at.
            if (child == 0) {
                utility::run_import(*fs, "IN.CSV", pv, options);
                ::_exit(0);
            }
            const std::filesystem::path main = dir.path() / "VELM.DAT";
            // Waits until the main file is longer than the first entry and the given number of new
            // ones. For 7 that is more than 8 records. The number of waits is limited, so a child
            // that fails to write cannot hold up the test for ever.
            for (int wait = 0; wait < 100000 && std::filesystem::file_size(main) <= (after + 1) * storage::EntryRecord::length; ++wait)
                ::usleep(50);
            ::kill(child, SIGKILL);
            // Waiting for the child makes sure it is gone, and with it any write still under way,
            // before the files are read. It also leaves no dead process behind for the next round.
            int status = 0;
            ::waitpid(child, &status, 0);
            testing::expect_whole_and_linked(dir, true);
            // The trees are whole when they are replaced whole.
            if (!rebuild_from) {
                EXPECT_FALSE(broken_or_doubled(utility::check_catalogue(*fs))) << what;
            }
            // Does what the next start would do with entries written but not yet counted. Checked
            // again afterwards, the catalogue must still be whole, with the count this returned.
            const std::int64_t count = testing::take_in_past_count(*fs, dir);
            EXPECT_EQ(testing::expect_whole_and_linked(dir, true), count) << what;
            // The wait ended with more than after + 1 records' worth of bytes in the file, so at
            // least that many whole records were there. Each must now be counted, even if the kill
            // came before the batch's count was written.
            EXPECT_GE(static_cast<std::size_t>(count), after + 1) << what;
            // Nothing saved is lost: the entries are the file's first rows, whole.
            const std::string now = export_text(*fs, dir, true);
            EXPECT_EQ(expected_all.substr(0, now.size()), now) << what;
            // A kill may cut an index change short, or leave the index feature
            // off before the indexes are built afresh: the check reports it,
            // the rebuild mends it.
            ASSERT_TRUE(utility::rebuild_indexes(*fs).ok());
            EXPECT_TRUE(utility::check_catalogue(*fs).clean()) << what;
        }
    }
}

}  // namespace
}  // namespace velm
