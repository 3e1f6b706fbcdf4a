// The check of a catalogue against its indexes: each kind of damage is found
// and named, notes do not count as problems, and nothing is written.
#include <gtest/gtest.h>

#include <functional>

#include "errors/failure.hpp"
#include "index/index_store.hpp"
#include "search/search_fixture.hpp"
#include "support/failure_number.hpp"
#include "utility/jobs/catalogue_check.hpp"
#include "utility/jobs/rebuild.hpp"
#include "utility_fixture.hpp"

namespace velm {
namespace {

using testing::padded;
using testing::ProgramRun;

// Entries: 1 CUP/SAUCER, 2 PLATE, 3 BOWL (deleted), 4 ANVIL/IRON.
void indexed(ProgramRun& p) {
    // The third entry has no second text and is deleted, yet its slot is still in use. The damage
    // cases below rely on both facts.
    testing::write_catalogue(p, {testing::keyed("CUP", "SAUCER"), testing::keyed("PLATE", "DINNER"),
                                 testing::keyed("BOWL", "", storage::entry_status::deleted), testing::keyed("ANVIL", "IRON")});
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "VELM.DAT") + testing::index_record(1));
    // Every test starts from indexes that agree with the main file, so whatever the check then
    // reports comes from the test's own change. An ASSERT needs a function that returns void,
    // which is why the catalogue comes in by reference.
    ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
}

// Opens index file k with the store and applies a change.
void with_index(ProgramRun& p, const char* name, const std::function<void(index::IndexStore&, index::Handle)>& change) {
    // A second file system on the same folder: changes made here do not pass through p.fs and its
    // planned faults. The name is given without .NDX.
    auto fs = platform::make_host_file_system(p.dir.str());
    index::IndexStore store(*fs);
    index::Handle h = 0;
    ASSERT_EQ(store.index_open(h, name), 0);
    change(store, h);
    // Closed before the caller goes on, so that the check opens an index file nobody else holds.
    store.index_close(h);
}

std::string report(const utility::CheckResult& r) {
    std::string text;
    // Lines are joined with a newline so that one search can span two of them, as the "INDEXED
    // UNDER ... BUT HOLDS" cases do.
    for (const std::string& l : r.lines) text += l + "\n";
    return text;
}

TEST(Check, ARebuiltCatalogueIsClean) {
    ProgramRun p;
    indexed(p);
    const utility::CheckResult r = utility::check_catalogue(p.fs);
    EXPECT_TRUE(r.clean()) << report(r);
    EXPECT_NE(report(r).find("RESULT: CLEAN."), std::string::npos);
    // Four keys and not three: a deleted entry such as BOWL keeps its key until its slot is freed.
    EXPECT_NE(report(r).find("INDEX 1, TYPE (VELMXX01.NDX): 4 KEYS EXPECTED, 4 HELD"), std::string::npos);
}

TEST(Check, AnEntryDeletedTwiceOnTheFormLeavesTheCatalogueClean) {
    ProgramRun p;
    indexed(p);
    p.run("22{ENTER}{F4}{F4}{F10}");  // PLATE marked deleted, then its slot freed
    const utility::CheckResult r = utility::check_catalogue(p.fs);
    EXPECT_TRUE(r.clean()) << report(r);
    // Both numbers must fall from 4 to 3. If the form freed the slot but left the key, one key
    // would be held too many.
    EXPECT_NE(report(r).find("INDEX 1, TYPE (VELMXX01.NDX): 3 KEYS EXPECTED, 3 HELD"), std::string::npos) << report(r);
}

TEST(Check, FindsAndNamesEachKindOfDamage) {
    using index::IndexStore;
    using index::Handle;
    // Each damage is done to a freshly indexed catalogue. The number of problems must match
    // exactly, so a fault reported twice fails as well as one overlooked; "says" need only occur
    // somewhere in the report.
    struct Case {
        std::string name;
        std::function<void(ProgramRun&)> damage;
        std::uint64_t problems;
        std::string says;
    };
    // Records are 236 bytes, with TYPE at offset 174 and the status in the two bytes at 234. The
    // "MUG" patch therefore hits entry 1, and the freed entry's patch lands at 2 x 236 + 234 =
    // 706, the status of entry 3, where zero means free. BOWL has no second text, so freeing it
    // strands a single key and counts as one problem. Keys put in by hand are padded to 40
    // characters like the real ones.
    const std::vector<Case> cases = {
        {"missing key",
         [](ProgramRun& p) { with_index(p, "VELMXX01", [](IndexStore& s, Handle h) { s.index_delete(h, padded("CUP", 40), 1); }); },
         1, "    ENTRY 1: ITS KEY IS MISSING \"CUP\""},
        {"old text", [](ProgramRun& p) { testing::patch_file(p, "VELM.DAT", 174, "MUG"); }, 1,
         "    ENTRY 1: INDEXED UNDER \"CUP\"\n      BUT HOLDS \"MUG\""},
        {"key of a freed entry", [](ProgramRun& p) { testing::patch_file(p, "VELM.DAT", 2 * 236 + 234, std::string(2, '\0')); }, 1,
         "    ENTRY 3 IS FREE: KEY \"BOWL\""},
        {"key held twice",
         [](ProgramRun& p) { with_index(p, "VELMXX01", [](IndexStore& s, Handle h) { s.index_insert(h, padded("CUP", 40), 1); }); },
         1, "    ENTRY 1: KEY HELD TWICE \"CUP\""},
        {"key past the file",
         [](ProgramRun& p) { with_index(p, "VELMXX03", [](IndexStore& s, Handle h) { s.index_insert(h, padded("ACME", 40), 99); }); },
         1, "    ENTRY 99 IS PAST THE LAST RECORD: KEY \"ACME\""},
        {"key of a blank field",
         [](ProgramRun& p) { with_index(p, "VELMXX02", [](IndexStore& s, Handle h) { s.index_insert(h, padded("X", 40), 3); }); },
         1, "    ENTRY 3: FIELD BLANK, KEY \"X\""},
        {"missing file", [](ProgramRun& p) { std::filesystem::remove(p.dir.path() / "VELMXX02.NDX"); }, 1,
         "  PROBLEM: THE FILE IS MISSING"},
        {"not an index", [](ProgramRun& p) { p.dir.write("VELMXX03.NDX", std::string(1024, 'x')); }, 1,
         "  PROBLEM: THE FILE IS DAMAGED"},
        {"count lagging",
         [](ProgramRun& p) {
             // The whole of VELM.PTO is replaced by a new record with only the count set. A count
             // of 2 would hide entries 3 and 4, although 4 is in use.
             storage::RecordBuffer counts(storage::ParameterRecord::layout);
             counts.set_double_number(storage::ParameterRecord::entry_count, 2);
             p.dir.write("VELM.PTO", testing::bytes_of(counts));
         },
         1, "  PROBLEM: THE ENTRY COUNT IS 2, BUT ENTRY 4 IS IN USE"},
        {"count past the file",
         [](ProgramRun& p) {
             // The count is stored as a floating-point number, so it can hold 1e30, which no
             // 64-bit integer can. The check has to cope with it as it stands and fall back on the
             // 4 records of the main file.
             storage::RecordBuffer counts(storage::ParameterRecord::layout);
             counts.set_double_number(storage::ParameterRecord::entry_count, 1e30);
             p.dir.write("VELM.PTO", testing::bytes_of(counts));
         },
         1, "BUT THE MAIN FILE HOLDS 4 RECORDS\n           THE REBUILD SETS THE COUNT TO 4."},
    };
    for (const Case& c : cases) {
        ProgramRun p;
        indexed(p);
        c.damage(p);
        // Taken after the damage, so the later comparison covers the checks alone.
        const auto before = testing::folder_files(p.dir);
        const utility::CheckResult r = utility::check_catalogue(p.fs);
        EXPECT_EQ(r.problems, c.problems) << c.name << "\n" << report(r);
        EXPECT_NE(report(r).find(c.says), std::string::npos) << c.name << "\n" << report(r);
        EXPECT_FALSE(r.clean()) << c.name;
        // Keys sorted in runs of one and of three entries, merged from
        // scratch files, give the same report.
        for (std::size_t run : {1, 3}) {
            // A run size of 1 puts four keys into four runs, a size of 3 into two, of three keys
            // and one. How the keys are split must not show in the report.
            utility::CatalogueCheckOptions options;
            options.sort_run_entries = run;
            EXPECT_EQ(report(utility::check_catalogue(p.fs, options)), report(r)) << c.name << ", runs of " << run;
        }
        // Compared after all three checks, so a scratch file left behind in the folder would fail
        // this too.
        EXPECT_EQ(testing::folder_files(p.dir), before) << c.name;  // the check writes nothing
        // The rebuild mends it.
        ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok()) << c.name;
        // In the two count cases the fault lies in VELM.PTO and not in an index, so the rebuild
        // has to put the count right as well.
        EXPECT_TRUE(utility::check_catalogue(p.fs).clean()) << c.name << "\n" << report(utility::check_catalogue(p.fs));
    }
}

TEST(Check, NotesAreNotProblems) {
    ProgramRun p;
    indexed(p);
    std::string main = p.dir.read("VELM.DAT");
    // Four records make 944 bytes; with 100 more, the last 100 do not fill a record of 236.
    p.dir.write("VELM.DAT", main + std::string(100, '\0'));  // a cut-off last record
    const utility::CheckResult r = utility::check_catalogue(p.fs);
    // clean() goes by the problems alone, so it holds although the report carries notes.
    EXPECT_TRUE(r.clean()) << report(r);
    EXPECT_NE(report(r).find("NOTE: THE MAIN FILE ENDS IN A PART RECORD (100 OF 236 BYTES)"), std::string::npos);
    // These entries were written without links: the chain is noted too.
    EXPECT_NE(report(r).find("NOTE: THE NEWEST ENTRY, 1 (IN VELM.PTO), DOES NOT END THE CHAIN OF LINKS"), std::string::npos)
        << report(r);
}

TEST(Check, ACatalogueMadeByTheProgramHasNoNotes) {
    ProgramRun p;
    // Entries typed on the form get their links, so the note about the chain seen in the test
    // before must not appear. The two BELLs also show that equal texts of different entries are no
    // "key held twice".
    p.run("1BELL{F5}PLATE{F5}BELL{F5}{F10}{F10}");
    // The index files have to exist here, because a missing one is itself a note when the
    // catalogue is not indexed.
    ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
    const utility::CheckResult r = utility::check_catalogue(p.fs);
    EXPECT_TRUE(r.clean()) << report(r);
    EXPECT_EQ(r.notes, 0u) << report(r);
}

TEST(Check, WithoutIndexFilesAndTheFeatureOffTheCatalogueIsNotIndexed) {
    ProgramRun p;
    testing::write_catalogue(p, {testing::keyed("CUP")});
    // The same missing file is a problem in the damage cases above, where the catalogue is
    // indexed. Here there are no index files at all, so it is only a note.
    const utility::CheckResult r = utility::check_catalogue(p.fs);
    EXPECT_TRUE(r.clean()) << report(r);
    EXPECT_NE(report(r).find("NOTE: THE FILE IS MISSING (THE CATALOG IS NOT INDEXED)"), std::string::npos);
}

TEST(Check, ManyFaultsAreCountedAndTheListIsCut) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(80));
    ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
    // Every TYPE changed: 80 keys under an old text.
    std::string main = p.dir.read("VELM.DAT");
    // Entry n, counted from 0, starts at n x 236, so this changes the first letter of each TYPE
    // and leaves the rest of the record alone.
    for (int n = 0; n < 80; ++n) main[static_cast<std::size_t>(n) * 236 + 174] = 'J';
    p.dir.write("VELM.DAT", main);
    utility::CatalogueCheckOptions options;
    // Limits the lines listed, not the count: 10 of the 80 are shown, the report says 70 more, and
    // r.problems is still 80.
    options.most_listed = 10;
    options.sort_run_entries = 7;  // 12 runs a sort
    const utility::CheckResult r = utility::check_catalogue(p.fs, options);
    EXPECT_EQ(r.problems, 80u);
    EXPECT_NE(report(r).find("KEYS NOT AS THE ENTRIES: 80 UNDER AN OLD TEXT"), std::string::npos) << report(r);
    EXPECT_NE(report(r).find("    ... AND 70 MORE"), std::string::npos);
    for (const std::string& l : r.lines) EXPECT_LE(l.size(), 79u) << l;
}

// A run that cannot be written fails the check with the error, as a read
// that fails would; the index is not called damaged.
TEST(Check, AScratchFileThatFailsFailsTheCheck) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(20));
    ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
    utility::CatalogueCheckOptions options;
    options.sort_run_entries = 4;
    // Twenty keys in runs of four make five runs, so writes 1 to 5 belong to the entries' keys and
    // the sixth is the first run of the index's.
    for (int nth : {1, 6}) {  // a run of the entries' keys, a run of the index's
        p.fs.fail_nth(platform::FileOp::write, nth, error::disk_full, "SCRATCH");
        EXPECT_EQ(testing::failure_number([&] { utility::check_catalogue(p.fs, options); }), error::disk_full) << nth;
        p.fs.clear_faults();
    }
    // With the faults gone, the same check succeeds, so the failed ones left nothing that disturbs
    // a later run.
    EXPECT_TRUE(utility::check_catalogue(p.fs, options).clean());
}

TEST(Check, TheReportFileIsUtf8Text) {
    ProgramRun p;
    testing::write_catalogue(p, {testing::keyed("CAF\x82")});  // é in code page 437
    ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
    // Four bytes, to cover all of "CAF\x82": without the blank at the end, the old fourth
    // character would remain after "TH\x82".
    testing::patch_file(p, "VELM.DAT", 174, "TH\x82 ");
    utility::write_check_file(p.fs, utility::check_catalogue(p.fs));
    const std::string text = p.dir.read("CHECK.TXT");
    // The single byte 0x82 must come out as the two-byte UTF-8 letter, both in the key from the
    // index and in the text from the main file.
    EXPECT_NE(text.find("INDEXED UNDER \"CAFé\"\n      BUT HOLDS \"THé\"\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace velm
