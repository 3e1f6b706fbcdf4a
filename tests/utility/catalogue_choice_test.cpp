// Scripts that name their catalogue and folder (--catalogue, -C), backups
// kept tidy (--keep) and telling what they hold, and file names found as the
// catalogue program finds them.
#include <gtest/gtest.h>

#include <filesystem>

#include "spreadsheet_fixture.hpp"
#include "utility/jobs/backups.hpp"
#include "utility_fixture.hpp"

namespace velm {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
namespace status = utility::exit_status;

// VELM (named in the settings) with the sample entries, STAMPS beside it
// with one entry, PLATE.
void two_catalogues(ProgramRun& p) {
    // write_full_catalogue writes under the VELM names, so the STAMPS catalogue is written first
    // and renamed out of the way; in the other order the second write would replace the first.
    // VELM.BMS is not renamed, so both catalogues share one settings file.
    testing::write_full_catalogue(p.dir, {testing::sample_entries()[3]}, 1);
    fs::rename(p.dir.path() / "VELM.DAT", p.dir.path() / "STAMPS.DAT");
    fs::rename(p.dir.path() / "VELM.PTO", p.dir.path() / "STAMPS.PTO");
    testing::write_full_catalogue(p.dir, testing::sample_entries(), 1);
}

std::vector<std::string> folders_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // A directory iterator gives names in no fixed order. Sorting makes lists comparable and, for
    // backup folders of one catalogue, puts the oldest stamp first.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CatalogueChoice, EveryFlagWorksOnTheCatalogueNamedAndTheSettingsStayAsTheyAre) {
    ProgramRun p;
    two_catalogues(p);
    // Kept from before the runs, to compare the whole settings file byte for byte at the end.
    const std::string settings = p.dir.read("VELM.BMS");
    struct Case {
        std::vector<std::string_view> args;
        std::string out;  // the start of what it says
    };
    // The cases run in this order on one folder, and each sees what the earlier ones left: the
    // check comes after the rebuild, so it finds the indexes of STAMPS there. The first two also
    // show that the name may be in small letters, which the message repeats as typed, and that
    // --catalogue may stand before or after the job's flag.
    const Case cases[] = {
        {{"--catalogue", "stamps", "--export", "OUT.CSV"}, "velm-utility: 1 entry of stamps written to OUT.CSV\n"},
        {{"--rebuild", "--catalogue", "STAMPS"}, "velm-utility: indexes of STAMPS rebuilt from 1 records: TYPE 1 keys"},
        {{"--catalogue", "STAMPS", "--check"}, "velm-utility: check of STAMPS: clean"},
        {{"--catalogue", "STAMPS", "--label", "1", "LOT"}, "velm-utility: label 1 (NOTE) of STAMPS is now \"LOT \"\n"},
        {{"--catalogue", "STAMPS", "--backup"}, "velm-utility: STAMPS backed up in BACKUP/STAMPS-"},
        {{"--catalogue", "STAMPS", "--index", "off"}, "velm-utility: index feature off\n"},
    };
    for (const Case& c : cases) {
        const testing::ScriptRun r = testing::run_flags(p.fs, c.args);
        EXPECT_EQ(r.status, status::ok) << r.err;
        // Only the start is compared, because some messages go on with text that differs from run
        // to run, such as the time in a backup's folder name.
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
    }
    EXPECT_NE(p.dir.read("OUT.CSV").find("\"PLATE\""), std::string::npos) << p.dir.read("OUT.CSV");
    EXPECT_EQ(p.dir.read("OUT.CSV").find("BELL"), std::string::npos);
    // Index files take the catalogue's name filled up with X to six characters, then the index
    // number: STAMPS gives STAMPS01.NDX and VELM gives VELMXX01.NDX. The second must be absent, or
    // the rebuild went to the catalogue of the settings.
    EXPECT_TRUE(p.dir.exists("STAMPS01.NDX"));
    EXPECT_FALSE(p.dir.exists("VELMXX01.NDX"));
    // Label 1 takes the four bytes from offset 24, so the three letters of LOT are stored with a
    // blank after them.
    EXPECT_EQ(p.dir.read("STAMPS.PTO").substr(24, 4), "LOT ");
    // The index switch is one for the folder: only its two bytes change.
    std::string expected = settings;
    // "Off" is the 16-bit number 2 at offsets 22 and 23. All other bytes must match the copy taken
    // at the start, so naming STAMPS on the command line has not been written into the settings.
    expected.replace(22, 2, testing::int16_bytes(2));
    EXPECT_EQ(p.dir.read("VELM.BMS"), expected);

    // One name for each rule: STAMPS2 has a digit, STAMPS.DAT a dot although that very file
    // exists, and NINELETTR has nine characters.
    for (std::string_view bad : {"STAMPS2", "STAMPS.DAT", "NINELETTR"}) {
        const testing::ScriptRun r = testing::run_flags(p.fs, {"--catalogue", bad, "--check"});
        EXPECT_EQ(r.status, status::usage) << bad;
        EXPECT_EQ(r.err, "velm-utility: --catalogue " + std::string(bad) +
                             ": a catalogue name has at most 8 characters (10 with a drive such as B:), no \".\" and no digit 1 "
                             "to 9\n");
    }
    // COINS is a well-formed name, so it passes the rules above and fails only because its main
    // file is not there, with a message of its own.
    EXPECT_EQ(testing::run_flags(p.fs, {"--catalogue", "COINS", "--check"}).err,
              "velm-utility: there is no catalogue COINS.DAT in this folder; nothing done\n");
    // In turn: no name after the flag, the same with a job before it, the flag given twice, and a
    // folder given without a job to do in it.
    for (std::vector<std::string_view> args : {std::vector<std::string_view>{"--catalogue"}, {"--check", "--catalogue"},
                                               {"--catalogue", "A", "--catalogue", "B", "--check"}, {"-C", "x"}})
        EXPECT_EQ(testing::run_flags(p.fs, args).status, status::usage);
}

TEST(CatalogueChoice, DashCRunsInAnotherFolderFoundWithoutRegardToCase) {
    ProgramRun p;
    fs::create_directory(p.dir.path() / "Shelf");
    two_catalogues(p);
    // Only VELM's files move; those of STAMPS stay in the outer folder. An export that ignored -C
    // would find no VELM.DAT there.
    for (const char* f : {"VELM.DAT", "VELM.PTO", "VELM.BMS"}) fs::rename(p.dir.path() / f, p.dir.path() / "Shelf" / f);
    const testing::ScriptRun r = testing::run_flags(p.fs, {"-C", "SHELF", "--export", "out.csv"});
    EXPECT_EQ(r.status, status::ok) << r.err;
    EXPECT_EQ(r.out, "velm-utility: 3 entries of VELM written to out.csv; 1 deleted entry left out (--all takes them too)\n");
    // The export's relative name is taken from the folder given with -C, so the file lands beside
    // the catalogue.
    EXPECT_TRUE(p.dir.exists("Shelf/out.csv"));
    const testing::ScriptRun missing = testing::run_flags(p.fs, {"-C", "CELLAR", "--check"});
    // The command line itself is well formed here, so the status is "failed" and not "usage".
    EXPECT_EQ(missing.status, status::failed);
    EXPECT_EQ(missing.err, "velm-utility: -C CELLAR: error 76 (path not found); nothing done\n");
}

TEST(CatalogueChoice, NamesAreFoundWithoutRegardToCaseAndNewOnesKeepTheirs) {
    ProgramRun p;
    testing::write_full_catalogue(p.dir, testing::sample_entries(), 1);
    fs::create_directory(p.dir.path() / "LISTS");
    p.dir.write("LISTS/NEW.CSV", "TYPE\nMUG\n");
    const testing::ScriptRun imported = testing::run_flags(p.fs, {"--import", "lists/new.csv"});
    EXPECT_EQ(imported.status, status::ok) << imported.err;
    // An export over a file of that name in other letters replaces it.
    p.dir.write("OUT.CSV", "older");
    ASSERT_EQ(testing::run_flags(p.fs, {"--export", "out.csv"}).status, status::ok);
    EXPECT_NE(p.dir.read("OUT.CSV"), "older");
    // Where the file system tells capitals from small letters, a second file could appear beside
    // OUT.CSV; its absence shows that the existing name was used.
    EXPECT_FALSE(p.dir.exists("out.csv"));
    ASSERT_EQ(testing::run_flags(p.fs, {"--export", "Lists/Fresh.csv"}).status, status::ok);
    // Each part of the path is settled by itself: "Lists" matches the existing LISTS, while
    // Fresh.csv matches nothing and is created as typed.
    EXPECT_EQ(folders_in(p.dir.path() / "LISTS"), (std::vector<std::string>{"Fresh.csv", "NEW.CSV"}));
}

TEST(CatalogueChoice, KeepRemovesOnlyThisProgramsOldestBackupsOfThatCatalogue) {
    ProgramRun p;
    two_catalogues(p);
    // Several of these may fall within one second. The later ones then get "-2" and so on after
    // the stamp, which still sorts behind the plain name, so name order stays age order.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(testing::run_flags(p.fs, {"--backup"}).status, status::ok);
    ASSERT_EQ(testing::run_flags(p.fs, {"--catalogue", "STAMPS", "--backup"}).status, status::ok);
    const fs::path root = p.dir.path() / "BACKUP";
    const std::vector<std::string> made = folders_in(root);
    ASSERT_EQ(made.size(), 5u);
    // Not this program's: a folder of the collector's, a backup cut off
    // before its list, a file of the collector's in the oldest backup.
    fs::create_directory(root / "VELM-MINE");
    // A well-formed name with the oldest stamp of all: if the name alone decided, this would be
    // the first folder to go. Without BACKUP.LST it is neither counted nor removed.
    fs::create_directory(root / "VELM-20200101-000000");
    p.dir.write("BACKUP/VELM-20200101-000000/VELM.DAT", "cut off");
    std::vector<std::string> velm;
    for (const std::string& f : made)
        if (f.rfind("VELM-", 0) == 0) velm.push_back(f);
    // Picked from the list read before the foreign folders were added, so velm[0] is the oldest
    // real backup and velm[3] the newest so far.
    ASSERT_EQ(velm.size(), 4u);
    p.dir.write("BACKUP/" + velm[0] + "/NOTES.TXT", "mine");

    // This run makes a fifth backup of VELM before it counts. The newest two are then that one and
    // velm[3], which leaves velm[0], velm[1] and velm[2] as the three removed.
    const testing::ScriptRun r = testing::run_flags(p.fs, {"--backup", "--keep", "2"});
    EXPECT_EQ(r.status, status::ok) << r.err;
    EXPECT_NE(r.out.find(", each copy checked; 3 older backups removed, the newest 2 kept\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "velm-utility: BACKUP/" + velm[0] + " holds files of someone else's: only the backup's own were removed\n");
    const std::vector<std::string> left = folders_in(root);
    // Five folders made, two foreign ones and the new backup are eight; velm[1] and velm[2] go,
    // while velm[0] stays because of NOTES.TXT.
    EXPECT_EQ(left.size(), 6u);  // STAMPS's, the two newest of VELM, the three not this program's
    EXPECT_EQ(folders_in(root / velm[0]), (std::vector<std::string>{"NOTES.TXT"}));
    EXPECT_EQ(std::count(left.begin(), left.end(), velm[1]), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), velm[2]), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), velm[3]), 1);
    EXPECT_EQ(p.dir.read("BACKUP/VELM-20200101-000000/VELM.DAT"), "cut off");
    for (std::string_view keep : {"0", "-1", "two", "10000"})
        EXPECT_EQ(testing::run_flags(p.fs, {"--backup", "--keep", keep}).status, status::usage) << keep;
}

TEST(CatalogueChoice, TheRestoreListTellsEachBackupsEntriesAndWhyItWasMade) {
    ProgramRun p;
    testing::write_full_catalogue(p.dir, testing::sample_entries(), 1);
    ASSERT_EQ(testing::run_flags(p.fs, {"--backup"}).status, status::ok);
    p.dir.write("IN.CSV", "TYPE\nMUG\n");
    ASSERT_EQ(testing::run_flags(p.fs, {"--import", "IN.CSV"}).status, status::ok);
    auto backups = utility::list_backups(p.fs, utility::read_catalogue_facts(p.fs));
    ASSERT_EQ(backups.size(), 2u);
    // The list runs from newest to oldest, so the backup the import made for itself comes first.
    // Its count is 4 because it was taken before MUG was added.
    EXPECT_EQ(backups[0].reason, utility::BackupReason::before_import);
    EXPECT_EQ(backups[0].entries, 4u);
    EXPECT_EQ(backups[1].reason, utility::BackupReason::by_hand);
    const std::string list = p.dir.read("BACKUP/" + backups[1].folder + "/BACKUP.LST");
    // Each of the two closing lines is nine characters with CR and LF after them, so 2 x 11 = 22
    // bytes.
    EXPECT_EQ(list.substr(list.size() - 22), "ENTRIES 4\r\nMADE HAND\r\n");

    // A list of before these lines: its files only; still a whole backup.
    p.dir.write("BACKUP/" + backups[1].folder + "/BACKUP.LST", list.substr(0, list.find("ENTRIES")));
    backups = utility::list_backups(p.fs, utility::read_catalogue_facts(p.fs));
    ASSERT_EQ(backups.size(), 2u);
    // A missing line leaves the count unset rather than zero, so the screen can tell "not known"
    // from an empty catalogue.
    EXPECT_FALSE(backups[1].entries);
    EXPECT_EQ(backups[1].reason, utility::BackupReason::unknown);
    testing::UtilityRun u(p.dir.str());
    EXPECT_FALSE(u.run("7"));
    // The rows follow the list's order. Below, the backup with the shortened list shows "?" for
    // its count and blanks for its reason.
    EXPECT_EQ(u.text_at(9, 25, 27), "        4  BEFORE AN IMPORT") << u.screen();
    EXPECT_EQ(u.text_at(10, 25, 27), "        ?                  ") << u.screen();
}

}  // namespace
}  // namespace velm
