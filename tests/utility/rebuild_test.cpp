// The index rebuild as a function: what it writes, that it equals the
// catalogue program's own upkeep, and that no failure leaves less than the
// old indexes.
#include <gtest/gtest.h>

#include <filesystem>

#include "errors/failure.hpp"
#include "index/index_codes.hpp"
#include "search/search_fixture.hpp"
#include "spreadsheet_fixture.hpp"
#include "utility/jobs/rebuild.hpp"
#include "utility_fixture.hpp"

namespace velm {
namespace {

using testing::index_entries;
using testing::index_files;
using testing::Item;
using testing::padded;
using testing::ProgramRun;
using utility::RebuildOutcome;

// Keys are held at a fixed 40 characters, so the text is padded before it is compared; an unpadded
// "BELL" would equal no stored key. The record number counts from 1.
index::IndexEntry key(const std::string& text, std::int64_t record) { return {padded(text, 40), record}; }

// Goes through a file system of its own on the same folder, so faults and counts set on p.fs play
// no part in it.
utility::RebuildResult rebuild(ProgramRun& p) {
    auto fs = platform::make_host_file_system(p.dir.str());
    return utility::rebuild_indexes(*fs);
}

// The same six entries are indexed twice, once by the program as it saves them and once by a
// rebuild in a copy of the folder. The sorted entries are compared, not the bytes of the files.
TEST(Rebuild, EqualsTheUpkeepOfEntriesSavedOneByOne) {
    // The catalogue program keeps the indexes as entries are saved through
    // the form: equal keys, blank fields, a DESCRIPTION past 40 characters.
    ProgramRun p;
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "VELM.DAT") + testing::index_record(1));
    auto fs = platform::make_host_file_system(p.dir.str());
    // The three files start empty, so every key found in them later was put there by a save.
    for (const char* n : {"VELMXX01", "VELMXX02", "VELMXX03"}) ASSERT_EQ(index::create_index(*fs, n, {}), 0);
    const std::string long_description(45, 'D');
    // Blank fields give no key. TYPE is filled in entries 1, 2, 3, 5 and 6, DESCRIPTION in 1, 2,
    // 3, 4 and 6, and the third field in 1, 3 and 5, which gives the 5, 5 and 3 keys expected
    // below.
    p.run("1BELL{ENTER}SILVER BELL{ENTER}ACME{F5}"
          "PLATE{ENTER}" + long_description + "{F5}"
          "BELL{ENTER}SILVER BELL{ENTER}ACME{F5}"
          "{ENTER}ONLY A DESCRIPTION{F5}"
          "bell{ENTER}{ENTER}ZEBRA WORKS{F5}"
          "BELL{ENTER}BRASS BELL{F5}{F10}{F10}");
    // The program must have left the form before its files are copied, since the entry count can
    // lag behind the saved entries until then.
    ASSERT_TRUE(p.app->exiting);

    const std::filesystem::path copy = p.dir.path() / "COPY";
    std::filesystem::create_directory(copy);
    // The index files are left out of the copy, so the rebuild has only the records to work from.
    for (const char* f : {"VELM.BMS", "VELM.DAT", "VELM.PTO"}) std::filesystem::copy_file(p.dir.path() / f, copy / f);
    auto copy_fs = platform::make_host_file_system(copy.string());
    const utility::RebuildResult r = utility::rebuild_indexes(*copy_fs);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.records, 6);
    EXPECT_EQ(r.keys, (std::array<std::uint64_t, 3>{5, 5, 3}));

    for (const char* file : index_files) {
        const auto kept = index_entries(p.dir, file);
        auto copy_report = index::check_index(*copy_fs, file);
        EXPECT_TRUE(copy_report.clean()) << index::format_report(copy_report, false);
        EXPECT_EQ(copy_report.entries, kept) << file;
        // Two empty lists would also be equal, so this keeps the comparison from passing on
        // nothing.
        EXPECT_FALSE(kept.empty());
    }
    const auto descriptions = index_entries(p.dir, "VELMXX02.NDX");
    // The 45 characters of entry 2 are cut to the first 40 for its key.
    EXPECT_NE(std::find(descriptions.begin(), descriptions.end(), key(long_description.substr(0, 40), 2)), descriptions.end());
}

TEST(Rebuild, TakesSavedAndDeletedEntriesUpToTheLastRecord) {
    ProgramRun p;
    // Entry 2 is free and entry 4 has a status of 5, so neither is indexed; entry 3 is marked
    // deleted and keeps its key. Entry 5 holds only spaces, which counts as blank. The keys
    // expected below stand in order of text, not of record, so ANVIL of entry 6 comes first.
    testing::write_catalogue(p, {
                                    testing::keyed("CUP", "SAUCER"),
                                    testing::keyed("FREE", "SLOT", storage::entry_status::free),
                                    testing::keyed("BOWL", "", storage::entry_status::deleted),
                                    testing::keyed("ODD", "STATUS", 5),
                                    testing::keyed("    ", "  "),
                                    testing::keyed("ANVIL", "IRON"),
                                });
    const utility::RebuildResult r = rebuild(p);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(index_entries(p.dir, "VELMXX01.NDX"), (std::vector{key("ANVIL", 6), key("BOWL", 3), key("CUP", 1)}));
    EXPECT_EQ(index_entries(p.dir, "VELMXX02.NDX"), (std::vector{key("IRON", 6), key("SAUCER", 1)}));
    EXPECT_TRUE(index_entries(p.dir, "VELMXX03.NDX").empty());
    EXPECT_FALSE(r.count_corrected);  // 6 entries, count 6
    // The temporary file must have become the index itself and not stay beside it.
    EXPECT_FALSE(p.dir.exists("VELMXX01.TMP"));
}

// A stored count is kept when it is a whole number from the highest entry in use (3) up to the
// number of records (4). Below that range, or with a fraction, it becomes 3; above it, 4.
TEST(Rebuild, SetsAnUnsoundEntryCountAndLeavesASoundOneAlone) {
    struct Case {
        double stored;
        std::int64_t expected;
        bool corrected;
    };
    // Four records: entries 1 to 3 in use, 4 free.
    const std::vector<Case> cases = {
        {3, 3, false},   // the highest entry in use
        {4, 4, false},   // up to the records: a freed last entry keeps its number
        {1, 3, true},    // lagging behind saved entries (a window closed before the form was left)
        {1e30, 4, true}, // past the records
        {2.5, 3, true},
        {-7, 3, true},
    };
    for (const Case& c : cases) {
        ProgramRun p;
        testing::write_catalogue(p, {testing::keyed("A"), testing::keyed("B"), testing::keyed("C"),
                                     testing::keyed("D", "", storage::entry_status::free)});
        // The level is set to 1 so that the test can see whether correcting the count disturbs its
        // neighbour in the same record.
        storage::RecordBuffer counts(storage::ParameterRecord::layout);
        counts.set_integer(storage::ParameterRecord::level, 1);
        counts.set_double_number(storage::ParameterRecord::entry_count, c.stored);
        p.dir.write("VELM.PTO", testing::bytes_of(counts));
        const utility::RebuildResult r = rebuild(p);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.entry_count, c.expected) << c.stored;
        EXPECT_EQ(r.count_corrected, c.corrected) << c.stored;
        storage::RecordBuffer after(storage::ParameterRecord::layout);
        const std::string bytes = p.dir.read("VELM.PTO");
        std::copy_n(reinterpret_cast<const std::byte*>(bytes.data()), after.size(), after.bytes().begin());
        // A sound count must read back as stored: 4 stays 4 although the highest entry in use is
        // 3.
        EXPECT_EQ(after.double_number(storage::ParameterRecord::entry_count), c.corrected ? c.expected : c.stored);
        EXPECT_EQ(after.integer(storage::ParameterRecord::level), 1);  // the rest of the record kept
    }
}

// The old index files, made by hand so that they differ from the rebuild's.
void old_indexes(ProgramRun& p) {
    // Each file gets the single key OLD, so one look at its entries tells an old index from a
    // rebuilt one. A failed ASSERT here leaves only this helper, not the test that called it.
    auto fs = platform::make_host_file_system(p.dir.str());
    ASSERT_EQ(index::build_index(*fs, "VELMXX01", {}, std::vector{key("OLD", 1)}), 0);
    ASSERT_EQ(index::build_index(*fs, "VELMXX02", {}, std::vector{key("OLD", 1)}), 0);
    ASSERT_EQ(index::build_index(*fs, "VELMXX03", {}, std::vector{key("OLD", 1)}), 0);
}

// Every write of a rebuild is made to fail in turn, then the first three syncs, then some reads of
// the scratch file. After each, the folder must be byte for byte what it was.
TEST(Rebuild, AFailingWriteOrSyncLeavesEveryOldIndex) {
    // Sorted in memory, and in runs of 64 keys through the scratch file.
    for (const std::size_t run : {index::sort_run_entries, std::size_t{64}}) {
        SCOPED_TRACE(run);
        ProgramRun p;
        testing::write_catalogue(p, testing::numbered_items(400));
        old_indexes(p);
        const auto before = testing::folder_files(p.dir);
        utility::RebuildOptions options;
        options.sort_run_entries = run;

        int writes = 0;
        {
            // How many writes a rebuild makes (on a copy of the folder).
            ProgramRun counting;
            // Counting in a second folder leaves the old indexes in p untouched for the faults
            // that follow.
            for (const auto& [name, bytes] : before) counting.dir.write(name, bytes);
            ASSERT_TRUE(utility::rebuild_indexes(counting.fs, options).ok());
            writes = counting.fs.count(platform::FileOp::write);
        }
        // With runs of 64 the 400 keys of an index make seven runs, six full and one of 16. The
        // higher floor shows that the scratch file was really used; without it the second pass
        // could repeat the first unnoticed.
        ASSERT_GE(writes, run == 64 ? 6 + 18 : 6);
        struct Fault {
            platform::FileOp op;
            int nth;
            std::string file;
        };
        std::vector<Fault> faults;
        for (int n = 1; n <= writes; ++n) faults.push_back({platform::FileOp::write, n, ""});
        for (int n = 1; n <= 3; ++n) faults.push_back({platform::FileOp::sync, n, ""});
        // Only the small runs go through the scratch file. In the other pass a read fault on it
        // would never strike, the rebuild would succeed and the checks below would fail.
        if (run == 64)
            for (int n : {1, 7, 15}) faults.push_back({platform::FileOp::read, n, "VELMXX00.TMP"});
        for (const Fault& f : faults) {
            SCOPED_TRACE("fault " + std::to_string(f.nth) + " " + f.file);
            // Each fault starts from the same files, so one that did damage cannot spoil the
            // rounds after it.
            for (const auto& [name, bytes] : before) p.dir.write(name, bytes);
            p.fs.fail_nth(f.op, f.nth, error::disk_full, f.file);
            const utility::RebuildResult r = utility::rebuild_indexes(p.fs, options);
            // A fault that did not strike must not wait on into the next round.
            p.fs.clear_faults();
            EXPECT_EQ(r.outcome, RebuildOutcome::failed);
            // The same code is injected for writes, syncs and reads, so finding it here shows that
            // the cause is passed on unchanged.
            EXPECT_EQ(r.error, error::disk_full);
            // Even a fault in the third sync finds nothing replaced, so all three new files must
            // be written and synced before the first one is renamed into place. Renaming each as
            // it is finished would break this.
            EXPECT_EQ(r.replaced, 0);
            EXPECT_GE(r.failed_index, 1);
            EXPECT_EQ(testing::folder_files(p.dir), before);  // no temporary or scratch file left either
            for (const char* file : index_files) EXPECT_EQ(index_entries(p.dir, file), (std::vector{key("OLD", 1)}));
        }
    }
}

// The size of the sort runs may change how the work is done but not one byte of the result. The
// first rebuild sorts in memory and serves as the pattern for the second.
TEST(Rebuild, InRunsThroughTheScratchFileWritesTheSameFilesAndTakesAwayOneLeftBefore) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(700));
    ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
    const auto in_memory = testing::folder_files(p.dir);
    // The contents are no valid scratch data, so a rebuild that tried to go on from this file
    // instead of starting anew would go wrong. The check only notes the file and still ends with
    // ok.
    p.dir.write("VELMXX00.TMP", "left by a rebuild that was killed");
    ASSERT_EQ(testing::run_flags(p.fs, {"--check"}).status, utility::exit_status::ok);
    EXPECT_NE(p.dir.read("CHECK.TXT").find("NOTE: VELMXX00.TMP IS LEFT FROM A REBUILD THAT DID NOT FINISH"), std::string::npos);
    // The report was not there when the pattern was taken, and would make the folders differ.
    std::filesystem::remove(p.dir.path() / "CHECK.TXT");
    utility::RebuildOptions options;
    // 700 keys in runs of 50 make 14 runs for each index.
    options.sort_run_entries = 50;
    const utility::RebuildResult r = utility::rebuild_indexes(p.fs, options);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.keys, (std::array<std::uint64_t, 3>{700, 700, 700}));
    // The whole folder is compared, so this also proves that the scratch file is gone.
    EXPECT_EQ(testing::folder_files(p.dir), in_memory);
}

// Once the renames begin, a failure is not undone: the first index stays new with its 30 keys, the
// second and third stay old. Each file is whole by itself, but the three may then come from
// different rebuilds.
TEST(Rebuild, AFailingRenameLeavesEachIndexWholeOldOrNew) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(30));
    old_indexes(p);
    p.fs.fail_nth(platform::FileOp::rename, 2, error::permission_denied);
    const utility::RebuildResult r = utility::rebuild_indexes(p.fs);
    EXPECT_EQ(r.outcome, RebuildOutcome::failed);
    EXPECT_EQ(r.failed_index, 2);
    // One index was replaced and the second failed: replaced is a count, while failed_index
    // numbers the indexes from 1.
    EXPECT_EQ(r.replaced, 1);
    EXPECT_EQ(index_entries(p.dir, "VELMXX01.NDX").size(), 30u);
    EXPECT_EQ(index_entries(p.dir, "VELMXX02.NDX"), (std::vector{key("OLD", 1)}));
    EXPECT_EQ(index_entries(p.dir, "VELMXX03.NDX"), (std::vector{key("OLD", 1)}));
    // The temporary files of the failed index and of the one not yet reached are both taken away.
    EXPECT_FALSE(p.dir.exists("VELMXX02.TMP"));
    EXPECT_FALSE(p.dir.exists("VELMXX03.TMP"));
}

TEST(Rebuild, StoppedByTheCallerReplacesNothing) {
    ProgramRun p;
    // There must be enough entries for at least five progress calls; a small catalogue could be
    // finished before the caller says stop.
    testing::write_catalogue(p, testing::numbered_items(20000));
    old_indexes(p);
    const auto before = testing::folder_files(p.dir);
    utility::RebuildOptions options;
    int calls = 0;
    options.progress = [&](const utility::RebuildProgress& progress) {
        EXPECT_GE(progress.fraction, 0.0);
        EXPECT_LE(progress.fraction, 1.0);
        // Returning false asks the rebuild to stop. Calls 1 to 4 give true and the fifth gives
        // false.
        return ++calls < 5;
    };
    auto fs = platform::make_host_file_system(p.dir.str());
    EXPECT_EQ(utility::rebuild_indexes(*fs, options).outcome, RebuildOutcome::stopped);
    EXPECT_EQ(testing::folder_files(p.dir), before);
}

TEST(Rebuild, BadCataloguesGiveSoundIndexesOrNothing) {
    {
        // A cut-off last record and records of random bytes: sound indexes of
        // what can be read.
        ProgramRun p;
        testing::write_catalogue(p, testing::numbered_items(20));
        std::string main = p.dir.read("VELM.DAT");
        std::uint32_t x = 12345;
        // Records are 236 bytes long, so bytes 1180 to 2123 are records 6 to 9. The fixed starting
        // value gives the same bytes in each run, and the unsigned arithmetic wraps by rule. The
        // shift takes higher bits, as the low ones of such a generator repeat quickly.
        for (std::size_t i = 5 * 236; i < 9 * 236; ++i) main[i] = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
        main += std::string(100, 'Z');
        p.dir.write("VELM.DAT", main);
        p.dir.write("VELMXX02.NDX", std::string(2000, 'x'));  // not an index: replaced
        const utility::RebuildResult r = rebuild(p);
        ASSERT_TRUE(r.ok());
        // The 100 bytes at the end count as a record, the 21st, although they are not a whole one.
        EXPECT_EQ(r.records, 21);
        // Only an upper limit is checked, since the random records may or may not pass for entries
        // in use; the cut-off record must not add a key.
        for (const char* file : index_files) EXPECT_LE(index_entries(p.dir, file).size(), 20u);
    }
    {
        // No catalogue: nothing made.
        ProgramRun p;
        EXPECT_EQ(rebuild(p).outcome, RebuildOutcome::no_catalogue);
        EXPECT_TRUE(testing::folder_files(p.dir).empty());
    }
    {
        // A name with a digit gives no index names.
        ProgramRun p;
        // Index names are formed from the catalogue's name, and SET1 does not allow it. The
        // rebuild must stop before making anything, so just the two files written here remain.
        p.dir.write("VELM.BMS", testing::settings_record(7, 0, "SET1.DAT"));
        p.dir.write("SET1.DAT", "");
        EXPECT_EQ(rebuild(p).outcome, RebuildOutcome::no_index_names);
        EXPECT_EQ(testing::folder_files(p.dir).size(), 2u);
    }
    {
        // An empty catalogue: three empty indexes.
        ProgramRun p;
        // VELM.DAT is enough by itself: neither VELM.BMS nor VELM.PTO is written here.
        p.dir.write("VELM.DAT", "");
        ASSERT_TRUE(rebuild(p).ok());
        for (const char* file : index_files) EXPECT_TRUE(index_entries(p.dir, file).empty());
    }
}

TEST(Rebuild, WritesKeyExpressionsThatAreDBaseFieldNamesAndTakesOlderOnes) {
    ProgramRun p;
    testing::write_catalogue(p, {testing::keyed("BELL", "SILVER BELL")});
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "VELM.DAT") + testing::index_record(2));
    ASSERT_TRUE(rebuild(p).ok());
    // A dBASE field name has at most 10 characters, so DESCRIPTION loses its last letter and
    // SOURCE_MFGR its underscore.
    const char* expressions[] = {"TYPE", "DESCRIPTIO", "SOURCEMFGR"};
    for (int k = 0; k < 3; ++k) {
        // The expression starts at byte 24 of the header and ends at a zero byte. Twelve bytes
        // hold even the 11 letters of DESCRIPTION and their zero, so a name left too long would
        // show up here and not be cut to fit.
        const std::string header = p.dir.read(index_files[k]).substr(24, 12);
        EXPECT_EQ(header.substr(0, header.find('\0')), expressions[k]) << index_files[k];
    }
    // Files of an older rebuild, with DESCRIPTION and SOURCE_MFGR: sound to
    // the switch and the check, and the catalogue program uses them.
    auto fs = platform::make_host_file_system(p.dir.str());
    const char* older[] = {"TYPE", "DESCRIPTION", "SOURCE_MFGR"};
    for (int k = 0; k < 3; ++k) {
        index::IndexSpec spec;
        spec.key_expression = older[k];
        const std::string stem = std::string(index_files[k]).substr(0, 8);
        fs->remove(index_files[k]);
        std::vector<index::IndexEntry> entries;
        // The entry has a TYPE and a DESCRIPTION but nothing in the third field, so the third
        // index is built without keys, as a rebuild would leave it.
        if (k < 2) entries.push_back(key(k == 0 ? "BELL" : "SILVER BELL", 1));
        ASSERT_EQ(index::build_index(*fs, stem, spec, entries), 0);
    }
    const testing::ScriptRun on = testing::run_flags(p.fs, {"--index", "on"});
    EXPECT_EQ(on.status, utility::exit_status::ok) << on.err;
    EXPECT_EQ(testing::run_flags(p.fs, {"--check"}).status, utility::exit_status::ok);
    // Enter passes over TYPE, so the search is by DESCRIPTION, whose older key expression differs
    // from the one written now. Finding entry 1 shows that the program accepts the older name.
    p.run("3{ENTER}SILVER BELL{F6}");
    EXPECT_EQ(p.text_at(1, 61, 17), "ENTRY:          1") << p.screen();
    EXPECT_NE(p.row(25).find("F1 - SEARCH AGAIN"), std::string::npos) << p.screen();
}

}  // namespace
}  // namespace velm
