/*
 * Checks how a catalogue's files are opened, read, stored into and repaired, mostly by comparing
 * the raw bytes left on disk with what the records should hold. The fixture sets up a temporary
 * directory, a file system over it that can be told to fail and counts its writes, and the
 * catalogue files on top. Saves go through a record buffer into a change, which reaches the files
 * at commit; the tests then read the directory directly, past any buffer or pending change. Names
 * have to be derived and set before a file opens, and slot 3 is shared by the parameter, settings
 * and insurance files, so the tests also follow which one it holds.
 */
#include "storage/catalogue_files.hpp"

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "errors/failure.hpp"
#include "platform/cp437.hpp"
#include "platform/faulty_file_system.hpp"
#include "storage/uncounted_entries.hpp"
#include "support/temp_dir.hpp"
#include "test_support.hpp"

namespace velm::storage {
namespace {

using platform::FileOp;
using testing::failure_number;

// Values fill the front of the record as single bytes and zeros fill the rest, so {3, 0} with
// length 14 gives level 3 followed by twelve zero bytes. A list longer than the length is cut.
std::string record_bytes(std::initializer_list<int> values, std::size_t length) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    s.resize(length, '\0');
    return s;
}

// Member order matters: the file system is built on the directory and the files on the file
// system, so construction runs downwards and destruction upwards, and the directory outlives
// whatever uses it.
class CatalogueTest : public ::testing::Test {
protected:
    velm::testing::TempDir dir;
    platform::FaultyFileSystem fs{platform::make_host_file_system(dir.str())};
    CatalogueFiles files{fs};

    // May be called again within a test to reopen the same names after the bytes on disk have been
    // changed.
    Parameters open_default() { return open_catalogue(files, derive_companion_names("VELM.DAT")); }

    // The parameter file made of the given 14-byte records (record 1 first).
    void write_parameters(const std::vector<std::string>& records) {
        std::string all;
        for (const auto& r : records) {
            // A record of another length would shift the ones behind it, and their fields would
            // then be read from the wrong offsets.
            EXPECT_EQ(r.size(), ParameterRecord::length);
            all += r;
        }
        dir.write("VELM.PTO", all);
    }
    // Record numbers start at 1, so record 5 of a 14-byte file begins at byte 56. A file that ends
    // before the record begins makes substr throw.
    std::string record_of(const std::string& file, RecordNumber n, std::size_t length) {
        return dir.read(file).substr(static_cast<std::size_t>(n - 1) * length, length);
    }
    // New entry n as a save makes it: its own record, then the chain, one
    // change; a failure leaves nothing of it.
    void make_entry(Parameters& p, RecordNumber n, const std::string& description) {
        RecordBuffer& rec = files.main_file().record();
        rec.set_text(EntryRecord::description, description);
        rec.set_integer(EntryRecord::status, entry_status::in_use);
        // p.last_entry still names the previous newest entry here, and that becomes the backward
        // link. In an empty catalogue it is 1, so entry 1 ends up linked to itself.
        set_new_entry_links(rec, p.last_entry, n);
        CatalogueChange change(files);
        change.write(CatalogueFile::main, n);
        // Gives the previous newest entry its forward link and stores the newest entry and the
        // count. The entry number serves as the count because these tests number their entries
        // from 1 without gaps.
        chain_new_entry(files, change, p.last_entry, n, static_cast<double>(n));
        change.commit();
        // Updated only after the commit: if that throws, the caller still sees the old newest
        // entry and can try the same number again.
        p.last_entry = n;
    }
    // A new catalogue of entries 1 and 2, made by saves.
    Parameters two_entries() {
        // The files are closed before they are emptied, so the opening below starts from nothing
        // even when an earlier pass of a loop left entries behind.
        files.close_all();
        dir.write("VELM.DAT", "");
        dir.write("VELM.PTO", "");
        Parameters p = open_default();
        make_entry(p, 1, "ONE");
        make_entry(p, 2, "TWO");
        return p;
    }
};

TEST_F(CatalogueTest, ReportLinesAreUtf8WhereverAnotherCharacterStands) {
    // Lines of printable ASCII go as they are; one character outside it, at
    // any place of a line of up to 20, makes the line UTF-8 from code page 437.
    files.open_report_file("REP.DOC");
    std::string expected;
    // The values sit on both sides of the limits: 1F and 7F lie just outside printable ASCII,
    // blank and ~ are its first and last characters. With 210 combinations of length and place for
    // each of the eight, 1680 lines are written.
    for (const char other : {'\x00', '\x1F', '\x7F', '\x80', '\xB0', '\xFF', ' ', '~'}) {
        for (std::size_t length = 1; length <= 20; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string line(length, 'A');
                line[at] = other;
                files.write_report_line(line);
                expected += cp437::to_utf8(line) + "\n";
            }
        }
    }
    // The comparison reads the file itself, so lines still held back have to be flushed first.
    files.flush_report();
    EXPECT_EQ(dir.read("REP.DOC"), expected);
}

TEST_F(CatalogueTest, AReportLineBuiltInPlaceIsWrittenAsAWholeLineOrNotAtAll) {
    files.open_report_file("REP.DOC");
    files.begin_report_line().append("TYPE: ").append("\xB0");
    files.end_report_line();
    files.write_report_line("PLAIN");
    files.begin_report_line().append("CUT SHORT");  // its building failed: never ended
    // Beginning again discards the unended line, so nothing of CUT SHORT runs into NEXT.
    files.begin_report_line().append("NEXT");
    files.end_report_line();
    // Still unended at the flush, so it must not show up in the file, not even in part.
    files.begin_report_line().append("LEFT OPEN");
    files.flush_report();
    EXPECT_EQ(dir.read("REP.DOC"), "TYPE: " + cp437::to_utf8("\xB0") + "\nPLAIN\nNEXT\n");
}

TEST_F(CatalogueTest, NewCatalogueCreatesMainAndParameterFilesOnly) {
    const Parameters p = open_default();
    EXPECT_TRUE(dir.exists("VELM.DAT"));
    EXPECT_TRUE(dir.exists("VELM.PTO"));
    EXPECT_FALSE(dir.exists("VELM.DA2"));
    EXPECT_FALSE(dir.exists("VELM.DA3"));
    EXPECT_EQ(dir.read("VELM.PTO"), "");  // reading never extends a file
    EXPECT_EQ(p.level, 0);
    EXPECT_EQ(level_name(p.level), "COLLECTOR");
    EXPECT_EQ(p.entry_count, 0.0);
    // The newest entry is 1 even though no entry exists yet; the first save relies on this to link
    // entry 1 to itself.
    EXPECT_EQ(p.last_entry, 1);
    EXPECT_EQ(p.labels, default_labels());
    EXPECT_EQ(files.shared_holds(), SharedFile::parameter);
}

// The names and the files change at different levels. The advanced file opens from level 3 and the
// insurance file from 5, while the name becomes ADVANCED at 2, INSURANCE at 4 and NOT SET at 6.
// Level 2 is therefore called ADVANCED but opens no advanced file.
TEST_F(CatalogueTest, LevelDecidesWhichFilesOpenAndWhatSlot3Holds) {
    const struct {
        std::int16_t level;
        bool advanced, insurance;
        std::string_view name;
    } cases[] = {
        {-5, false, false, "COLLECTOR"}, {1, false, false, "COLLECTOR"}, {2, false, false, "ADVANCED"},
        {3, true, false, "ADVANCED"},    {4, true, false, "INSURANCE"},  {5, true, true, "INSURANCE"},
        {6, true, true, "NOT SET"},      {999, true, true, "NOT SET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        files.close_all();
        // Removed before each case so that a file found afterwards was made by this opening. It
        // does not matter if there was nothing to remove.
        std::remove((dir.str() + "/VELM.DA2").c_str());
        std::remove((dir.str() + "/VELM.DA3").c_str());
        std::string rec1(ParameterRecord::length, '\0');
        // The level is a signed 16-bit integer, low byte first: 999 is stored as E7 03 and -5 as
        // FB FF.
        rec1[0] = static_cast<char>(c.level & 0xFF);
        rec1[1] = static_cast<char>((c.level >> 8) & 0xFF);
        write_parameters({rec1});
        const Parameters p = open_default();
        EXPECT_EQ(p.level, c.level);
        EXPECT_EQ(level_name(p.level), c.name);
        EXPECT_TRUE(files.main_open());
        EXPECT_EQ(files.advanced_open(), c.advanced);
        EXPECT_EQ(dir.exists("VELM.DA2"), c.advanced);
        EXPECT_EQ(dir.exists("VELM.DA3"), c.insurance);
        // From level 5 the insurance file is opened last into slot 3, so the parameter values have
        // already been read and the parameter file is no longer the one held.
        EXPECT_EQ(files.shared_holds(), c.insurance ? SharedFile::insurance : SharedFile::parameter);
    }
}

TEST_F(CatalogueTest, Slot3HoldsOneFileAtATime) {
    files.set_names(derive_companion_names("VELM.DAT"));
    files.use_parameter_file();
    EXPECT_NO_THROW(files.parameter_file());
    files.use_settings_file();
    EXPECT_EQ(files.shared_holds(), SharedFile::settings);
    // Asking for a file that slot 3 no longer holds fails instead of handing over the one now
    // there, so a caller cannot write a parameter record into the settings file by mistake.
    EXPECT_EQ(failure_number([&] { files.parameter_file(); }), error::bad_file_number);
    EXPECT_EQ(failure_number([&] { files.insurance_file(); }), error::bad_file_number);
    files.use_insurance_file();
    EXPECT_EQ(files.insurance_file().record_length(), InsuranceRecord::length);
    EXPECT_EQ(failure_number([&] { files.settings_file(); }), error::bad_file_number);
    EXPECT_EQ(failure_number([&] { files.main_file(); }), error::bad_file_number);  // never opened
}

TEST_F(CatalogueTest, NothingOpensBeforeTheNamesAreDerived) {
    // The fixture's files have had no names set, so both ways of opening are refused with the same
    // error as a file that is not open.
    EXPECT_EQ(failure_number([&] { files.open_main_file(); }), error::bad_file_number);
    EXPECT_EQ(failure_number([&] { files.use_parameter_file(); }), error::bad_file_number);
}

TEST_F(CatalogueTest, FilesLiveOnTheDriveOfTheName) {
    // A drive letter is a subdirectory of the host directory, so B: needs B to exist. The trailing
    // blanks of the 14-byte name do not become part of the file name on disk. There is no
    // directory for Q, hence path_not_found below.
    std::filesystem::create_directory(dir.path() / "B");
    open_catalogue(files, derive_companion_names("B:STAMPS.DAT  "));
    EXPECT_TRUE(dir.exists("B/STAMPS.DAT"));
    EXPECT_TRUE(dir.exists("B/STAMPS.PTO"));
    EXPECT_EQ(failure_number([&] { open_catalogue(files, derive_companion_names("Q:STAMPS.DAT  ")); }),
              error::path_not_found);
}

TEST_F(CatalogueTest, ParameterValuesFromTheirRecords) {
    std::string rec1 = record_bytes({3, 0}, 14);
    const auto count = double_bytes(1234.0);
    // Record 1 holds the level in bytes 0-1 and the entry count as an 8-byte double in bytes 2-9;
    // record 5 holds the newest entry as a 4-byte single in bytes 2-5.
    for (int i = 0; i < 8; ++i) rec1[2 + i] = static_cast<char>(count[i]);
    std::string rec5 = record_bytes({0, 0}, 14);
    const auto newest = single_bytes(77.0);
    for (int i = 0; i < 4; ++i) rec5[2 + i] = static_cast<char>(newest[i]);
    const std::string zero(14, '\0');
    write_parameters({rec1, zero, zero, zero, rec5});
    const Parameters p = open_default();
    EXPECT_EQ(p.level, 3);
    EXPECT_EQ(p.entry_count, 1234.0);
    EXPECT_EQ(p.last_entry, 77);
}

TEST_F(CatalogueTest, NewestEntryBelowOneOrBeyondEveryEntryIsOne) {
    // The number is stored as a single, which holds whole numbers exactly up to 16777216 (2 to the
    // 24th). That value is still taken, while 1e30 lies beyond any entry and gives 1, as do 0, -4
    // and 0.5. A fraction above 1 is dropped: 2.5 gives 2.
    const std::pair<double, RecordNumber> cases[] = {
        {0.0, 1}, {-4.0, 1}, {0.5, 1}, {2.0, 2}, {16777216.0, 16777216}, {1e30, 1}, {2.5, 2}};
    for (auto [stored, expected] : cases) {
        std::string rec5(14, '\0');
        const auto b = single_bytes(stored);
        for (int i = 0; i < 4; ++i) rec5[2 + i] = static_cast<char>(b[i]);
        const std::string zero(14, '\0');
        write_parameters({zero, zero, zero, zero, rec5});
        EXPECT_EQ(open_default().last_entry, expected) << stored;
    }
}

// Each label with its first byte just inside and just outside what counts as
// stored; short stored labels keep their blanks.
TEST_F(CatalogueTest, LabelRules) {
    // Fifteen zeroed records, of which recs[i] is record i + 1. A label whose bytes stay zero
    // counts as not stored and takes its default.
    std::vector<std::string> recs(15, std::string(14, '\0'));
    recs[1].replace(10, 4, "LOT ");                // label 1: bytes 10-13 of record 2
    recs[2].replace(2, 8, "\x80" "GRADING");       // label 11: 128 still counts
    recs[6] = "GRADE" + std::string(9, '.');       // label 2: first 9 of record 7
    recs[7] = std::string("\x1F") + "UNUSED       ";  // label 3: 31 is not a label
    recs[8] = " MINT         ";                    // label 4: a blank first byte counts
    recs[9] = std::string("\xE9") + "POQUE        ";  // label 5: high bytes count here
    recs[11] = "COST";                             // label 7: record cut short below
    recs[11].resize(14, ' ');
    write_parameters(recs);
    Parameters p = open_default();
    // Label 3 falls back to VARIATION because of its first byte, while labels 6, 8, 9 and 10 were
    // never stored. Stored labels are cut to their own width: label 2 keeps nine characters of its
    // record, GRADE and four dots.
    const FieldLabels expected = {
        "LOT ", "GRADE....", "VARIATION", " MINT", "\xE9POQUE ", "DATE PURCH",
        "COST     ", "NOTE-1", "NOTE-2", "NOTE-3", "\x80GRADING",
    };
    EXPECT_EQ(p.labels, expected);
    for (std::size_t i = 0; i < label_count; ++i) EXPECT_EQ(p.labels[i].size(), label_widths[i]) << i;

    recs[2].replace(2, 8, "\x81" "GRADING");  // label 11: 129 is not
    // A zero first byte makes the label unset whatever follows it, so LOT is ignored. The explicit
    // length is needed because the string would otherwise end at the zero.
    recs[1].replace(10, 4, std::string("\0LOT", 4));
    write_parameters(recs);
    p = open_default();
    EXPECT_EQ(p.labels[10], "    MISC");
    EXPECT_EQ(p.labels[0], "NOTE");
}

TEST_F(CatalogueTest, StoresChangeOnlyTheirBytes) {
    // The filler letters show which bytes a store leaves alone: any x or y that survives was not
    // written.
    std::string rec1(14, 'x'), rec5(14, 'y');
    write_parameters({rec1, std::string(14, 'a'), std::string(14, 'b'), std::string(14, 'c'), rec5});
    open_default();
    store_level(files, 5);
    store_entry_count(files, 41.0);
    store_newest_entry(files, 42);
    // Storing needs the parameter file in slot 3, whichever file the opening left there, and it
    // stays there afterwards.
    EXPECT_EQ(files.shared_holds(), SharedFile::parameter);
    const std::string pto = dir.read("VELM.PTO");
    const auto count = double_bytes(41.0);
    const auto newest = single_bytes(42.0);
    // The level replaces bytes 0-1 and the count bytes 2-9, so the last four x remain.
    std::string want1 = record_bytes({5, 0}, 2) + std::string(reinterpret_cast<const char*>(count.data()), 8) + "xxxx";
    // Storing the newest entry writes the 4-byte number at bytes 2-5 and also blanks bytes 6-9;
    // the two bytes before and the four after keep their y.
    std::string want5 = "yy" + std::string(reinterpret_cast<const char*>(newest.data()), 4) + "    yyyy";
    EXPECT_EQ(pto.substr(0, 14), want1);
    EXPECT_EQ(pto.substr(14, 42), std::string(14, 'a') + std::string(14, 'b') + std::string(14, 'c'));
    EXPECT_EQ(pto.substr(56, 14), want5);
}

TEST_F(CatalogueTest, StoringIntoANewCatalogueWritesOnlyTheRecordsNamed) {
    open_default();
    // Only record 5 is written, yet the file grows from empty to five records, 70 bytes, with
    // records 1 to 4 reading as zeros.
    store_newest_entry(files, 1);
    const std::string pto = dir.read("VELM.PTO");
    ASSERT_EQ(pto.size(), 5 * ParameterRecord::length);
    EXPECT_EQ(pto.substr(0, 56), std::string(56, '\0'));
    // The value 1 is stored as 00 00 00 81 from byte 2, followed by the four blanks. The length 14
    // is spelled out because the literal contains zeros.
    EXPECT_EQ(pto.substr(56), std::string("\0\0\0\0\0\x81    \0\0\0\0", 14));
}

TEST_F(CatalogueTest, FirstEntryLinksToItself) {
    Parameters p = open_default();
    ASSERT_EQ(p.last_entry, 1);
    make_entry(p, 1, "BELL");
    EXPECT_EQ(p.last_entry, 1);
    // Record 1 is written once, as the entry, linked to itself.
    ASSERT_EQ(dir.read("VELM.DAT").size(), EntryRecord::length);
    RecordFile& main = files.main_file();
    // Read again so that the checks see the stored record and not what make_entry left in the
    // buffer.
    main.read(1);
    EXPECT_EQ(main.record().single(EntryRecord::prev_entry), 1.0);
    EXPECT_EQ(main.record().single(EntryRecord::next_entry), 1.0);
    EXPECT_EQ(main.record().text(EntryRecord::reserved_1), std::string(15, '\0'));
    EXPECT_EQ(record_of("VELM.PTO", 5, 14), std::string("\0\0\0\0\0\x81    \0\0\0\0", 14));
    EXPECT_EQ(record_of("VELM.PTO", 1, 14).substr(2, 8), std::string("\0\0\0\0\0\0\0\x81", 8));  // count 1
}

TEST_F(CatalogueTest, LaterEntriesChainInTheOrderMade) {
    Parameters p = open_default();
    for (RecordNumber n = 1; n <= 3; ++n) make_entry(p, n, "ENTRY " + std::to_string(n));
    // Reopened, the newest entry and the count are remembered.
    files.close_all();
    p = open_default();
    EXPECT_EQ(p.last_entry, 3);
    EXPECT_EQ(p.entry_count, 3.0);
    // Both ends of the chain point at themselves: entry 1 has no earlier entry and keeps 1 as its
    // backward link, and entry 3, the newest, has itself as the forward link until another is
    // made.
    const std::pair<double, double> links[] = {{1, 2}, {1, 3}, {2, 3}};  // prev, next of entries 1..3
    for (RecordNumber n = 1; n <= 3; ++n) {
        files.main_file().read(n);
        EXPECT_EQ(files.main_file().record().single(EntryRecord::prev_entry), links[n - 1].first) << n;
        EXPECT_EQ(files.main_file().record().single(EntryRecord::next_entry), links[n - 1].second) << n;
        EXPECT_EQ(files.main_file().record().text(EntryRecord::description).substr(0, 7), "ENTRY " + std::to_string(n));
    }
}

TEST_F(CatalogueTest, EditingKeepsLinksAndReservedBytes) {
    std::string entry(EntryRecord::length, '\x5A');
    dir.write("VELM.DAT", entry);
    open_default();
    RecordFile& main = files.main_file();
    // The read has to come before the edit, because a write sends the whole record: without it the
    // links and reserved bytes would be overwritten by whatever the buffer held.
    main.read(1);
    main.record().set_text(EntryRecord::description, "NEW DESCRIPTION");
    main.write(1);
    std::string expected = entry;
    // Text is padded with blanks to the width of its field: 15 characters and 45 blanks fill the
    // 60-byte description, and the bytes after it keep their 5A.
    expected.replace(0, 60, "NEW DESCRIPTION" + std::string(45, ' '));
    EXPECT_EQ(dir.read("VELM.DAT"), expected);
}

TEST_F(CatalogueTest, AFailingWriteOfANewEntryPutsBackEveryRecordBeforeIt) {
    // The writes of entry 3's change: its journal, then the main file's two
    // sectors that hold record 3 and record 2's forward link (neighbours,
    // one write), then the parameter file's first sector (records 1 and 5).
    // Each in turn fails.
    for (int failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE(failing);
        Parameters p = two_entries();
        const std::string main_before = dir.read("VELM.DAT");
        const std::string pto_before = dir.read("VELM.PTO");
        // Set only once the two entries exist, since their own saves write too and would run into
        // the failure first.
        fs.fail_nth(FileOp::write, failing, error::disk_full);
        EXPECT_EQ(failure_number([&] { make_entry(p, 3, "THREE"); }), error::disk_full);
        // When the third write fails the main file has already been changed, so this also shows
        // that finished writes are taken back, not just the failing one.
        EXPECT_EQ(dir.read("VELM.DAT"), main_before);
        EXPECT_EQ(dir.read("VELM.PTO"), pto_before);
        EXPECT_EQ(p.last_entry, 2);
        // The next try makes the entry, linked to the newest.
        make_entry(p, 3, "THREE");
        files.main_file().read(2);
        EXPECT_EQ(files.main_file().record().single(EntryRecord::next_entry), 3.0);
        files.main_file().read(3);
        EXPECT_EQ(files.main_file().record().single(EntryRecord::prev_entry), 2.0);
    }
}

TEST_F(CatalogueTest, EntriesPastTheCountAreCountedAndChainedAsTheirSavesWouldHave) {
    // Entries 1 and 2 made; then what kills between a save's writes leave
    // past the count of 2.
    using Links = std::vector<std::pair<double, double>>;  // prev, next of records 1..
    // One interrupted state: leave produces it on top of two finished entries, taken is the
    // expected result (nullopt when there is nothing to take in), and links are those expected in
    // the main file afterwards.
    struct Case {
        const char* name;
        std::function<void(Parameters&)> leave;
        std::optional<CountedEntries> taken;
        Links links;
    };
    // Main record n written as a save writes it, and nothing after it.
    auto saved_alone = [&](RecordNumber n, RecordNumber prev, int status = entry_status::in_use) {
        RecordBuffer& rec = files.main_file().record();
        rec.set_integer(EntryRecord::status, static_cast<std::int16_t>(status));
        set_new_entry_links(rec, prev, n);
        files.main_file().write(n);
    };
    // An all-zero record is what a gap in the file looks like; it is neither counted nor linked.
    auto never_saved = [&](RecordNumber n) {
        std::fill(files.main_file().record().bytes().begin(), files.main_file().record().bytes().end(), std::byte{0});
        files.main_file().write(n);
    };
    const Case cases[] = {
        {"nothing past the count", [](Parameters&) {}, std::nullopt, {{1, 2}, {1, 2}}},
        {"a record never saved, then part of one",
         [&](Parameters&) {
             never_saved(3);
             // One byte short of a whole record. Even though its status would read as 2, an
             // incomplete record at the end of the file must not be taken for an entry.
             std::string part(EntryRecord::length - 1, '\0');
             part[EntryRecord::status.offset] = 2;  // reads as status 2, zero-padded
             dir.write("VELM.DAT", dir.read("VELM.DAT") + part);
         },
         std::nullopt, {{1, 2}, {1, 2}, {0, 0}}},
        {"an entry cut off before its link", [&](Parameters&) { saved_alone(3, 2); }, CountedEntries{3, 3, 1},
         {{1, 2}, {1, 3}, {2, 3}}},
        {"an entry cut off before its count",
         [&](Parameters& p) {
             // Follows the order of a save up to the point where it is cut off: record, forward
             // link and newest entry are stored, but the count is still 2.
             saved_alone(3, 2);
             files.main_file().read(2);
             files.main_file().record().set_single(EntryRecord::next_entry, 3);
             files.main_file().write(2);
             store_newest_entry(files, 3);
             p.last_entry = 3;
         },
         CountedEntries{3, 3, 1}, {{1, 2}, {1, 3}, {2, 3}}},
        {"two saves cut off in a row", [&](Parameters&) {
             // Both records name 2 as their previous entry, since the first save never got as far
             // as storing 3 as the newest. Taking them in has to correct entry 4 to follow 3,
             // giving {3, 4}.
             saved_alone(3, 2);
             saved_alone(4, 2);
         }, CountedEntries{4, 4, 2},
         {{1, 2}, {1, 3}, {2, 4}, {3, 4}}},
        {"a deleted entry after a gap",
         [&](Parameters&) {
             // The count becomes the highest record number, 4, although only one entry is taken
             // in: the gap at 3 keeps its number but stays out of the chain, so 2 links to 4. A
             // deleted entry still has its place in the chain.
             never_saved(3);
             saved_alone(4, 2, entry_status::deleted);
         },
         CountedEntries{4, 4, 1}, {{1, 2}, {1, 4}, {0, 0}, {2, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parameters p = two_entries();
        c.leave(p);
        // Counted after the state has been set up, so that only writes made while taking entries
        // in can change the number.
        const int writes = fs.count(FileOp::write);
        const std::optional<CountedEntries> taken = take_in_entries_past_count(files, 2, p.last_entry);
        ASSERT_EQ(taken.has_value(), c.taken.has_value());
        if (taken) {
            EXPECT_EQ(taken->entry_count, c.taken->entry_count);
            EXPECT_EQ(taken->last_entry, c.taken->last_entry);
            EXPECT_EQ(taken->taken_in, c.taken->taken_in);
        } else {
            EXPECT_EQ(fs.count(FileOp::write), writes) << "nothing written";
        }
        Links links;
        for (RecordNumber n = 1; n <= static_cast<RecordNumber>(c.links.size()); ++n) {
            files.main_file().read(n);
            const RecordBuffer& rec = files.main_file().record();
            links.emplace_back(rec.single(EntryRecord::prev_entry), rec.single(EntryRecord::next_entry));
        }
        EXPECT_EQ(links, c.links);
        // Closing and opening again shows that the count and newest entry were stored, not merely
        // returned.
        files.close_all();
        p = open_default();
        const RecordNumber count = taken ? taken->entry_count : 2;
        EXPECT_EQ(p.entry_count, static_cast<double>(count));
        EXPECT_EQ(p.last_entry, count);
        // The next new entry takes a number of its own, linked to the newest.
        make_entry(p, count + 1, "NEXT");
        files.main_file().read(count);
        EXPECT_EQ(files.main_file().record().single(EntryRecord::next_entry), static_cast<double>(count + 1));
    }
}

TEST_F(CatalogueTest, AChangeReadsBackWhatItWroteAndReachesTheFilesOnlyWhole) {
    // The same steps run twice and differ only in how the change ends, so differences in the files
    // come from commit or undo alone.
    for (const bool committed : {false, true}) {
        SCOPED_TRACE(committed ? "committed" : "undone");
        files.close_all();
        dir.write("VELM.DAT", std::string(EntryRecord::length, 'A'));
        dir.write("VELM.PTO", std::string(ParameterRecord::length, 'P'));
        open_default();
        CatalogueChange change(files);
        RecordFile& main = files.main_file();
        main.record().set_text(EntryRecord::description, "CHANGED");
        change.write(CatalogueFile::main, 1);
        // The same buffer goes out as record 4 while the file has one record, which makes records
        // 2 and 3 the gap.
        change.write(CatalogueFile::main, 4);  // grows the file, leaving a gap
        files.use_parameter_file().record().set_text(ParameterRecord::whole, "NEW");
        change.write(CatalogueFile::parameter, 1);
        files.use_insurance_file();  // slot 3 moves on: the parameter file's write is kept all the same
        // Read through the program the change is there; the files hold none of it yet.
        EXPECT_EQ(main.record_count(), 4);
        main.read(1);
        EXPECT_EQ(main.record().text(EntryRecord::description).substr(0, 7), "CHANGED");
        main.read(3);
        EXPECT_EQ(main.record().integer(EntryRecord::status), 0);  // the gap reads as zeros
        EXPECT_EQ(dir.read("VELM.DAT"), std::string(EntryRecord::length, 'A'));
        EXPECT_EQ(files.use_parameter_file().record_count(), 1);
        files.parameter_file().read(1);
        EXPECT_EQ(files.parameter_file().record().text(ParameterRecord::whole).substr(0, 3), "NEW");
        if (committed) change.commit();
        else change.undo();
        const std::string dat = dir.read("VELM.DAT");
        if (committed) {
            ASSERT_EQ(dat.size(), 4 * EntryRecord::length);
            EXPECT_EQ(dat.substr(0, 7), "CHANGED");
            EXPECT_EQ(dat.substr(2 * EntryRecord::length, EntryRecord::length), std::string(EntryRecord::length, '\0'));
            EXPECT_EQ(dir.read("VELM.PTO").substr(0, 3), "NEW");
        } else {
            EXPECT_EQ(dat, std::string(EntryRecord::length, 'A'));
            EXPECT_EQ(dir.read("VELM.PTO"), std::string(ParameterRecord::length, 'P'));
        }
        // Read through the files again, they give what the files hold.
        main.read(1);
        EXPECT_EQ(main.record().text(EntryRecord::description).substr(0, 3), committed ? "CHA" : "AAA");
    }
}

TEST_F(CatalogueTest, TheLockIsPerCatalogueAndDroppedWithTheFiles) {
    // A second file system over the same directory competes for the locks as another program
    // would; a null result from try_lock means the lock is taken.
    auto other = platform::make_host_file_system(dir.str());  // another window
    const CatalogueNames velm = derive_companion_names("VELM.DAT");
    const CatalogueNames stamps = derive_companion_names("STAMPS.DAT");
    ASSERT_TRUE(files.lock_catalogue(velm));
    EXPECT_TRUE(files.lock_catalogue(derive_companion_names("velm.DAT")));  // the same lock file
    EXPECT_EQ(other->try_lock("VELM.LCK"), nullptr);
    {
        // The block limits how long the other side holds STAMPS.LCK. Its end releases the lock,
        // which is what lets the switch below succeed.
        auto held = other->try_lock("STAMPS.LCK");
        ASSERT_NE(held, nullptr);
        EXPECT_FALSE(files.lock_catalogue(stamps));
        EXPECT_TRUE(files.holds_lock_of(velm));  // kept what it held
    }
    // A switch takes the new lock, then drops the old one.
    EXPECT_TRUE(files.lock_catalogue(stamps));
    EXPECT_FALSE(files.holds_lock_of(velm));
    // The lock obtained here is a temporary and is released at the end of the statement, so it
    // does not get in the way of later checks.
    EXPECT_NE(other->try_lock("VELM.LCK"), nullptr);
    EXPECT_EQ(other->try_lock("STAMPS.LCK"), nullptr);
    files.close_all();
    EXPECT_FALSE(files.locked_names());
    EXPECT_NE(other->try_lock("STAMPS.LCK"), nullptr);
    EXPECT_EQ(dir.read("STAMPS.LCK"), "");  // the lock file is never written
}

}  // namespace
}  // namespace velm::storage
