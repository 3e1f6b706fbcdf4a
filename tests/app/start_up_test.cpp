/*
 * Checks what the program does between its start and the first menu: creating default files,
 * taking over colours, name, level and counts, and coping with counts or file sizes that do not
 * fit. The tests prepare files byte by byte, start the program with few or no keys and compare the
 * menu, the app state and the folder. Some change a file while the program is up and enter it
 * again at a chosen place, which separates what is read at a reload from what is kept. The largest
 * cases use a sparse main file and count file operations.
 */
#include "app/start_up.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "index/index_build.hpp"

#include "storage/formats.hpp"
#include "storage/record_buffer.hpp"
#include "support/catalogue_bytes.hpp"
#include "support/program_run.hpp"

namespace velm {
namespace {

using testing::ProgramRun;

// The cast is needed because 178 does not fit a signed char; the cell value read back is the same
// byte.
const std::string shade(22, static_cast<char>(178));

TEST(StartUp, FreshFolderCreatesTheDefaultFilesAndPaintsTheMenu) {
    ProgramRun p;
    // False means that the program has not ended: it is at the menu waiting for a key when the
    // script runs out.
    EXPECT_FALSE(p.run(""));
    EXPECT_TRUE(p.dir.exists("VELM.BMS"));
    EXPECT_TRUE(p.dir.exists("VELM.DAT"));
    EXPECT_TRUE(p.dir.exists("VELM.PTO"));
    // These two files depend on the level, and a fresh folder starts as COLLECTOR.
    EXPECT_FALSE(p.dir.exists("VELM.DA2"));
    EXPECT_FALSE(p.dir.exists("VELM.DA3"));
    EXPECT_EQ(p.dir.read("VELM.DAT"), "");
    EXPECT_EQ(p.console.active_page(), 1);
    EXPECT_EQ(p.console.visible_page(), 1);

    EXPECT_EQ(p.row(1), shade + "  FOR MEMORABILIA COLLECTIONS  " + shade + std::string(5, ' '));
    EXPECT_EQ(p.text_at(5, 28, 22), " <1> Make New Entries ");
    EXPECT_EQ(p.text_at(7, 28, 28), " <2> Edit An Existing Entry ");
    EXPECT_EQ(p.text_at(9, 28, 30), " <3> Search / Printed Reports ");
    EXPECT_EQ(p.text_at(11, 28, 23), " <4> Catalog Utilities ");
    EXPECT_EQ(p.text_at(13, 28, 30), " <5> File Name [ VELM       ] ");
    EXPECT_EQ(p.text_at(15, 28, 28), " <6> Level [ COLLECTOR    ] ");
    EXPECT_EQ(p.text_at(19, 30, 19), "Select a function: ");
    // The offsets in replace count from 0, so the three parts begin in columns 1, 33 and 69 of the
    // screen.
    std::string key_line(80, ' ');
    key_line.replace(0, 19, " F1 - TOGGLE COLOR ");
    key_line.replace(32, 15, " INDEX [ OFF ] ");
    key_line.replace(68, 11, " F10 - DOS ");
    EXPECT_EQ(p.row(25), key_line);
    EXPECT_EQ(p.console.cursor().row, 19);
    // The prompt fills columns 30 to 48, so the cursor stands on its last blank and not behind it.
    EXPECT_EQ(p.console.cursor().col, 48);
    EXPECT_TRUE(p.console.cursor().shown);
    // White on black; item 1 and the key line reversed.
    EXPECT_EQ(p.console.attribute_at(7, 30), (console::Attribute{7, 0}));
    EXPECT_EQ(p.console.attribute_at(5, 30), (console::Attribute{0, 7}));
    EXPECT_EQ(p.console.attribute_at(25, 2), (console::Attribute{0, 7}));
    // The title of the program start stays behind on page 0.
    EXPECT_EQ(p.console.row_text(0, 1).substr(0, std::string(app::title_line).size()), app::title_line);
}

TEST(StartUp, SettingsColoursAndNameReachTheMenu) {
    ProgramRun p;
    // With the index switch at 0 the test needs no index files.
    p.dir.write("VELM.BMS", testing::settings_record(15, 1, "COINS.DAT") + testing::index_record(0));
    p.run("");
    EXPECT_EQ(p.text_at(13, 28, 30), " <5> File Name [ COINS      ] ");
    EXPECT_EQ(p.console.attribute_at(7, 30), (console::Attribute{15, 1}));
    // Item 1 is selected, so it shows the pair from the settings swapped.
    EXPECT_EQ(p.console.attribute_at(5, 30), (console::Attribute{1, 15}));
    EXPECT_EQ(p.app->colours.highlight, 14);
    EXPECT_TRUE(p.dir.exists("COINS.DAT"));
    EXPECT_TRUE(p.dir.exists("COINS.PTO"));
}

TEST(StartUp, NameFieldStartingWithABlankGivesTheDefaultCatalogue) {
    ProgramRun p;
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, " STAMPS.DAT"));
    p.run("");
    EXPECT_EQ(p.text_at(13, 28, 30), " <5> File Name [ VELM       ] ");
    // The default name is used for this run but not written back; the field keeps its blank and
    // its padding.
    EXPECT_EQ(p.dir.read("VELM.BMS").substr(4, 14), " STAMPS.DAT   ");
}

TEST(StartUp, LevelAndNamesFromTheParameterFile) {
    const std::pair<int, const char*> cases[] = {
        {0, "COLLECTOR   "}, {1, "COLLECTOR   "}, {2, "ADVANCED    "}, {3, "ADVANCED    "},
        {5, "INSURANCE   "}, {6, "NOT SET     "}, {-4, "COLLECTOR   "},
    };
    for (auto [level, name] : cases) {
        ProgramRun p;
        p.dir.write("VELM.PTO", testing::int16_bytes(level) + std::string(12, '\0'));
        p.run("");
        EXPECT_EQ(p.text_at(15, 41, 12), name) << level;
        EXPECT_EQ(p.dir.exists("VELM.DA2"), level > 2) << level;
        EXPECT_EQ(p.dir.exists("VELM.DA3"), level > 4) << level;
    }
}

TEST(StartUp, LoadingTextOnlyAfterTheFirstStart) {
    ProgramRun p;
    p.run("");
    // Clears the page the menu was painted on, so that the text read next was written by
    // after_pages alone.
    p.console.select_pages(1, 1);
    p.console.clear_page();
    app::after_pages(*p.app);
    EXPECT_EQ(p.text_at(1, 1, 26), " - LOADING NEW SETTINGS - ");
    // Setting the flag back makes the same call behave as on the first start, when nothing is
    // announced.
    p.app->first_start = true;
    p.console.clear_page();
    app::after_pages(*p.app);
    EXPECT_EQ(p.text_at(1, 1, 26), std::string(26, ' '));
}

TEST(StartUp, FullRestartSwitchesSinglePageModeOff) {
    ProgramRun p;
    p.run("{F6}");
    EXPECT_TRUE(p.app->single_page_mode);
    EXPECT_EQ(p.console.char_at(1, 2), 176);
    EXPECT_EQ(p.console.char_at(1, 78), 176);
    // The level screen ends in a full restart.
    p.run_from(app::Place::main_menu, "6{F1}");
    // The mode was set in this same app, so its being off shows that the restart cleared it.
    EXPECT_FALSE(p.app->single_page_mode);
    EXPECT_EQ(p.console.char_at(1, 2), 178);
}

TEST(StartUp, ChangedSettingsTakeEffectAtTheReload) {
    ProgramRun p;
    p.run("");
    // Changed behind the back of the running program, which still holds 7 on 0 from its start.
    p.dir.write("VELM.BMS", testing::settings_record(2, 0, "VELM.DAT"));
    p.run_from(app::Place::main_menu, "{F6}");  // painted again, no reload
    EXPECT_EQ(p.console.attribute_at(7, 30), (console::Attribute{7, 0}));
    p.run_from(app::Place::main_menu, "6X");  // the level screen left with another key reloads
    EXPECT_EQ(p.console.attribute_at(7, 30), (console::Attribute{2, 0}));
}

TEST(StartUp, AnEntryCountBeyondTheMainFileCountsOnlyItsRecords) {
    ProgramRun p;
    p.run("1A{F5}B{F5}{F10}");
    // A damaged count: 1e30 as the double of parameter record 1.
    storage::RecordBuffer counts(storage::ParameterRecord::layout);
    // Filled in through the record layout, so the number gets the byte form the program reads.
    counts.set_double_number(storage::ParameterRecord::entry_count, 1e30);
    std::string pto = p.dir.read("VELM.PTO");
    // The count takes eight bytes after the 16-bit level. Record 1 begins at the start of the
    // file, so offset 2 is right in the buffer and in the file alike.
    pto.replace(2, 8, std::string(reinterpret_cast<const char*>(counts.bytes().data()) + 2, 8));
    p.dir.write("VELM.PTO", pto);
    p.run_from(app::Place::catalogue_reload, "");
    EXPECT_EQ(p.app->catalogue.entry_count, 2);
    // One past the last entry, the place for the next new one: 2 + 1 = 3.
    EXPECT_EQ(p.app->catalogue.current_entry, 3);
    // A search scans the two entries and ends.
    p.run_from(app::Place::main_menu, "3Z{F8}");
    // The search takes its end from the corrected count; with 1e30 it would have no practical end.
    EXPECT_EQ(p.app->search.scan_end, 2);
    EXPECT_EQ(p.text_at(18, 48, 22), "NO OTHER MATCHES FOUND");
}

// A catalogue of `records` main records, sparse: only the last is an
// entry (BELL, in use), which the parameters count and name the newest.
void sparse_catalogue(ProgramRun& p, storage::RecordNumber records, storage::RecordNumber counted) {
    using storage::EntryRecord, storage::ParameterRecord;
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "VELM.DAT") + testing::index_record(1));
    auto fs = platform::make_host_file_system(p.dir.str());
    // Empty but valid indexes, because the settings written above switch the index on.
    for (const char* n : {"VELMXX01", "VELMXX02", "VELMXX03"}) ASSERT_EQ(index::create_index(*fs, n, {}), 0);
    storage::RecordBuffer entry(EntryRecord::layout);
    entry.set_text(EntryRecord::type, "BELL");
    entry.set_integer(EntryRecord::status, storage::entry_status::in_use);
    // The sole entry names itself as both its predecessor and its successor.
    entry.set_single(EntryRecord::prev_entry, static_cast<double>(records));
    entry.set_single(EntryRecord::next_entry, static_cast<double>(records));
    // Opened directly so that a single record can be placed far into the file without building the
    // part before it in memory.
    const int fd = ::open((p.dir.path() / "VELM.DAT").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Record numbers start at 1, so record n begins at (n - 1) * length. Both factors are widened
    // first, so the product is formed in off_t.
    const off_t at = static_cast<off_t>(records - 1) * static_cast<off_t>(EntryRecord::length);
    // Writing beyond the end leaves a gap that reads as zeros and needs next to no disk space on
    // file systems that support it.
    ASSERT_EQ(::pwrite(fd, entry.bytes().data(), EntryRecord::length, at), static_cast<ssize_t>(EntryRecord::length));
    ::close(fd);
    storage::RecordBuffer counts(ParameterRecord::layout), newest(ParameterRecord::layout);
    counts.set_double_number(ParameterRecord::entry_count, static_cast<double>(counted));
    // The newest entry is kept in a different record from the count, so it gets a buffer of its
    // own.
    newest.set_single(ParameterRecord::last_entry, static_cast<double>(counted));
    auto text = [](const storage::RecordBuffer& r) { return std::string(reinterpret_cast<const char*>(r.bytes().data()), r.size()); };
    const std::string empty(ParameterRecord::length, '\0');
    // Count in record 1, three empty records, newest entry in record 5; the place in the file is
    // what gives a record its meaning.
    p.dir.write("VELM.PTO", text(counts) + empty + empty + empty + text(newest));
}

TEST(StartUp, AFullCatalogueStartsWithoutWritingAnything) {
    // Exactly as many entries as entry numbers: nothing past the count to
    // take in, at this start or the next.
    ProgramRun p;
    // Count and file length agree at the highest entry number, so there is no number left after
    // the last record.
    sparse_catalogue(p, storage::max_record_number, storage::max_record_number);
    // The second start works on what the first left behind, so a repair begun by the first would
    // show up here.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        p.start_afresh();
        EXPECT_FALSE(p.run(""));
        EXPECT_EQ(p.text_at(19, 30, 19), "Select a function: ") << p.screen();
        EXPECT_EQ(p.app->catalogue.entry_count, storage::max_record_number);
        // Together with the truncate count this shows that no file was changed through p.fs,
        // whatever the screen says.
        EXPECT_EQ(p.fs.count(platform::FileOp::write), 0);
        EXPECT_EQ(p.fs.count(platform::FileOp::truncate), 0);
    }
}

TEST(StartUp, AMainFileLongerThanTheEntryNumbersIsRefusedUnread) {
    ProgramRun p;
    // One record more than there are entry numbers, while the count claims a single entry.
    sparse_catalogue(p, storage::max_record_number + 1, 1);
    EXPECT_FALSE(p.run(""));
    EXPECT_NE(p.screen().find("ERROR CODE:  63"), std::string::npos) << p.screen();
    // Reading through the main file would take far more than a hundred calls, so a low count shows
    // that its length alone led to the refusal.
    EXPECT_LT(p.fs.count(platform::FileOp::read), 100) << "the main file was read";
    EXPECT_EQ(p.fs.count(platform::FileOp::write), 0);
}

}  // namespace
}  // namespace velm
