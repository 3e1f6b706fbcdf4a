// The script flags: exit statuses, the one-line results, and what each
// writes (the index switch writes two bytes of the settings file and nothing
// else).
#include <gtest/gtest.h>

#include <sstream>

#include "errors/failure.hpp"

#include "search/search_fixture.hpp"
#include "utility/flags/script.hpp"
#include "utility_fixture.hpp"

namespace velm {
namespace {

using testing::ProgramRun;
namespace status = utility::exit_status;

// What one run of the flags leaves for a test to compare. The two streams are kept apart, so a
// test can tell a result line from a complaint and match each to the letter.
struct Ran {
    int status;
    std::string out;
    std::string err;
};

Ran run(ProgramRun& p, std::vector<std::string_view> args) {
    std::ostringstream out, err;
    const int s = utility::run_script(args, p.fs, {out, err, false});
    return {s, out.str(), err.str()};
}

// Two entries, of which CUP alone has a description. The settings are then written again with the
// index switch at 2, which is off, and no index file is made. Tests that need indexes must run
// --rebuild first.
void catalogue(ProgramRun& p) {
    testing::write_catalogue(p, {testing::keyed("CUP", "SAUCER"), testing::keyed("BOWL")});
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "VELM.DAT") + testing::index_record(2));
}

TEST(Script, HelpAndArgumentsNotUnderstood) {
    ProgramRun p;
    const Ran help = run(p, {"--help"});
    EXPECT_EQ(help.status, status::ok);
    EXPECT_EQ(help.out.rfind("usage: velm-utility", 0), 0u);
    // The first list spells out its type because the loop deduces its element type from it; the
    // bare braced lists after it then convert to that type. The cases cover a value missing or
    // unknown, two jobs at once, a flag given twice, a file name that starts with a hyphen, and
    // words a job does not take.
    for (std::vector<std::string_view> args :
         {std::vector<std::string_view>{"--index"}, {"--index", "maybe"}, {"--rebuild", "--check"}, {"-x"}, {"--export"},
          {"--export", "A.CSV", "B.CSV"}, {"--export", "A.CSV", "--all", "--all"}, {"--import"}, {"--import", "A.CSV", "--all"},
          {"--import", "-A.CSV"}, {"--backup", "NOW"}, {"--print", "PRINTER.TXT"}, {"--empty"}}) {
        const Ran r = run(p, args);
        EXPECT_EQ(r.status, status::usage);
        EXPECT_EQ(r.err, "velm-utility: arguments not understood; velm-utility --help lists them\n");
    }
    EXPECT_TRUE(testing::folder_files(p.dir).empty());  // nothing made
}

TEST(Script, HelpAndVersionTouchNothing) {
    ProgramRun p;
    for (std::string_view flag : {"--help", "-h"}) {
        std::ostringstream out, err;
        const std::vector<std::string_view> args{flag};
        // The last argument is text the caller adds to the help. It is expected after the usage
        // text and one more line end, word for word.
        EXPECT_EQ(utility::run_script(args, p.fs, {out, err, false}, "Manual page:    man velm-utility\n"), status::ok);
        EXPECT_EQ(out.str(), std::string(utility::usage_text()) + "\nManual page:    man velm-utility\n");
    }
    const Ran version = run(p, {"--version"});
    EXPECT_EQ(version.status, status::ok);
    EXPECT_EQ(version.out, "velm-utility " VELM_VERSION "\n");
    EXPECT_EQ(run(p, {"--version", "--check"}).status, status::usage);
    EXPECT_TRUE(testing::folder_files(p.dir).empty());
}

TEST(Script, RebuildThenCheck) {
    ProgramRun p;
    catalogue(p);
    const Ran rebuilt = run(p, {"--rebuild"});
    EXPECT_EQ(rebuilt.status, status::ok) << rebuilt.err;
    // The key counts follow from the two entries: CUP and BOWL give two TYPE keys, SAUCER is the
    // one DESCRIPTION, and an empty field gives no key, so SOURCE/MFGR has 0.
    EXPECT_EQ(rebuilt.out, "velm-utility: indexes of VELM rebuilt from 2 records: TYPE 2 keys, DESCRIPTION 1 keys, SOURCE/MFGR 0 keys\n");
    const Ran clean = run(p, {"--check"});
    EXPECT_EQ(clean.status, status::ok);
    // The 38 characters end just after "clean, 1 ", so the wording of what follows that number is
    // left open here.
    EXPECT_EQ(clean.out.substr(0, 38), "velm-utility: check of VELM: clean, 1 ");
    EXPECT_NE(p.dir.read("CHECK.TXT").find("RESULT: CLEAN."), std::string::npos);

    // Turns CUP into MUG in the main file behind the indexes' back. The new text is as long as the
    // old, so nothing else in the record moves, and the TYPE index still holds the key CUP.
    testing::patch_file(p, "VELM.DAT", 174, "MUG");
    const Ran found = run(p, {"--check"});
    // A check that ran and found something has an exit status of its own, apart from the one for a
    // job that could not be done, so a script can tell the two cases apart.
    EXPECT_EQ(found.status, status::findings);
    EXPECT_NE(found.out.find(": 1 problem, 1 note (report in CHECK.TXT); velm-utility --rebuild mends the problems"),
              std::string::npos)
        << found.out;
}

TEST(Script, TheIndexSwitchWritesItsTwoBytesOnly) {
    ProgramRun p;
    catalogue(p);
    const std::string settings = p.dir.read("VELM.BMS");

    // No index file exists yet, so switching on has to be refused at index 1, the first one
    // missing, and the settings must stay byte for byte as they were.
    const Ran refused = run(p, {"--index", "on"});
    EXPECT_EQ(refused.status, status::failed);
    EXPECT_EQ(refused.err, "velm-utility: the index feature stays off: index 1 VELMXX01.NDX is missing; run velm-utility --rebuild first\n");
    EXPECT_EQ(p.dir.read("VELM.BMS"), settings);

    ASSERT_EQ(run(p, {"--rebuild"}).status, status::ok);
    const Ran on = run(p, {"--index", "on"});
    EXPECT_EQ(on.status, status::ok);
    EXPECT_EQ(on.out, "velm-utility: index feature on\n");
    // The expected file is the old one with the two bytes at offset 22 replaced: 1 for on, and
    // further down 2 for off. Comparing whole files shows that no other byte of the settings was
    // touched.
    std::string expected = settings;
    expected.replace(22, 2, testing::int16_bytes(1));
    EXPECT_EQ(p.dir.read("VELM.BMS"), expected);

    EXPECT_EQ(run(p, {"--index", "off"}).status, status::ok);
    expected.replace(22, 2, testing::int16_bytes(2));
    EXPECT_EQ(p.dir.read("VELM.BMS"), expected);
}

TEST(Script, TheSwitchComparesTheKeysWithTheEntriesFirst) {
    ProgramRun p;
    catalogue(p);
    ASSERT_EQ(run(p, {"--rebuild"}).status, status::ok);
    // An entry changed while the feature was off: its key is stale.
    testing::patch_file(p, "VELM.DAT", 174, "MUG");
    const std::string settings = p.dir.read("VELM.BMS");
    const Ran refused = run(p, {"--index", "on"});
    EXPECT_EQ(refused.status, status::failed);
    EXPECT_EQ(refused.err, "velm-utility: the index feature stays off: index 1 VELMXX01.NDX does not agree with the entries "
                           "(keys 1 under an old text); run velm-utility --rebuild first\n");
    EXPECT_EQ(p.dir.read("VELM.BMS"), settings);
    // A key more than the entries have: extra.
    p.dir.write("VELM.DAT", p.dir.read("VELM.DAT").substr(0, storage::EntryRecord::length));
    // The main file now ends after its first record. That entry still reads MUG against the key
    // CUP, which is one key under an old text, and BOWL's key is left without an entry, so both
    // counts appear.
    EXPECT_NE(run(p, {"--index", "on"}).err.find("(keys 1 under an old text, 1 without an entry)"), std::string::npos);
    // Rebuilding from the one entry left brings keys and entries into agreement again, which is
    // the condition for switching on.
    ASSERT_EQ(run(p, {"--rebuild"}).status, status::ok);
    EXPECT_EQ(run(p, {"--index", "on"}).status, status::ok);
}

// (Jobs that only read run beside it: readers_test.cpp.)
TEST(Script, ACatalogueOpenInAnotherWindowIsLeftAlone) {
    ProgramRun p;
    catalogue(p);
    // The lock is held for as long as this pointer lives, and that is what makes the catalogue
    // count as open elsewhere. The folder is listed after it is taken, so the lock file belongs to
    // both sides of the comparison.
    auto other_window = p.fs.try_lock("VELM.LCK");
    ASSERT_TRUE(other_window);
    p.dir.write("IN.CSV", "TYPE\nMUG\n");
    const auto before = testing::folder_files(p.dir);
    for (std::vector<std::string_view> args :
         {std::vector<std::string_view>{"--rebuild"}, {"--index", "off"}, {"--import", "IN.CSV"}}) {
        const Ran r = run(p, args);
        EXPECT_EQ(r.status, status::in_use);
        EXPECT_EQ(r.err, "velm-utility: the catalogue VELM is open in another window; nothing done\n");
    }
    EXPECT_EQ(testing::folder_files(p.dir), before);
    other_window.reset();
    EXPECT_EQ(run(p, {"--check"}).status, status::ok);  // not indexed, the switch off: nothing wrong
}

TEST(Script, ExportImportAndBackup) {
    ProgramRun p;
    catalogue(p);
    testing::patch_file(p, "VELM.DAT", 234, testing::int16_bytes(9));  // CUP deleted
    const Ran saved = run(p, {"--export", "OUT.CSV"});
    EXPECT_EQ(saved.status, status::ok) << saved.err;
    // The patch above set the status of CUP to 9, deleted. The plain export therefore writes BOWL
    // alone and says what it left out, while --all writes both and counts the deleted one in
    // brackets.
    EXPECT_EQ(saved.out, "velm-utility: 1 entry of VELM written to OUT.CSV; 1 deleted entry left out (--all takes them too)\n");
    const Ran all = run(p, {"--export", "--all", "OUT.CSV"});
    EXPECT_EQ(all.out, "velm-utility: 2 entries of VELM written to OUT.CSV (1 deleted)\n");
    // From here to the end of the test this string hides the function catalogue(). The name given
    // next is in lower case and must still be recognised as the main file's.
    const std::string catalogue = p.dir.read("VELM.DAT");
    const Ran over = run(p, {"--export", "velm.dat"});
    EXPECT_EQ(over.status, status::failed);
    EXPECT_EQ(over.err, "velm-utility: velm.dat is the name of a catalogue file; nothing written (name a .csv file)\n");
    EXPECT_EQ(p.dir.read("VELM.DAT"), catalogue);

    // The export comes back unchanged: nothing is written.
    const Ran same = run(p, {"--import", "OUT.CSV"});
    EXPECT_EQ(same.status, status::ok) << same.err;
    EXPECT_EQ(same.out, "velm-utility: OUT.CSV into VELM: 0 new, 0 changed, 2 unchanged, 0 refused; nothing written\n");
    EXPECT_EQ(same.err, "");

    // Changes (a VALUE, a VALUE emptied, an undelete), a new row and a row
    // refused: exit 1.
    p.dir.write("IN.CSV", "ENTRY,VALUE,STATUS\n1,950,saved\n2,,\n,5,\n7,,\n");
    // Entry 1 gets VALUE 950 and is undeleted, entry 2 has its VALUE emptied, the row without a
    // number becomes entry 3, and entry 7 does not exist. That makes VALUE 2 and STATUS 1. Entry
    // 2's empty STATUS cell changes nothing. The heading is row 1, so the refused row is row 5.
    const Ran imported = run(p, {"--import", "IN.CSV"});
    EXPECT_EQ(imported.status, status::findings) << imported.err;
    // The backup folder's name goes on with a part that differs from run to run, so the line is
    // compared up to "VELM-" and no further.
    EXPECT_TRUE(imported.out.starts_with("velm-utility: IN.CSV into VELM: 1 new (entry 3), 2 changed (VALUE 2, STATUS 1), "
                                         "0 unchanged, 1 refused; the catalogue as it was is in BACKUP/VELM-"))
        << imported.out;
    EXPECT_EQ(imported.err, "velm-utility: IN.CSV: row 5: there is no entry 7 (the last is 2): refused\n"
                            "velm-utility: IN.CSV: rows naming an entry past the last are another catalogue's, perhaps: "
                            "to add them as new entries, empty their ENTRY cells or leave the column out\n");

    const Ran backed_up = run(p, {"--backup"});
    EXPECT_EQ(backed_up.status, status::ok);
    EXPECT_EQ(backed_up.out.substr(0, 44), "velm-utility: VELM backed up in BACKUP/VELM-");
    EXPECT_NE(backed_up.out.find(": 3 files, 822 bytes, each copy checked\n"), std::string::npos) << backed_up.out;

    // Into a folder without a catalogue: it is made, at the level the columns need.
    ProgramRun empty;
    empty.dir.write("IN.CSV", "TYPE,CONDITION,COLOUR\nBELL,MINT,RED\n" + std::string("BELL,") + std::string(45, 'M') + ",\n");
    // COLOUR matches no field, and the flag refuses the whole file rather than drop a column
    // unasked. Only after --skip-unknown does the same file go in, with the skipped column noted
    // on the error stream and exit status 0.
    const Ran unknown = run(empty, {"--import", "IN.CSV"});
    EXPECT_EQ(unknown.status, status::failed);
    EXPECT_EQ(unknown.err, "velm-utility: IN.CSV: column 3 \"COLOUR\" names no field of the catalogue: take it as one with "
                           "--map \"COLOUR=FIELD\", or skip it with --skip-unknown; nothing imported\n");
    EXPECT_TRUE(testing::folder_files(empty.dir).size() == 2) << "IN.CSV and the lock file only";
    const Ran made = run(empty, {"--import", "IN.CSV", "--skip-unknown"});
    EXPECT_EQ(made.status, status::ok) << made.err;
    EXPECT_EQ(made.err, "velm-utility: IN.CSV: column 3 \"COLOUR\" is not one of the catalogue's: skipped\n"
                        "velm-utility: IN.CSV: row 3: CONDITION cut to 40 characters\n"
                        "velm-utility: IN.CSV: there is no catalogue VELM yet: it is made\n"
                        "velm-utility: IN.CSV: the catalogue has no entries yet: its level becomes ADVANCED\n");
    EXPECT_EQ(made.out, "velm-utility: IN.CSV into VELM: 2 new (entries 1 to 2), 0 changed, 0 unchanged, 0 refused; 1 field cut\n");

    // Headings of one's own, taken as fields; a duplicate added.
    empty.dir.write("OWN.CSV", "Item,Maker,Colour\nBELL,MINT,RED\nCUP,BONE,\n");
    // The pairs are split at semicolons, a blank after one does no harm, field names match in
    // either case, and nothing after the equals sign skips the column. BELL with MINT equals entry
    // 1, and goes in again because duplicates are to be added.
    const Ran mapped = run(empty, {"--import", "OWN.CSV", "--duplicates", "add", "--map", "Item=TYPE; Maker=condition;Colour="});
    EXPECT_EQ(mapped.status, status::ok) << mapped.err;
    EXPECT_EQ(mapped.err, "velm-utility: OWN.CSV: column 3 \"Colour\" is skipped (--map)\n"
                          "velm-utility: OWN.CSV: row 2 is the same as entry 1 in every field: a duplicate\n");
    EXPECT_TRUE(mapped.out.starts_with("velm-utility: OWN.CSV into VELM: 2 new (entries 3 to 4), 0 changed, 0 unchanged, "
                                       "0 refused, 1 duplicate added; the catalogue as it was is in BACKUP/VELM-"))
        << mapped.out;
    // Arguments that cannot be read are usage errors: a pair without an equals sign, a pair
    // without a heading, an unknown way with duplicates, and --map without its value. A
    // well-formed pair naming a field that does not exist, as below, is a failed job instead.
    for (std::vector<std::string_view> args : {std::vector<std::string_view>{"--import", "OWN.CSV", "--map", "Item"},
                                               {"--import", "OWN.CSV", "--map", "=TYPE"},
                                               {"--import", "OWN.CSV", "--duplicates", "maybe"},
                                               {"--import", "OWN.CSV", "--map"}}) {
        EXPECT_EQ(run(empty, args).status, status::usage) << args.back();
    }
    const Ran no_field = run(empty, {"--import", "OWN.CSV", "--map", "Item=WEIGHT"});
    EXPECT_EQ(no_field.status, status::failed);
    EXPECT_EQ(no_field.err, "velm-utility: OWN.CSV: \"WEIGHT\" is not a column of the catalogue (a field's label, ENTRY or "
                            "STATUS); nothing imported\n");
}

TEST(Script, NoCatalogueAndFileErrors) {
    ProgramRun p;
    const Ran none = run(p, {"--rebuild"});
    EXPECT_EQ(none.status, status::failed);
    EXPECT_EQ(none.err, "velm-utility: there is no catalogue VELM.DAT in this folder; nothing done\n");
    // Not even a lock file is made in a folder without a catalogue; folder_files would list it.
    EXPECT_TRUE(testing::folder_files(p.dir).empty());

    catalogue(p);
    // Each write fails from here on, so the rebuild stops at its first temporary file. It must
    // leave neither that file nor an index under its final name.
    p.fs.fail_always(platform::FileOp::write, error::disk_full);
    const Ran full = run(p, {"--rebuild"});
    p.fs.clear_faults();
    EXPECT_EQ(full.status, status::failed);
    EXPECT_EQ(full.err, "velm-utility: the indexes of VELM were not rebuilt: error 61 (disk full) writing VELMXX01.TMP; "
                        "the index files are as they were\n");
    EXPECT_FALSE(p.dir.exists("VELMXX01.NDX"));
    EXPECT_FALSE(p.dir.exists("VELMXX01.TMP"));
}

}  // namespace
}  // namespace velm
