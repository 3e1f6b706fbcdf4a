// The store's result codes, cursor at both ends, prefix seeks, header
// validation, layout limits and failing file operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "errors/failure.hpp"
#include "index/index_build.hpp"
#include "index/index_check.hpp"
#include "index/index_store.hpp"
#include "index_test_util.hpp"
#include "platform/faulty_file_system.hpp"
#include "support/temp_dir.hpp"

namespace velm::index {
namespace {

using testing::FileImage;
using testing::pad;
using testing::walk_forward;

class StoreTest : public ::testing::Test {
protected:
    // Entries come by value because their keys are padded here to the length in the spec. A failed
    // ASSERT ends this helper but not the test that called it.
    void make(const std::string& name, std::vector<IndexEntry> entries = {}, IndexSpec spec = {}) {
        if (spec.key_expression.empty()) spec.key_expression = "TYPE";
        for (auto& e : entries) e.key = pad(e.key, static_cast<std::size_t>(spec.key_length));
        ASSERT_EQ(build_index(*files, name, spec, entries), 0);
    }
    Handle open(const std::string& name) {
        // EXPECT is used because ASSERT needs a function returning void. After a failure the
        // caller gets whatever handle the store left.
        Handle h = 0;
        EXPECT_EQ(store.index_open(h, name), 0);
        return h;
    }

    // The order of these members matters: they are destroyed in reverse, so the store goes before
    // the file system it refers to, and that before the directory.
    velm::testing::TempDir dir;
    std::unique_ptr<platform::FileSystem> files = platform::make_host_file_system(dir.str());
    IndexStore store{*files};
};

TEST_F(StoreTest, OpenFindsTheFileByItsIndexName) {
    // A name is put in capitals, loses its blanks and gets .NDX unless it has an extension; a
    // drive prefix stays in front.
    EXPECT_EQ(index_file_name("velmxx01"), "VELMXX01.NDX");
    EXPECT_EQ(index_file_name("B:VELM XX01"), "B:VELMXX01.NDX");
    EXPECT_EQ(index_file_name("odd.idx"), "ODD.IDX");
    make("VELMXX01");
    Handle h = 0;
    EXPECT_EQ(store.index_open(h, " velm xx01 "), 0);
    EXPECT_EQ(h, 1);
    // Opening the same file again, this time with its extension, gives a handle of its own rather
    // than the first one.
    Handle second = 0;
    EXPECT_EQ(store.index_open(second, "VELMXX01.NDX"), 0);
    EXPECT_EQ(second, 2);
}

TEST_F(StoreTest, CodesForHandlesFilesAndArguments) {
    make("A");
    // The text is far shorter than one 512-byte block, so it cannot hold a whole header.
    dir.write("TEXT.NDX", "This is not an index file at all, just some words.");
    // The handle starts at 5 so that the check after the failed open shows that the store really
    // set it to 0.
    Handle h = 5;
    EXPECT_EQ(store.index_open(h, "MISSING"), 2);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(store.index_open(h, "Q:MISSING"), error::path_not_found);
    EXPECT_EQ(store.index_open(h, "TEXT"), 120);
    EXPECT_EQ(h, 0);

    std::string key = "K";
    std::int64_t record = 9;
    // Index A is built but not yet open in this store, so 1 is as invalid here as the others. A
    // failed close must leave the caller's handle alone, while a successful one sets it to 0, as
    // checked further down.
    for (Handle bad : {0, 1, 7, -1}) {
        EXPECT_EQ(store.index_seek(bad, key, record, -2), 104);
        EXPECT_EQ(store.index_insert(bad, pad("K"), 1), 104);
        EXPECT_EQ(store.index_delete(bad, pad("K"), 1), 104);
        Handle copy = bad;
        EXPECT_EQ(store.index_close(copy), 104);
        EXPECT_EQ(copy, bad);
    }

    h = open("A");
    struct Case {
        const char* what;
        int code;
        int (*run)(IndexStore&, Handle);
    };
    // The rows run in order on one index and depend on each other: the insert of record 2^32-1
    // supplies what "delete present" removes, and "delete again" then finds nothing. Insert and
    // delete need the exact key length of 40, while a seek refuses only a longer text, since
    // shorter ones are prefixes.
    const Case cases[] = {
        {"insert 39", 125, [](IndexStore& s, Handle x) { return s.index_insert(x, std::string(39, 'K'), 1); }},
        {"insert 41", 125, [](IndexStore& s, Handle x) { return s.index_insert(x, std::string(41, 'K'), 1); }},
        {"delete 39", 125, [](IndexStore& s, Handle x) { return s.index_delete(x, std::string(39, 'K'), 1); }},
        {"seek 41", 125, [](IndexStore& s, Handle x) { std::string k(41, 'K'); std::int64_t r; return s.index_seek(x, k, r, 0); }},
        {"mode 2", 1, [](IndexStore& s, Handle x) { std::string k; std::int64_t r; return s.index_seek(x, k, r, 2); }},
        {"record 0", 63, [](IndexStore& s, Handle x) { return s.index_insert(x, pad("K"), 0); }},
        {"record -1", 63, [](IndexStore& s, Handle x) { return s.index_insert(x, pad("K"), -1); }},
        {"record 2^32", 63, [](IndexStore& s, Handle x) { return s.index_insert(x, pad("K"), 4294967296LL); }},
        {"record 2^32-1", 0, [](IndexStore& s, Handle x) { return s.index_insert(x, pad("K"), 4294967295LL); }},
        {"delete absent", 122, [](IndexStore& s, Handle x) { return s.index_delete(x, pad("K"), 5); }},
        {"delete present", 0, [](IndexStore& s, Handle x) { return s.index_delete(x, pad("K"), 4294967295LL); }},
        {"delete again", 122, [](IndexStore& s, Handle x) { return s.index_delete(x, pad("K"), 4294967295LL); }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(store, h), c.code) << c.what;

    EXPECT_EQ(store.index_close(h), 0);
    EXPECT_EQ(h, 0);
    // The number of a closed index must be refused like one that was never given out.
    Handle stale = 1;
    EXPECT_EQ(store.index_close(stale), 104);
}

TEST_F(StoreTest, KeyLengthOtherThan40RefusesTheCatalogueKeys) {
    IndexSpec spec;
    spec.key_length = 10;
    make("SHORT", {{"ABC", 1}}, spec);
    Handle h = open("SHORT");
    // pad fills to 40 characters by default, too long for this index of 10. The delete names an
    // entry that exists, so the length must be checked before the search.
    EXPECT_EQ(store.index_insert(h, pad("ABC"), 2), 125);
    EXPECT_EQ(store.index_delete(h, pad("ABC"), 1), 125);
    EXPECT_EQ(store.index_insert(h, pad("ABC", 10), 2), 0);
}

TEST_F(StoreTest, UniqueFlagRefusesASecondEqualKey) {
    IndexSpec spec;
    spec.unique = true;
    make("UNIQ", {{"A", 1}, {"C", 2}}, spec);
    Handle h = open("UNIQ");
    // The refused keys equal the last and the first entry, and B fits between them. The final
    // count of 3 shows that neither refused insert left anything behind.
    EXPECT_EQ(store.index_insert(h, pad("C"), 3), 124);
    EXPECT_EQ(store.index_insert(h, pad("A"), 3), 124);
    EXPECT_EQ(store.index_insert(h, pad("B"), 3), 0);
    EXPECT_EQ(walk_forward(store, h).size(), 3u);
}

// Each row: a mode, the code, and the record returned (0: none, and the
// arguments must be left as they were).
struct Move {
    int mode;
    int code;
    std::int64_t record;
};

// The moves share one cursor, so each expected result depends on those before it. The arguments
// are reset for every move, so a failure that wrote to them shows at once. The size check limits
// this helper to indexes with 40-character keys.
void expect_moves(IndexStore& store, Handle h, const std::vector<Move>& moves) {
    for (std::size_t i = 0; i < moves.size(); ++i) {
        std::string key = "unchanged";
        std::int64_t record = -3;
        EXPECT_EQ(store.index_seek(h, key, record, moves[i].mode), moves[i].code) << "move " << i;
        if (moves[i].code == 0) {
            EXPECT_EQ(record, moves[i].record) << "move " << i;
            EXPECT_EQ(key.size(), 40u);
        } else {
            EXPECT_EQ(record, -3) << "move " << i;
            EXPECT_EQ(key, "unchanged") << "move " << i;
        }
    }
}

TEST_F(StoreTest, CursorAtBothEnds) {
    make("EMPTY");
    Handle empty = open("EMPTY");
    // With no entries each move fails with the same code, whichever end the cursor is at.
    expect_moves(store, empty, {{1, 123, 0}, {-1, 123, 0}, {-2, 123, 0}, {1, 123, 0}, {-1, 123, 0}});
    std::string text;
    std::int64_t record = 0;
    // An empty index answers a prefix seek with 123, even for the empty text, whereas an index
    // with entries but no match answers 122.
    EXPECT_EQ(store.index_seek(empty, text, record, 0), 123);
    text = "A";
    EXPECT_EQ(store.index_seek(empty, text, record, 0), 123);

    make("THREE", {{"A", 1}, {"B", 2}, {"C", 3}});
    Handle h = open("THREE");
    // After opening: before the first. A failed next stays after the last, a
    // failed previous before the first.
    expect_moves(store, h,
                 {{-1, 123, 0}, {1, 0, 1}, {1, 0, 2}, {1, 0, 3}, {1, 123, 0}, {1, 123, 0}, {-1, 0, 3}, {-1, 0, 2},
                  {-1, 0, 1}, {-1, 123, 0}, {-1, 123, 0}, {1, 0, 1}, {-2, 0, 1}, {-1, 123, 0}, {1, 0, 1}});
    // The last move above left the cursor on record 1. If the place outlived the close, the next
    // move would return record 2; it must return 1.
    Handle again = 0;
    ASSERT_EQ(store.index_close(h), 0);
    ASSERT_EQ(store.index_open(again, "THREE"), 0);
    expect_moves(store, again, {{1, 0, 1}});
    // A change leaves the cursor before the first.
    ASSERT_EQ(store.index_insert(again, pad("D"), 4), 0);
    expect_moves(store, again, {{-1, 123, 0}, {1, 0, 1}});
}

TEST_F(StoreTest, PrefixSeeks) {
    // Keys stand in byte order, so the one starting with E9 comes after the letters. Several share
    // B or BELL, which shows that a seek takes the first match.
    make("TYPES", {{"ABELL", 1}, {"BELL A", 2}, {"BELL B", 3}, {"BIG BELL", 4}, {"BLUE PLATE", 5}, {"\xE9TAIN", 6}});
    Handle h = open("TYPES");
    struct Case {
        std::string text;
        int code;
        std::int64_t record;
    };
    // "PLATE" stands inside a key but begins none. "BELL A " matches because keys are padded with
    // blanks. "0" sorts before the first entry and "\xFF" after the last; "Z" leads to the E9 key,
    // which does not begin with it. All of these but "BELL A " must give 122.
    const Case cases[] = {
        {"BELL", 0, 2},       {"BI", 0, 4},          {"", 0, 1},       {"PLATE", 122, 0},  {"bell", 122, 0},
        {"BELL C", 122, 0},   {pad("BELL B"), 0, 3}, {"B", 0, 2},      {"\xE9", 0, 6},     {"Z", 122, 0},
        {"BELL A ", 0, 2},    {"AB", 0, 1},          {"0", 122, 0},      {"\xFF", 122, 0},
    };
    for (const Case& c : cases) {
        std::string key = c.text;
        std::int64_t record = -3;
        const int rc = store.index_seek(h, key, record, 0);
        EXPECT_EQ(rc, c.code) << "'" << c.text << "'";
        // A miss must leave both arguments alone, so the record keeps its -3 and the key still
        // holds the search text.
        EXPECT_EQ(record, c.code == 0 ? c.record : -3) << "'" << c.text << "'";
        if (c.code == 0) EXPECT_EQ(key.substr(0, c.text.size()), c.text);
        else EXPECT_EQ(key, c.text);
    }
    // A failed prefix seek leaves the cursor where it was; mode 1 goes on from there.
    std::string key = "BIG";
    std::int64_t record = 0;
    ASSERT_EQ(store.index_seek(h, key, record, 0), 0);
    key = "NONE";
    EXPECT_EQ(store.index_seek(h, key, record, 0), 122);
    // The cursor was on BIG BELL, record 4, so the next entry is BLUE PLATE, record 5.
    expect_moves(store, h, {{1, 0, 5}});
    // The way a search restores its place: first, prefix, previous.
    key = "BELL";
    expect_moves(store, h, {{-2, 0, 1}});
    ASSERT_EQ(store.index_seek(h, key, record, 0), 0);
    // The seek for BELL stopped at record 2, the first of two matches, so previous gives record 1
    // and next returns to 2.
    expect_moves(store, h, {{-1, 0, 1}, {1, 0, 2}});
}

TEST_F(StoreTest, EqualKeysKeepTheOrderTheyCameIn) {
    make("EQ");
    Handle h = open("EQ");
    // The numbers are out of order on purpose: sorting equal keys by record, or putting new ones
    // in front, would show. Each round adds 1000, so all 50 records differ.
    const std::int64_t records[] = {50, 3, 99, 1, 42, 7, 8, 1000, 2, 65};
    for (int round = 0; round < 5; ++round)
        for (std::int64_t r : records) ASSERT_EQ(store.index_insert(h, pad("SAME"), r + round * 1000), 0);
    // These two keys sort directly before and after SAME. SAMD takes position 0, so the equal keys
    // start at 1: round 2, i 3 is all[24] and must hold record 2001.
    ASSERT_EQ(store.index_insert(h, pad("SAMD"), 1), 0);
    ASSERT_EQ(store.index_insert(h, pad("SAMF"), 1), 0);
    const auto all = walk_forward(store, h);
    ASSERT_EQ(all.size(), 52u);
    for (int round = 0; round < 5; ++round)
        for (int i = 0; i < 10; ++i) EXPECT_EQ(all[1 + round * 10 + i].record, records[i] + round * 1000);
    // Delete takes the one with that record number, wherever it is among them.
    ASSERT_EQ(store.index_delete(h, pad("SAME"), 4065), 0);
    // Record 50 came first among the equal keys and 4065 came last, in round 4, so the two deletes
    // take the ends of the run. Deleting 50 a second time must give 122, and 52 - 2 = 50 entries
    // stay.
    ASSERT_EQ(store.index_delete(h, pad("SAME"), 50), 0);
    EXPECT_EQ(store.index_delete(h, pad("SAME"), 50), 122);
    EXPECT_EQ(walk_forward(store, h).size(), 50u);
    EXPECT_TRUE(check_index(*files, "EQ").clean());
}

TEST_F(StoreTest, HeaderValidation) {
    struct Case {
        const char* what;
        Layout layout;
        std::size_t offset;
        // A positive width is the number of bytes that value overwrites, lowest byte first; -1
        // leaves the header as made.
        int width;  // 0: fill the expression field with letters instead
        std::uint32_t value;
        int code;
    };
    // Limits are tried from both sides. With 40-character keys the .NDX record size may run from
    // 48 to 51, so 47 and 52 are refused. The image has its root at block 1 and its next free
    // block at 2, so a root of 2 already lies outside the file. A changed entry count or a key
    // type of 1 does not stop the open.
    const Case cases[] = {
        {"ndx as made", Layout::ndx, 0, -1, 0, 0},
        {"ndx expression without end", Layout::ndx, ndx_header::expression, 0, 0, 120},
        {"ndx key length 1", Layout::ndx, ndx_header::key_length, 2, 1, 120},
        {"ndx key length 105", Layout::ndx, ndx_header::key_length, 2, 105, 120},
        {"ndx record size below length + 8", Layout::ndx, ndx_header::key_record_size, 2, 47, 120},
        {"ndx record size above length + 11", Layout::ndx, ndx_header::key_record_size, 2, 52, 120},
        {"ndx keys per block 9", Layout::ndx, ndx_header::keys_per_block, 2, 9, 120},
        {"ndx root at next free", Layout::ndx, ndx_header::root, 4, 2, 120},
        {"ndx root past next free", Layout::ndx, ndx_header::root, 4, 7, 120},
        {"ndx entry count kept", Layout::ndx, ndx_header::entry_count, 4, 77, 0},
        {"ndx key type 1", Layout::ndx, ndx_header::key_type, 2, 1, 0},
        {"compact as made", Layout::compact, 0, -1, 0, 0},
        {"compact expression without end", Layout::compact, compact_header::expression, 0, 0, 120},
        {"compact byte 6 is 1", Layout::compact, compact_header::key_length_plus_2, 1, 1, 120},
        {"compact byte 6 is 105", Layout::compact, compact_header::key_length_plus_2, 1, 105, 120},
        {"compact entry size byte 6 + 4", Layout::compact, compact_header::entry_size, 1, 46, 120},
        {"compact entry size byte 6 + 1", Layout::compact, compact_header::entry_size, 1, 43, 120},
        {"compact keys per block 10", Layout::compact, compact_header::keys_per_block, 1, 10, 120},
        {"compact root at next free", Layout::compact, compact_header::root, 2, 2, 120},
    };
    for (const Case& c : cases) {
        // Each row starts from a fresh image with one empty leaf, so just one field differs from a
        // valid file.
        FileImage image(c.layout);
        image.node(1, {});
        std::string bytes = image.bytes(1, 2);
        // Filling the whole field leaves no zero byte in it to end the expression.
        if (c.width == 0) std::memset(bytes.data() + c.offset, 'A', expression_field);
        else if (c.width > 0) store_le(reinterpret_cast<std::byte*>(bytes.data() + c.offset), c.width, c.value);
        dir.write("H.NDX", bytes);
        Handle h = 0;
        EXPECT_EQ(store.index_open(h, "H"), c.code) << c.what;
        // A header that is accepted must also serve an insert. The close comes before the next row
        // writes H.NDX again.
        if (h) {
            EXPECT_EQ(store.index_insert(h, pad("X"), 1), 0) << c.what;
            store.index_close(h);
        }
    }
    // Entry size byte 6 + 3 (a padding byte after the key) and key record
    // size length + 11 are valid shapes other programs write.
    {
        FileImage image(Layout::compact);
        image.node(1, {});
        std::string bytes = image.bytes(1, 2);
        bytes[compact_header::entry_size] = 45;
        // The count has to agree with the wider entry: 509 / 45 gives 11 whole entries.
        bytes[compact_header::keys_per_block] = static_cast<char>(509 / 45);
        dir.write("P.NDX", bytes);
        Handle h = 0;
        ASSERT_EQ(store.index_open(h, "P"), 0);
        // Forty entries are more than one leaf of 11 can hold, so splits must work with the
        // 45-byte step too. Seven different keys make many of them equal.
        for (int i = 0; i < 40; ++i) ASSERT_EQ(store.index_insert(h, pad(std::to_string(i % 7)), i + 1), 0);
        EXPECT_EQ(walk_forward(store, h).size(), 40u);
        EXPECT_TRUE(check_index(*files, "P").ok());
    }
    // All three sizes fall short of the 512-byte header block, the last by a single byte.
    for (std::size_t size : {0, 100, 511}) {
        dir.write("SHORT.NDX", std::string(size, '\0'));
        Handle h = 0;
        EXPECT_EQ(store.index_open(h, "SHORT"), 120) << size;
    }
}

TEST_F(StoreTest, CompactLimits) {
    IndexSpec spec;
    spec.layout = Layout::compact;
    make("SMALL", {}, spec);
    Handle h = open("SMALL");
    EXPECT_EQ(store.index_insert(h, pad("A"), 65535), 0);
    EXPECT_EQ(store.index_insert(h, pad("A"), 65536), 63);
    // A record number out of range is refused as such, rather than reported as absent with 122.
    EXPECT_EQ(store.index_delete(h, pad("A"), 65536), 63);

    // A file whose block numbers are used up: a full leaf cannot split.
    FileImage image(Layout::compact);
    std::vector<FileImage::Entry> full;
    for (int i = 0; i < image.geometry().keys_per_block; ++i) full.push_back({0, static_cast<std::uint32_t>(i + 1), 'K' + std::to_string(i)});
    image.node(1, full);
    // The second argument is the next free block. At 65535 the 16-bit numbers leave no block for a
    // split, although the file itself is tiny.
    dir.write("FULL.NDX", image.bytes(1, 65535));
    Handle f = open("FULL");
    EXPECT_EQ(store.index_insert(f, pad("K5"), 99), 61);
    // Key K3 was made with i = 3 and therefore has record 4. Taking it out frees one slot, so the
    // repeated insert needs no new block and the count returns to that of the full leaf.
    EXPECT_EQ(store.index_delete(f, pad("K3"), 4), 0);
    EXPECT_EQ(store.index_insert(f, pad("K5"), 99), 0);  // room in the leaf now
    EXPECT_EQ(walk_forward(store, f).size(), full.size());

    // Likewise an .NDX file at the 32-bit limit.
    FileImage big(Layout::ndx);
    std::vector<FileImage::Entry> ten;
    for (int i = 0; i < big.geometry().keys_per_block; ++i) ten.push_back({0, static_cast<std::uint32_t>(i + 1), 'K' + std::to_string(i)});
    big.node(1, ten);
    // The same state with 32-bit block numbers: the leaf is full and the next free block is the
    // largest value the field can hold.
    dir.write("BIG.NDX", big.bytes(1, 0xFFFFFFFFu));
    Handle b = open("BIG");
    EXPECT_EQ(store.index_insert(b, pad("K5"), 99), 61);
}

TEST_F(StoreTest, FailingFileOperationsPassTheirNumberThrough) {
    make("F", {{"A", 1}, {"B", 2}, {"C", 3}});
    // This works on the same directory as files, so the final check can read the index without
    // going through the injected faults.
    platform::FaultyFileSystem faulty(platform::make_host_file_system(dir.str()));
    IndexStore s(faulty);
    Handle h = 0;
    // The fault hits the next open and is then spent, which is why the same call succeeds when
    // repeated.
    faulty.fail_nth(platform::FileOp::open, 1, error::permission_denied);
    EXPECT_EQ(s.index_open(h, "F"), error::permission_denied);
    ASSERT_EQ(s.index_open(h, "F"), 0);

    // The walk after the failed write uses the same store, so finding three entries shows that its
    // cached blocks hold no half-made insert. The retry must then succeed.
    faulty.fail_nth(platform::FileOp::write, 1, error::disk_full);
    EXPECT_EQ(s.index_insert(h, pad("D"), 4), error::disk_full);
    EXPECT_EQ(walk_forward(s, h).size(), 3u);
    EXPECT_EQ(s.index_insert(h, pad("D"), 4), 0);

    // A fresh store reads through the file: a read failure leaves the cursor
    // and the arguments alone.
    IndexStore cold(faulty);
    Handle c = 0;
    ASSERT_EQ(cold.index_open(c, "F"), 0);
    // Set after the open, so that the fault hits the seek's first block read and not the reading
    // of the header.
    faulty.fail_nth(platform::FileOp::read, 1, error::disk_media_error);
    std::string key = "x";
    std::int64_t record = -1;
    EXPECT_EQ(cold.index_seek(c, key, record, 1), error::disk_media_error);
    EXPECT_EQ(key, "x");
    // The failed seek left the cursor before the first entry; had it moved, the first result here
    // would not be record 1.
    expect_moves(cold, c, {{1, 0, 1}, {1, 0, 2}});

    // This fault stays until it is cleared. The delete after clearing must return 0 and not 122,
    // which shows that the failed one did not remove the entry.
    faulty.fail_always(platform::FileOp::write, error::permission_denied);
    EXPECT_EQ(s.index_delete(h, pad("A"), 1), error::permission_denied);
    faulty.clear_faults();
    EXPECT_EQ(s.index_delete(h, pad("A"), 1), 0);
    EXPECT_TRUE(check_index(*files, "F").clean());
}

TEST_F(StoreTest, AKillAtAnyWriteOfAChangeLeavesTheTreeWholeOneWayOrTheOther) {
    // 40 keys in leaves of ten: an insert at the front splits the first
    // leaf; the delete of the last key of a first leaf emptied before it
    // merges leaves; a batch of inserts in one change (as a save or an
    // import makes one) splits many.
    // A key: a letter, then a number (built by appending).
    auto key = [](char letter, int n) {
        std::string k(1, letter);
        k += std::to_string(n);
        return k;
    };
    std::vector<IndexEntry> forty;
    // Numbers from 100 to 139 all have three digits, so the keys sort in the order of their
    // numbers.
    for (int i = 0; i < 40; ++i) forty.push_back({key('K', 100 + i), i + 1});
    // This removes K100 to K108 and leaves K109, record 10, alone in the first leaf, so the change
    // under test empties that leaf.
    auto delete_first_nine = [&key](storage::JournaledFiles&, IndexStore& s, Handle h) {
        for (int i = 0; i < 9; ++i) ASSERT_EQ(s.index_delete(h, pad(key('K', 100 + i)), i + 1), 0);
    };
    auto nothing = [](storage::JournaledFiles&, IndexStore&, Handle) {};
    struct Case {
        const char* what;
        std::function<void(storage::JournaledFiles&, IndexStore&, Handle)> before;  // done first, whole
        std::function<int(storage::JournaledFiles&, IndexStore&, Handle)> change;   // the change killed part way
    };
    const Case cases[] = {
        {"an insert that splits", nothing,
         [](storage::JournaledFiles&, IndexStore& s, Handle h) { return s.index_insert(h, pad("A"), 99); }},
        {"a delete that merges", delete_first_nine,
         [](storage::JournaledFiles&, IndexStore& s, Handle h) { return s.index_delete(h, pad("K109"), 10); }},
        {"a batch of 30 inserts", nothing,
         [&key](storage::JournaledFiles& files, IndexStore& s, Handle h) {
             // The open batch joins the inserts into one change, which takes effect at commit as a
             // whole.
             storage::Change batch(files, "KILL.JNL");
             // 7 and 30 share no factor, so i * 7 % 30 takes each value from 0 to 29 once, in the
             // scattered order 0, 7, 14, 21, 28, 5 and so on.
             for (int i = 0; i < 30; ++i)
                 if (const int rc = s.index_insert(h, pad(key('B', i * 7 % 30)), 200 + i); rc != 0) return rc;
             batch.commit();
             return 0;
         }},
    };
    // The two forms of a change's journal: a rollback journal (the change
    // whole once every block is written) and a log (once its record is).
    const std::pair<storage::JournalBounds, bool> forms[] = {{{0, 0}, false}, {{}, true}};
    for (const auto& [bounds, redo] : forms)
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (redo ? ", redo form" : ", rollback form"));
        // Once whole, counting the change's writes.
        make("KILL", forty);
        // No fault is set here; this run just counts writes and records the entries before and
        // after the change.
        platform::FaultyFileSystem counted(platform::make_host_file_system(dir.str()));
        std::vector<IndexEntry> before, after;
        int writes = 0;
        {
            storage::JournaledFiles journaled(counted, bounds);
            IndexStore s(journaled);
            Handle h = 0;
            ASSERT_EQ(s.index_open(h, "KILL"), 0);
            c.before(journaled, s, h);
            before = check_index(*files, "KILL").entries;
            // The count so far is subtracted, so writes made by the open and the preparation are
            // left out.
            const int w = counted.count(platform::FileOp::write);
            ASSERT_EQ(c.change(journaled, s, h), 0);
            writes = counted.count(platform::FileOp::write) - w;
            after = check_index(*files, "KILL").entries;
        }
        ASSERT_GE(writes, redo ? 2 : 4) << "the journal, two blocks or more (a run or more), a rollback journal made void";
        // The number of completed writes from which the change must survive. With 5 writes in
        // rollback form, a kill after 0 to 3 must bring back the old entries, and one after 4 or 5
        // must keep the new ones. In redo form the first write decides, so only k = 0 gives the
        // old entries.
        const int whole_from = redo ? 1 : writes - 1;
        // Both ends are included: k = 0 lets no write through and k = writes lets the change
        // finish.
        for (int k = 0; k <= writes; ++k) {
            SCOPED_TRACE(::testing::Message() << "killed after " << k << " writes");
            // The index is rebuilt for every k, since the round before may have left it changed.
            make("KILL", forty);
            {
                platform::FaultyFileSystem faulty(platform::make_host_file_system(dir.str()));
                storage::JournaledFiles journaled(faulty, bounds);
                IndexStore s(journaled);
                Handle h = 0;
                ASSERT_EQ(s.index_open(h, "KILL"), 0);
                c.before(journaled, s, h);
                // Set after the open and the preparation, so that k counts the same writes as the
                // counting run did.
                faulty.stop_after_writes(k, error::device_fault);
                int rc = 0;
                try {
                    rc = c.change(journaled, s, h);
                } catch (const Failure& f) {  // the batch's commit
                    rc = f.number;
                }
                // Either code is accepted here, because the entries found on disk afterwards
                // decide whether the change held.
                EXPECT_TRUE(rc == 0 || rc == error::device_fault) << rc;
            }  // the process goes
            // The new store works on files without faults. Its open has to come before
            // check_index, since that is what settles the journal.
            IndexStore next(*files);
            Handle h = 0;
            ASSERT_EQ(next.index_open(h, "KILL"), 0);  // settles the journal the kill left
            const CheckReport r = check_index(*files, "KILL");
            EXPECT_TRUE(r.ok()) << format_report(r, false);
            EXPECT_TRUE(r.entries == before || r.entries == after);
            // The line above rules out a mixture of old and new entries; this one also fixes which
            // of the two must be found for this k.
            EXPECT_EQ(r.entries == after, k >= whole_from);
            EXPECT_FALSE(dir.exists("KILL.JNL"));
        }
    }
}

TEST_F(StoreTest, ChangesAreOnDiskWhenTheCallReturns) {
    make("W");
    Handle h = open("W");
    // 7919 and 1000 share no factor, so the 300 keys are all different and arrive scattered: 0,
    // 919, 838 and so on. The deletes repeat the formula for the first 100, which leaves 200
    // entries.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(store.index_insert(h, pad(std::to_string(i * 7919 % 1000)), i + 1), 0);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(store.index_delete(h, pad(std::to_string(i * 7919 % 1000)), i + 1), 0);
    // Read by a second store while the first still has it open.
    IndexStore other(*files);
    Handle o = 0;
    ASSERT_EQ(other.index_open(o, "W"), 0);
    // The second store has a cache of its own, so equal walks mean that the changes reached the
    // file and not just the first store's memory.
    EXPECT_EQ(walk_forward(other, o), walk_forward(store, h));
    EXPECT_EQ(walk_forward(other, o).size(), 200u);
}

TEST_F(StoreTest, AFileLargerThanTheCacheIsReadAsItIsUsed) {
    // Some 6,600 blocks through a cache of 1,024: once the upper levels of the
    // tree are in, a lookup reads its leaf at most; a walk either way reads
    // the leaves in runs; every answer is the file's.
    std::vector<IndexEntry> entries;
    for (int i = 0; i < 60000; ++i) entries.push_back({pad(std::to_string(100000 + i)), i + 1});
    make("BIG", entries);
    platform::FaultyFileSystem faulty(platform::make_host_file_system(dir.str()));
    IndexStore s(faulty, 1024);
    Handle h = 0;
    ASSERT_EQ(s.index_open(h, "BIG"), 0);
    const auto reads = [&] { return faulty.count(platform::FileOp::read); };
    std::mt19937 rng(5);
    const auto look_up = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // Every key is different and is sought at full length, so the prefix seek can match
            // this entry alone.
            const IndexEntry& e = entries[std::uniform_int_distribution<std::size_t>(0, entries.size() - 1)(rng)];
            std::string key = e.key;
            std::int64_t record = 0;
            ASSERT_EQ(s.index_seek(h, key, record, 0), 0);
            ASSERT_EQ(record, e.record);
        }
    };
    // This warms the cache, so that the count that follows does not include the first reads of the
    // upper levels.
    look_up(3000);
    int from = reads();
    look_up(1000);
    // One read per lookup at most: more would mean that blocks above the leaves are being read
    // again.
    EXPECT_LE(reads() - from, 1000);

    from = reads();
    EXPECT_EQ(walk_forward(s, h), entries);
    // At ten entries to a leaf there are about 6,000 leaves, so fewer than 100 reads means some 60
    // or more blocks per read on average.
    EXPECT_LT(reads() - from, 100);
    from = reads();
    // The forward walk ended past the last entry, so stepping back from there covers the whole
    // file without another seek.
    std::vector<IndexEntry> backwards;
    std::string key;
    std::int64_t record = 0;
    while (s.index_seek(h, key, record, -1) == 0) backwards.push_back({key, record});
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, entries);
    EXPECT_LT(reads() - from, 100);
}

}  // namespace
}  // namespace velm::index
