#include "storage/record_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "errors/failure.hpp"
#include "platform/faulty_file_system.hpp"
#include "support/temp_dir.hpp"
#include "test_support.hpp"

namespace velm::storage {
namespace {

using platform::FileOp;
using testing::failure_number;

// A record of EntryRecord length whose every byte tells record and offset
// apart.
std::string patterned(int record, std::size_t length = EntryRecord::length) {
    std::string s(length, '\0');
    for (std::size_t i = 0; i < length; ++i) s[i] = static_cast<char>((record * 31 + static_cast<int>(i)) & 0xFF);
    return s;
}

class RecordFileTest : public ::testing::Test {
protected:
    velm::testing::TempDir dir;
    platform::FaultyFileSystem fs{platform::make_host_file_system(dir.str())};

    RecordFile open(std::string_view name = "STAMPS.DAT") { return RecordFile(fs, name, EntryRecord::layout); }
    std::string record_text(const RecordFile& f) { return decode_text(f.record().bytes()); }
};

TEST_F(RecordFileTest, CreatedEmptyOnFirstOpenUnderTheUpperCaseName) {
    RecordFile f = open("stamps.dat");
    EXPECT_TRUE(dir.exists("STAMPS.DAT"));
    EXPECT_EQ(f.record_count(), 0);
}

TEST_F(RecordFileTest, WriteReachesTheFileBeforeReturning) {
    RecordFile f = open();
    f.record().set_text(EntryRecord::description, "BRASS BELL");
    f.write(2);
    // Read through another descriptor: nothing is held back in this process.
    const std::string on_disk = dir.read("STAMPS.DAT");
    ASSERT_EQ(on_disk.size(), 2 * EntryRecord::length);
    EXPECT_EQ(on_disk.substr(0, EntryRecord::length), std::string(EntryRecord::length, '\0'));  // the gap
    EXPECT_EQ(on_disk.substr(EntryRecord::length, 10), "BRASS BELL");
}

TEST_F(RecordFileTest, RecordBeyondTheEndReadsAsZerosAndDoesNotExtendTheFile) {
    dir.write("STAMPS.DAT", patterned(1));
    RecordFile f = open();
    for (RecordNumber n : {RecordNumber{2}, RecordNumber{1000}, max_record_number}) {
        f.record().set_text(EntryRecord::type, "LEFT OVER");
        f.read(n);
        EXPECT_EQ(record_text(f), std::string(EntryRecord::length, '\0')) << n;
    }
    EXPECT_EQ(dir.read("STAMPS.DAT"), patterned(1));
}

TEST_F(RecordFileTest, PartialLastRecordReadsZeroPadded) {
    dir.write("STAMPS.DAT", patterned(1) + patterned(2).substr(0, 100));
    RecordFile f = open();
    EXPECT_EQ(f.record_count(), 2);
    f.read(2);
    EXPECT_EQ(record_text(f), patterned(2).substr(0, 100) + std::string(EntryRecord::length - 100, '\0'));
    // Writing it completes the record.
    f.write(2);
    EXPECT_EQ(dir.read("STAMPS.DAT").size(), 2 * EntryRecord::length);
    f.read(1);
    EXPECT_EQ(record_text(f), patterned(1));
}

TEST_F(RecordFileTest, ReadModifyWriteKeepsEveryOtherByte) {
    dir.write("STAMPS.DAT", patterned(1) + patterned(2) + patterned(3));
    RecordFile f = open();
    f.read(2);
    f.record().set_text(EntryRecord::description, "PORCELAIN DOLL");
    f.record().set_integer(EntryRecord::status, entry_status::in_use);
    f.write(2);
    std::string expected = patterned(2);
    expected.replace(0, 60, "PORCELAIN DOLL" + std::string(46, ' '));
    expected[234] = 2;
    expected[235] = 0;
    EXPECT_EQ(dir.read("STAMPS.DAT"), patterned(1) + expected + patterned(3));
}

TEST_F(RecordFileTest, BadRecordNumbersAreError63) {
    RecordFile f = open();
    for (RecordNumber n : {RecordNumber{0}, RecordNumber{-1}, max_record_number + 1}) {
        EXPECT_EQ(failure_number([&] { f.read(n); }), error::bad_record_number) << n;
        EXPECT_EQ(failure_number([&] { f.write(n); }), error::bad_record_number) << n;
    }
    EXPECT_EQ(dir.read("STAMPS.DAT"), "");
}

TEST(RecordNumberFrom, RoundsToNearestAndRefusesWhatNoRecordHas) {
    const std::pair<double, RecordNumber> good[] = {{1.0, 1}, {2.5, 2}, {3.5, 4}, {0.6, 1}, {16777216.0, 16777216}};
    for (auto [value, n] : good) EXPECT_EQ(record_number_from(value), n) << value;
    const double bad[] = {0.0, 0.4, -3.0, 16777217.0, 1e30, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()};
    for (double value : bad) EXPECT_EQ(failure_number([&] { record_number_from(value); }), 63) << value;
}

// Read-ahead must never show stale bytes for records written through the
// same file, wherever they lie relative to the cached block.
TEST_F(RecordFileTest, ReadsInOrderStayCoherentWithWrites) {
    constexpr int count = 3000;  // more than one read-ahead block
    std::string all;
    for (int n = 1; n <= count; ++n) all += patterned(n);
    dir.write("STAMPS.DAT", all);
    RecordFile f = open();
    f.read(1);
    f.read(2);  // in order: the next block is cached
    f.record().set_text(EntryRecord::type, "CHANGED 5");
    f.write(5);  // inside the cached block
    f.record().set_text(EntryRecord::type, "CHANGED 2999");
    f.write(2999);  // beyond it
    f.record().set_text(EntryRecord::type, "APPENDED");
    f.write(count + 1);  // extends the file
    for (int n = 3; n <= count + 2; ++n) {
        f.read(n);
        std::string expected = patterned(n);
        if (n == 5 || n == 2999) expected = patterned(2);
        if (n == 5) expected.replace(174, 40, "CHANGED 5" + std::string(31, ' '));
        if (n == 2999) expected.replace(174, 40, "CHANGED 2999" + std::string(28, ' '));
        if (n == count + 1) expected = patterned(2), expected.replace(174, 40, "APPENDED" + std::string(32, ' '));
        if (n == count + 2) expected = std::string(EntryRecord::length, '\0');
        ASSERT_EQ(record_text(f), expected) << n;
    }
    EXPECT_EQ(f.record_count(), count + 1);
}

TEST_F(RecordFileTest, ReadsInOrderUseLargeBlocks) {
    std::string all;
    for (int n = 1; n <= 5000; ++n) all += patterned(n);
    dir.write("STAMPS.DAT", all);
    RecordFile f = open();
    const int before = fs.count(FileOp::read);
    for (int n = 1; n <= 5000; ++n) f.read(n);
    // From the third record on each read takes as many again as the run has
    // read, up to 256 KiB: 1, 1, 2, 4, ... 1024, then 1110 records a read.
    EXPECT_LE(fs.count(FileOp::read) - before, 16);
}

TEST_F(RecordFileTest, NeighboursReadNowAndThenAreReadOnTheirOwn) {
    // An index walk meets the record after the one before now and then: each
    // is read alone, so that nothing is read that is not used.
    std::string all;
    for (int n = 1; n <= 3000; ++n) all += patterned(n);
    dir.write("STAMPS.DAT", all);
    RecordFile f = open();
    const int before = fs.count(FileOp::read);
    for (int n = 2900; n >= 100; n -= 100) {
        f.read(n);
        f.read(n + 1);
        f.read(n + 1);  // the same again comes from what was read
        ASSERT_EQ(record_text(f), patterned(n + 1)) << n;
    }
    EXPECT_EQ(fs.count(FileOp::read) - before, 2 * 29);
}

// The records of a walk in an order of its own: scattered among 3000, a
// close group, a pair, records far apart, the end of the file (a partial
// last record), beyond it, numbers twice and bad numbers.
const std::vector<RecordNumber> walked = {2000, 7, 3, 5, 2999, 2999, 4, 1200, 3001, 1201, 3000, 0, 6, 2500, -4, 1};

std::string walked_file() {
    std::string all;
    for (int n = 1; n <= 2999; ++n) all += patterned(n);
    return all + patterned(3000).substr(0, 50);
}

// Record n as the file of walked_file() holds it.
std::string walked_record(RecordNumber n) {
    static const std::string all = walked_file();
    std::string r = all.substr(std::min<std::size_t>(static_cast<std::size_t>(n - 1) * EntryRecord::length, all.size()),
                               EntryRecord::length);
    r.resize(EntryRecord::length, '\0');
    return r;
}

TEST_F(RecordFileTest, HeldRecordsReadAsTheFileHeldThemInFewerReads) {
    dir.write("STAMPS.DAT", walked_file());
    RecordFile f = open();
    const int before = fs.count(FileOp::read);
    f.hold(walked);
    // Neighbours read together: 1 and 3..7, 1200 and 1201, 2999 to 3001.
    EXPECT_EQ(fs.count(FileOp::read) - before, 3);
    for (RecordNumber n : walked) {
        if (n < 1) {
            EXPECT_EQ(failure_number([&] { f.read(n); }), error::bad_record_number);
            continue;
        }
        f.read(n);
        EXPECT_EQ(record_text(f), walked_record(n)) << n;
        EXPECT_EQ(decode_text(f.peek(n)), walked_record(n)) << n;
    }
    // 2000 and 2500 lie alone: each read when it was asked for.
    EXPECT_EQ(fs.count(FileOp::read) - before, 3 + 2);
}

TEST_F(RecordFileTest, AWriteLetsTheHeldRecordsGo) {
    dir.write("STAMPS.DAT", walked_file());
    RecordFile f = open();
    f.hold(walked);
    f.read(5);
    f.record().set_text(EntryRecord::type, "CHANGED");
    f.write(4);
    f.read(4);
    EXPECT_EQ(f.record().text(EntryRecord::type).substr(0, 7), "CHANGED");
    f.read(3);
    EXPECT_EQ(record_text(f), patterned(3));
}

TEST_F(RecordFileTest, AFailingReadOfHeldRecordsIsRaisedByTheRecordsOwnRead) {
    dir.write("STAMPS.DAT", walked_file());
    RecordFile f = open();
    fs.fail_nth(FileOp::read, 2, error::disk_media_error);
    f.hold(walked);  // the second read fails: nothing stays held
    fs.fail_nth(FileOp::read, 1, error::disk_media_error);
    EXPECT_EQ(failure_number([&] { f.read(2000); }), error::disk_media_error);
    f.read(7);
    EXPECT_EQ(record_text(f), patterned(7));
}

TEST_F(RecordFileTest, HeldRecordsStopWhenAskedAndTheRestAreReadWhenAskedFor) {
    dir.write("STAMPS.DAT", walked_file());
    RecordFile f = open();
    int asked = 0;
    const int before = fs.count(FileOp::read);
    f.hold(walked, [&] { return ++asked < 2; });
    EXPECT_EQ(fs.count(FileOp::read) - before, 1);
    f.read(1201);
    EXPECT_EQ(record_text(f), patterned(1201));
    EXPECT_EQ(fs.count(FileOp::read) - before, 2);
}

TEST_F(RecordFileTest, FailingWriteRaisesTheNumberAndKeepsEarlierRecords) {
    RecordFile f = open();
    for (int n = 1; n <= 3; ++n) {
        f.record().set_text(EntryRecord::description, patterned(n).substr(0, 60));
        f.write(n);
    }
    const std::string before = dir.read("STAMPS.DAT");
    f.read(2);
    f.record().set_text(EntryRecord::description, "NEVER STORED");
    fs.fail_nth(FileOp::write, 1, error::disk_full);
    EXPECT_EQ(failure_number([&] { f.write(2); }), error::disk_full);
    EXPECT_EQ(failure_number([&] { f.write(4); }), 0);  // the fault was one-off
    EXPECT_EQ(dir.read("STAMPS.DAT").substr(0, before.size()), before);
    f.read(2);
    EXPECT_EQ(f.record().text(EntryRecord::description), patterned(2).substr(0, 60));
}

TEST_F(RecordFileTest, AWriteCutShortWhileTheFileGrowsLeavesItsOldLength) {
    // Record 2 just past the end, record 5 past a gap; cut before its first
    // byte, part way, or just before its last.
    for (RecordNumber n : {RecordNumber{2}, RecordNumber{5}}) {
        for (std::size_t cut : {std::size_t{0}, std::size_t{84}, EntryRecord::length - 1}) {
            SCOPED_TRACE(std::to_string(n) + " cut at " + std::to_string(cut));
            dir.write("STAMPS.DAT", patterned(1));
            RecordFile f = open();
            f.record().set_text(EntryRecord::description, "NEVER STORED");
            fs.cut_short_nth(1, cut, error::disk_full);
            EXPECT_EQ(failure_number([&] { f.write(n); }), error::disk_full);
            EXPECT_EQ(dir.read("STAMPS.DAT"), patterned(1));
            f.read(n);
            EXPECT_EQ(f.record().integer(EntryRecord::status), 0);
        }
    }
}

TEST_F(RecordFileTest, FailingReadRaisesTheNumberAndLeavesTheBufferAsItWas) {
    dir.write("STAMPS.DAT", patterned(1));
    RecordFile f = open();
    f.record().set_text(EntryRecord::type, "KEPT");
    fs.fail_nth(FileOp::read, 1, error::disk_media_error);
    EXPECT_EQ(failure_number([&] { f.read(1); }), error::disk_media_error);
    EXPECT_EQ(f.record().text(EntryRecord::type).substr(0, 4), "KEPT");
    f.read(1);
    EXPECT_EQ(record_text(f), patterned(1));
}

TEST_F(RecordFileTest, FailingOpenRaisesTheMappedNumber) {
    EXPECT_EQ(failure_number([&] { open("Q:STAMPS.DAT"); }), error::path_not_found);
    fs.fail_nth(FileOp::open, 1, error::permission_denied);
    EXPECT_EQ(failure_number([&] { open(); }), error::permission_denied);
}

TEST(RecordBuffer, FieldsByNameAndKindChecks) {
    RecordBuffer rec(EntryRecord::layout);
    EXPECT_EQ(&rec.field("source_mfgr"), &EntryRecord::layout.fields[1]);
    EXPECT_THROW(rec.field("colour"), std::invalid_argument);
    EXPECT_THROW(rec.integer(EntryRecord::type), std::logic_error);
    EXPECT_THROW(rec.text(AdvancedRecord::orig_cost), std::logic_error);  // outside 236 bytes
    rec.set_single(EntryRecord::next_entry, 7);
    EXPECT_EQ(rec.single(rec.field("next_entry")), 7.0);
    EXPECT_EQ(rec.text(EntryRecord::reserved_1), std::string(15, '\0'));  // reserved bytes read raw
}

}  // namespace
}  // namespace velm::storage
