// The utilities' second part on the scripted console: the menu's new items,
// the export and import screens (the preview, refusal of a bad file), the
// backup and restore screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "spreadsheet_fixture.hpp"
#include "utility/jobs/backups.hpp"
#include "utility_fixture.hpp"

namespace velm {
namespace {

using testing::ProgramRun;
using testing::UtilityRun;

// Plays key scripts to the utilities' menu and compares the text at fixed places on the screen,
// and the files left in a scratch folder, with what is expected. A test makes one Screens, runs a
// script, looks at the screen where the keys ended, then calls start() before a longer script that
// begins again at the menu. The folder outlives start(), so a file or backup made by one script is
// there for the next; the order of the scripts within a test therefore matters.
struct Screens {
    ProgramRun p;
    std::unique_ptr<UtilityRun> u;
    explicit Screens(int level = 1) {
        std::vector<testing::FullEntry> entries = testing::sample_entries();
        // The counts below rest on these three: entries added by an import begin at 4, and the
        // export finds two entries in use and one deleted.
        entries.resize(3);
        testing::write_full_catalogue(p.dir, entries, level);
        start();
    }
    // The time stamp belongs to the new UtilityRun, so it has to be set again each time. Being
    // fixed, it makes the name of a backup's folder known beforehand: VELM-20260102-030405.
    void start() {
        u = std::make_unique<UtilityRun>(p.dir.str());
        u->utility.time_stamp = [] { return std::string("20260102-030405"); };
    }
    std::string at(int row, int col, int n) const { return u->text_at(row, col, n); }
    // The text on the screen from a place, as long as `text`.
    std::string at(int row, int col, std::string_view text) const { return at(row, col, static_cast<int>(text.size())); }
};

// The length of `text` decides how many cells are compared, so whatever stands after it on the row
// is not looked at. A failure prints the whole screen.
#define EXPECT_SHOWN(s, row, col, text) EXPECT_EQ((s).at(row, col, std::string_view(text)), text) << (s).u->screen()

TEST(FunctionScreens, TheMenuHoldsTenItems) {
    Screens s;
    EXPECT_FALSE(s.u->run(""));
    const char* items[] = {" <4> EXPORT TO A SPREADSHEET (CSV FILE) ", " <5> IMPORT FROM A SPREADSHEET (CSV FILE) ",
                           " <6> BACK UP THE CATALOG ", " <7> RESTORE A BACKUP ", " <8> PRINT THE PRINTER FILE ",
                           " <9> BACK TO THE CATALOG PROGRAM ", " <0> NAME THE FIELD LABELS ",
                           " <I> INVENTORY FOR THE INSURER, PHOTOS "};
    // The items compared stand one to a row, from <4> on row 15 to <I> on row 22.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.at(15 + i, 21, static_cast<int>(std::strlen(items[i]))), items[i]) << s.u->screen();
    EXPECT_EQ(s.at(25, 1, 26), " 0-9, I OR ENTER - CHOOSE ");
}

TEST(FunctionScreens, ExportAsksTheFileAndTheDeletedEntries) {
    Screens s;
    EXPECT_FALSE(s.u->run("4{ENTER}N"));
    EXPECT_SHOWN(s, 10, 4, "FILE NAME (ENTER FOR VELM.CSV):");
    EXPECT_SHOWN(s, 18, 4, "2 ENTRIES WRITTEN TO VELM.CSV, 8 COLUMNS. 1 DELETED ENTRY WAS LEFT OUT.");
    const std::string written = s.p.dir.read("VELM.CSV");
    // A line end for the header row and one for each of the two entries in use; a third entry
    // would make it 4.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 3);

    s.start();
    EXPECT_FALSE(s.u->run("4list.csv{ENTER}Y"));
    EXPECT_SHOWN(s, 18, 4, "3 ENTRIES WRITTEN TO list.csv (1 DELETED), 8 COLUMNS.");
    EXPECT_TRUE(s.p.dir.exists("list.csv")) << "the name as typed";

    // The list.csv written by the script before is still in the folder, which is what brings up
    // the question.
    s.start();
    EXPECT_FALSE(s.u->run("4list.csv{ENTER}N"));
    EXPECT_SHOWN(s, 13, 4, "THE FILE EXISTS. REPLACE IT? (Y/N) ");

    // Never over a catalogue's file, this one's or another's, whatever the case.
    const std::string catalogue = s.p.dir.read("VELM.DAT");
    // The catalogue's own file, one in small letters, two of other catalogues and one in a folder
    // the test never makes: the name alone decides.
    for (const char* name : {"VELM.DAT", "velm.da2", "STAMPS.DAT", "VELMXX01.NDX", "sub/X.PTO"}) {
        s.start();
        EXPECT_FALSE(s.u->run(std::string("4") + name + "{ENTER}"));
        EXPECT_SHOWN(s, 12, 4, "THAT IS THE NAME OF A CATALOG FILE: NOTHING IS WRITTEN. NAME A .CSV FILE.");
    }
    EXPECT_EQ(s.p.dir.read("VELM.DAT"), catalogue);
    EXPECT_FALSE(s.p.dir.exists("STAMPS.DAT"));
}

TEST(FunctionScreens, ImportShowsThePreviewAndImportsAfterABackup) {
    Screens s;
    // Row 2 names entry 2 and gives it a new VALUE; rows 3 and 4 have no ENTRY and become new
    // entries; row 5 names entry 9, which does not exist. COLOUR is no field, so the columns
    // screen comes before the preview.
    s.p.dir.write("VELM.CSV", "ENTRY,TYPE,DESCRIPTION,VALUE,COLOUR\n2,F1E2,F2E2,950,BLUE\n,CUP,TEA CUP,\"1,250\",RED\n,MUG," +
                                  std::string(70, 'M') + ",ABOUT 5,\n9,X,,,\n");
    // A heading that names no field: taken as one, or skipped.
    EXPECT_FALSE(s.u->run("5{ENTER}"));
    EXPECT_SHOWN(s, 1, 21, "IMPORT FROM A SPREADSHEET: COLUMNS");
    EXPECT_SHOWN(s, 3, 4, "1 HEADING OF THE FILE NAMES NO FIELD OF THE CATALOG.");
    EXPECT_SHOWN(s, 7, 4, " 1 ENTRY");
    EXPECT_SHOWN(s, 8, 4, " 2 TYPE");
    EXPECT_SHOWN(s, 7, 30, " 4 SOURCE/MFGR");
    EXPECT_SHOWN(s, 8, 56, " 8 STATUS");
    EXPECT_SHOWN(s, 17, 4, "COLUMN 5, \"COLOUR\" (FIRST ROW: \"BLUE\"):");
    EXPECT_SHOWN(s, 18, 4, "TAKE AS COLUMN NUMBER (ENTER TO SKIP):");
    s.start();
    EXPECT_FALSE(s.u->run("5{ENTER}9{ENTER}"));
    // A catalogue of level 1 has columns 1 to 8, so 9 is the first number outside the list.
    EXPECT_SHOWN(s, 19, 4, "THERE IS NO COLUMN 9 IN THE LIST.");

    s.start();
    EXPECT_FALSE(s.u->run("5{ENTER}{ENTER}"));
    EXPECT_SHOWN(s, 1, 21, "IMPORT FROM A SPREADSHEET: PREVIEW");
    EXPECT_SHOWN(s, 3, 2, "FILE VELM.CSV: 4 ROWS.");
    // Each of the 4 rows is counted once: 2 new, 1 changed, 0 unchanged, 1 refused. The new ones
    // follow the last entry, 3, and so become 4 and 5.
    EXPECT_SHOWN(s, 4, 2, "NEW: 2 (TO BE ENTRIES 4 TO 5). CHANGED: 1 (VALUE 1). UNCHANGED: 0. REFUSED: 1.");
    EXPECT_SHOWN(s, 5, 2, "4 OF 5 COLUMNS TAKEN. SKIPPED: COLOUR (SKIPPED).");
    EXPECT_SHOWN(s, 7, 2, "ENTRY      TYPE                 DESCRIPTION               VALUE     STATUS");
    EXPECT_SHOWN(s, 8, 2, "2          F1E2                 F2E2                      950       SAVED");
    EXPECT_SHOWN(s, 9, 2, "NEW        CUP                  TEA CUP                   1250      SAVED");
    // The preview shows 25 characters of a DESCRIPTION, while the entry itself keeps 60 of the 70,
    // as the note on row 13 says.
    EXPECT_SHOWN(s, 10, 2, "NEW        MUG                  MMMMMMMMMMMMMMMMMMMMMMMMM ABOUT 5   SAVED");
    EXPECT_SHOWN(s, 12, 2, "CUT TO FIT: 1   NOT NUMBERS: 1   CHARACTERS REPLACED: 0   EMPTY ROWS: 0");
    EXPECT_SHOWN(s, 13, 2, "ROW 4: DESCRIPTION CUT TO 60 CHARACTERS");
    EXPECT_SHOWN(s, 14, 2, "ROW 4: VALUE \"ABOUT 5\" IS NOT A NUMBER (KEPT AS TEXT)");
    EXPECT_SHOWN(s, 15, 2, "ROW 5: THERE IS NO ENTRY 9 (THE LAST IS 3): REFUSED");
    EXPECT_SHOWN(s, 22, 2, "WRITE 2 NEW ENTRIES AND THE 1 CHANGED ENTRY, AFTER A BACKUP? (Y/N) ");
    // The script ends at the Y/N question, so the catalogue must still have its three records and
    // no backup may have been made.
    EXPECT_EQ(s.p.dir.read("VELM.DAT").size(), 3u * storage::EntryRecord::length) << "nothing written yet";
    EXPECT_FALSE(s.p.dir.exists("BACKUP"));

    s.start();
    EXPECT_FALSE(s.u->run("5{ENTER}{ENTER}Y"));
    EXPECT_SHOWN(s, 18, 4, "2 NEW (ENTRIES 4 TO 5), 1 CHANGED (VALUE 1), 0 UNCHANGED, 1 REFUSED.");
    EXPECT_SHOWN(s, 19, 4, "THE CATALOG AS IT WAS IS IN BACKUP/VELM-20260102-030405.");
    // Three entries before and two added; the refused row leaves no gap.
    EXPECT_EQ(testing::expect_whole_and_linked(s.p.dir), 5);
    EXPECT_TRUE(s.p.dir.exists("BACKUP/VELM-20260102-030405/BACKUP.LST"));

    // Again: every row is unchanged, refused or the same as an entry now.
    s.start();
    EXPECT_FALSE(s.u->run("5{ENTER}{ENTER}"));
    // Rows 3 and 4 now equal entries 4 and 5. Row 4 is found although the file holds 70 letters
    // and the entry 60, so it is the text cut to fit that has to be compared.
    EXPECT_SHOWN(s, 21, 2, "ADD THE 2 DUPLICATES AS NEW ENTRIES TOO? (Y/N) ");
    s.start();
    EXPECT_FALSE(s.u->run("5{ENTER}{ENTER}N"));
    EXPECT_SHOWN(s, 22, 2, "NOTHING TO IMPORT: NO ROW ADDS OR CHANGES AN ENTRY. NOTHING WAS WRITTEN.");
}

TEST(FunctionScreens, DuplicatesAreAddedOnlyWhenTheUserSaysSo) {
    Screens s;
    // There is no ENTRY column, so the row can only be new, and its six fields are those of an
    // entry already there. Every heading names a field, which is why the preview comes without a
    // question about columns.
    s.p.dir.write("IN.CSV", "TYPE,DESCRIPTION,SOURCE/MFGR,YEAR/PERIOD,NOTE,VALUE\nF1E2,F2E2,F3E2,F4E2,F5E2,ABOUT 5\n");
    EXPECT_FALSE(s.u->run("5IN.CSV{ENTER}"));
    EXPECT_SHOWN(s, 4, 2, "NEW: 0. CHANGED: 0. UNCHANGED: 0. REFUSED: 0. THE SAME AS ENTRIES THERE: 1");
    EXPECT_SHOWN(s, 5, 2, "NEW ROW (A DUPLICATE).");
    EXPECT_SHOWN(s, 21, 2, "ADD THE 1 DUPLICATE AS NEW ENTRIES TOO? (Y/N) ");
    s.start();
    EXPECT_FALSE(s.u->run("5IN.CSV{ENTER}N"));
    EXPECT_SHOWN(s, 22, 2, "NOTHING TO IMPORT: NO ROW ADDS OR CHANGES AN ENTRY. NOTHING WAS WRITTEN.");
    s.start();
    // The first Y takes the duplicate in, the second agrees to the writing.
    EXPECT_FALSE(s.u->run("5IN.CSV{ENTER}YY"));
    EXPECT_SHOWN(s, 18, 4, "1 NEW (ENTRY 4), 0 CHANGED, 0 UNCHANGED, 0 REFUSED, 1 DUPLICATE ADDED.");
}

TEST(FunctionScreens, ABadFileIsRefusedOnItsScreenNamingTheRow) {
    Screens s;
    s.p.dir.write("BAD.CSV", "TYPE,DESCRIPTION\nCUP\n");
    const auto before = testing::folder_files(s.p.dir);
    EXPECT_FALSE(s.u->run("5BAD.CSV{ENTER}"));
    EXPECT_SHOWN(s, 17, 4, "THE FILE CANNOT BE IMPORTED. NOTHING WAS WRITTEN:");
    EXPECT_SHOWN(s, 18, 4, "ROW 2 HAS 1 FIELD, THE HEADER ROW 2.");
    // Running the program leaves its lock file in the folder, which the listing made before it
    // lacks.
    auto after = testing::folder_files(s.p.dir);
    after.erase("VELM.LCK");
    EXPECT_EQ(after, before);
    EXPECT_FALSE(s.p.dir.exists("BACKUP"));
}

TEST(FunctionScreens, BackUpThenRestoreAndUndoTheRestore) {
    Screens s(5);
    auto catalogue_files = [&] {
        auto files = testing::folder_files(s.p.dir);
        files.erase("VELM.LCK");
        return files;
    };
    const auto then = catalogue_files();
    EXPECT_FALSE(s.u->run("6"));
    EXPECT_SHOWN(s, 18, 4, "THE CATALOG IS BACKED UP IN BACKUP/VELM-20260102-030405:");
    EXPECT_SHOWN(s, 19, 4, "5 FILES, 2,352 BYTES, EACH COPY CHECKED.");

    // One entry at level 1 in place of three at level 5, so that a restore has to bring back both
    // the number of entries and the files of the higher level.
    testing::write_full_catalogue(s.p.dir, {testing::sample_entries()[3]}, 1);
    const auto changed = catalogue_files();
    s.start();
    // start() sets the stamp of the first backup again. The restore makes a backup too, and it
    // needs a name of its own.
    s.u->utility.time_stamp = [] { return std::string("20260103-000000"); };
    EXPECT_FALSE(s.u->run("7"));
    EXPECT_SHOWN(s, 8, 4, "MADE                   ENTRIES  WHY               SIZE");
    EXPECT_SHOWN(s, 9, 3, " 2026-01-02 03:04:05          3  BY HAND           5 FILES, 2,352 BYTES ");
    EXPECT_EQ(s.u->console.attribute_at(9, 3).bg, 7) << "the newest chosen";
    s.start();
    s.u->utility.time_stamp = [] { return std::string("20260103-000000"); };
    EXPECT_FALSE(s.u->run("7{ENTER}"));
    EXPECT_SHOWN(s, 22, 4, "RESTORE VELM AS IT WAS ON 2026-01-02 03:04:05? (Y/N) ");
    s.start();
    s.u->utility.time_stamp = [] { return std::string("20260103-000000"); };
    EXPECT_FALSE(s.u->run("7{ENTER}Y"));
    EXPECT_SHOWN(s, 18, 4, "RESTORED FROM BACKUP/VELM-20260102-030405: 5 FILES PUT BACK.");
    EXPECT_SHOWN(s, 19, 4, "THE FILES AS THEY WERE ARE IN BACKUP/VELM-20260103-000000:");
    EXPECT_EQ(catalogue_files(), then);

    // The undo: the backup the restore made, the newest, at the top.
    s.start();
    // A second later than the first restore, as this restore also backs up what it replaces.
    s.u->utility.time_stamp = [] { return std::string("20260103-000001"); };
    EXPECT_FALSE(s.u->run("7"));
    EXPECT_SHOWN(s, 9, 3, " 2026-01-03 00:00:00          1  BEFORE A RESTORE  5 FILES, 1,880 BYTES ");
    s.start();
    s.u->utility.time_stamp = [] { return std::string("20260103-000001"); };
    // Down and up come back to the newest backup, so moving the choice is tried without changing
    // what is restored.
    EXPECT_FALSE(s.u->run("7{DOWN}{UP}{ENTER}Y"));
    EXPECT_SHOWN(s, 18, 4, "RESTORED FROM BACKUP/VELM-20260103-000000: 5 FILES PUT BACK.");
    EXPECT_EQ(catalogue_files(), changed);
}

}  // namespace
}  // namespace velm
