// Index files as other programs leave them (hand-built), and damaged ones.
#include <gtest/gtest.h>

#include <algorithm>

#include "index/index_check.hpp"
#include "index/index_store.hpp"
#include "index_test_util.hpp"
#include "support/temp_dir.hpp"

namespace velm::index {
namespace {

using testing::FileImage;
using testing::pad;
using testing::walk_forward;

// Assembles index files block by block, as other programs may leave them, and checks how
// IndexStore and check_index cope with them. FileImage places nodes into numbered blocks, each
// entry given as child, record and key with the last child after the list, and bytes turns them
// into a file with the named root. A test writes that file, lets the checker judge it, then opens
// it by handle to seek, walk, insert and delete. Expected walks are written with entries, which
// pads the keys as they are stored.
std::vector<IndexEntry> entries(std::initializer_list<std::pair<const char*, std::int64_t>> list) {
    std::vector<IndexEntry> out;
    for (auto [k, r] : list) out.push_back({pad(k), r});
    return out;
}

// True if a finding of this severity contains the text, so the tests depend on fragments of the
// checker's messages. Changing a message means changing them here.
bool has_finding(const CheckReport& report, Severity severity, const std::string& text) {
    return std::any_of(report.findings.begin(), report.findings.end(),
                       [&](const Finding& f) { return f.severity == severity && f.text.find(text) != std::string::npos; });
}

// Fills a block from the node's end on with bytes an earlier layout left.
void stale(FileImage& image, std::uint32_t block, std::size_t from) {
    // The bytes before from stay as they were, so the node itself remains readable; what follows,
    // up to the block's end, must be ignored by the reader.
    std::fill(image.block(block) + from, image.block(block) + block_size, std::byte{'Z'});
}

class ForeignTest : public ::testing::Test {
protected:
    velm::testing::TempDir dir;
    std::unique_ptr<platform::FileSystem> files = platform::make_host_file_system(dir.str());
    // Declared last because it refers to the file system: it is set up after files and destroyed
    // before it.
    IndexStore store{*files};
};

// Record number 0 in the interior, an entry count in the header, equal keys
// in record-number order across two leaves, stale bytes, a lost block.
TEST_F(ForeignTest, DbaseQuirksAreReadAndKeptWorking) {
    FileImage image(Layout::ndx);
    const Geometry& g = image.geometry();
    image.node(1, {{0, 1, "APPLE"}, {0, 2, "APPLE"}, {0, 3, "APPLE"}});
    // Starts four bytes past the third entry, so the bytes right behind the entries stay as the
    // image wrote them.
    stale(image, 1, g.entry_offset(3) + 4);
    image.node(2, {{0, 4, "APPLE"}, {0, 5, "APPLE"}, {0, 6, "BANANA"}});
    stale(image, 2, g.entry_offset(3) + 4);
    std::fill(image.block(3), image.block(3) + block_size, std::byte{0xA5});  // unreachable
    // The root, written last. Its key APPLE also begins block 2, so a key equal to the one in the
    // interior may lie on either side of it.
    image.node(4, {{1, 0, "APPLE"}}, 2);
    stale(image, 4, g.node_end(1));
    std::string bytes = image.bytes(4);
    // The six entries in the two leaves, put into a header field that the checker remarks on as
    // bytes 8-11.
    bytes[ndx_header::entry_count] = 6;
    dir.write("FOREIGN.NDX", bytes);

    const CheckReport before = check_index(*files, "FOREIGN");
    // The file has to be accepted: all four oddities below are warnings and leave ok() true.
    EXPECT_TRUE(before.ok()) << format_report(before, false);
    EXPECT_TRUE(has_finding(before, Severity::warning, "bytes 8-11"));
    EXPECT_TRUE(has_finding(before, Severity::warning, "stale"));
    EXPECT_TRUE(has_finding(before, Severity::warning, "record number 0"));
    EXPECT_TRUE(has_finding(before, Severity::warning, "not reached"));

    Handle h = 0;
    ASSERT_EQ(store.index_open(h, "FOREIGN"), 0);
    EXPECT_EQ(walk_forward(store, h),
              entries({{"APPLE", 1}, {"APPLE", 2}, {"APPLE", 3}, {"APPLE", 4}, {"APPLE", 5}, {"BANANA", 6}}));
    // A part of a key is enough: "BAN" finds BANANA.
    std::string key = "BAN";
    std::int64_t record = 0;
    EXPECT_EQ(store.index_seek(h, key, record, 0), 0);
    EXPECT_EQ(record, 6);
    key = "APPLE";
    EXPECT_EQ(store.index_seek(h, key, record, 0), 0);
    // Of five equal keys the seek must give the first, which lies in block 1 although the interior
    // key equals the one sought.
    EXPECT_EQ(record, 1);

    // The delete walks the equal keys into the second leaf.
    EXPECT_EQ(store.index_delete(h, pad("APPLE"), 5), 0);
    // The key exists but not with record 9. A delete needs both to match, else it answers 122.
    EXPECT_EQ(store.index_delete(h, pad("APPLE"), 9), 122);
    // Record 10 is expected behind the remaining equal keys, after record 4 in the second leaf and
    // before BANANA.
    EXPECT_EQ(store.index_insert(h, pad("APPLE"), 10), 0);
    EXPECT_EQ(store.index_insert(h, pad("AARDVARK"), 11), 0);
    EXPECT_EQ(store.index_delete(h, pad("APPLE"), 1), 0);
    const auto want = entries({{"AARDVARK", 11}, {"APPLE", 2}, {"APPLE", 3}, {"APPLE", 4}, {"APPLE", 10}, {"BANANA", 6}});
    EXPECT_EQ(walk_forward(store, h), want);

    const CheckReport after = check_index(*files, "FOREIGN");
    EXPECT_TRUE(after.ok()) << format_report(after, false);
    EXPECT_EQ(after.entries, want);
    // Rewritten blocks carry nothing after the node's end.
    EXPECT_FALSE(has_finding(after, Severity::warning, "stale")) << format_report(after, false);
    // Closing and opening again shows that the changes reached the file and were not just held by
    // the open handle.
    ASSERT_EQ(store.index_close(h), 0);
    ASSERT_EQ(store.index_open(h, "FOREIGN"), 0);
    EXPECT_EQ(walk_forward(store, h), want);
}

// An interior key above the last entry under its child (left by a program
// that did not update it after a delete), in the compact layout.
TEST_F(ForeignTest, LooseInteriorKeysStillLeadTheWay) {
    FileImage image(Layout::compact);
    image.node(1, {{0, 1, "APPLE"}, {0, 2, "AVOCADO"}});
    image.node(2, {{0, 3, "BANANA"}, {0, 4, "CHERRY"}});
    // AZZZ lies above AVOCADO, the last key of block 1, and below BANANA, so it still parts the
    // two leaves correctly.
    image.node(3, {{1, 3, "AZZZ"}}, 2);
    dir.write("LOOSE.NDX", image.bytes(3));
    EXPECT_TRUE(check_index(*files, "LOOSE").ok());

    Handle h = 0;
    ASSERT_EQ(store.index_open(h, "LOOSE"), 0);
    struct Case {
        const char* text;
        int code;
        std::int64_t record;
    };
    // "AZ" and "AX" sort below AZZZ and lead into block 1, where nothing begins with them; they
    // must end as not found and not as a hit on BANANA. "B" and "C" lead into block 2. The record
    // is compared only for seeks that succeed.
    for (const Case& c : {Case{"AZ", 122, 0}, Case{"AV", 0, 2}, Case{"B", 0, 3}, Case{"AX", 122, 0}, Case{"C", 0, 4}}) {
        std::string key = c.text;
        std::int64_t record = 0;
        EXPECT_EQ(store.index_seek(h, key, record, 0), c.code) << c.text;
        if (c.code == 0) {
            EXPECT_EQ(record, c.record) << c.text;
        }
    }
    EXPECT_EQ(store.index_insert(h, pad("ASH"), 5), 0);
    // Sorts above the interior key AZZZ, so it belongs to the second leaf, in front of BANANA.
    EXPECT_EQ(store.index_insert(h, pad("AZZZZ"), 6), 0);
    // Takes away what was the highest key of the first leaf, while the interior key above it is
    // already loose.
    EXPECT_EQ(store.index_delete(h, pad("AVOCADO"), 2), 0);
    const auto want = entries({{"APPLE", 1}, {"ASH", 5}, {"AZZZZ", 6}, {"BANANA", 3}, {"CHERRY", 4}});
    EXPECT_EQ(walk_forward(store, h), want);
    const CheckReport after = check_index(*files, "LOOSE");
    EXPECT_TRUE(after.ok()) << format_report(after, false);
    EXPECT_EQ(after.entries, want);
}

// A file that ends inside its last block: what is there is read, zeros after
// it, whether the block comes alone or with the blocks around it.
TEST_F(ForeignTest, AFileCutInsideItsLastBlockReadsWhatIsThere) {
    FileImage image(Layout::ndx);
    image.node(1, {{0, 1, "APPLE"}, {0, 2, "BANANA"}});
    image.node(2, {{0, 3, "CHERRY"}});
    image.node(3, {{1, 2, "BANANA"}}, 2);
    // Blocks 0 to 2 are whole and block 3 stops right after its single entry. Block 3 is the root,
    // so each search has to get through the cut block first.
    dir.write("CUT.NDX", image.bytes(3).substr(0, 3 * block_size + image.geometry().node_end(1)));
    // A cache of one block makes the blocks come singly; the default size leaves room to read
    // neighbours along with them.
    for (std::size_t cache_blocks : {default_cache_blocks, std::size_t{1}}) {
        SCOPED_TRACE(cache_blocks);
        IndexStore cut(*files, cache_blocks);
        Handle h = 0;
        ASSERT_EQ(cut.index_open(h, "CUT"), 0);
        EXPECT_EQ(walk_forward(cut, h), entries({{"APPLE", 1}, {"BANANA", 2}, {"CHERRY", 3}}));
    }
}

// Every damaged shape gives a code, never a crash or a hang; the checker
// names the broken rule.
TEST_F(ForeignTest, DamagedFilesGiveCodes) {
    // One damaged file: what names it in the trace, and finding is a fragment of the error the
    // checker must report.
    struct Case {
        const char* what;
        std::string bytes;
        const char* finding;
        bool refused_at_open = false;  // the header or the root block breaks the rules: not opened
    };
    std::vector<Case> cases;
    {
        // Block 1 leads to block 2 and block 2 back to block 1. The root looks sound by itself, so
        // the file opens and the loop shows up on the way down.
        FileImage i(Layout::ndx);
        i.node(1, {{2, 1, "M"}}, 2);
        i.node(2, {{1, 1, "M"}}, 1);
        cases.push_back({"cycle", i.bytes(1), "second time"});
    }
    {
        FileImage i(Layout::ndx);
        // Child 7 points beyond the two blocks the image has. The bad number stands in the root,
        // so the open already refuses it.
        i.node(1, {{7, 1, "M"}}, 2);
        i.node(2, {{0, 1, "Z"}});
        cases.push_back({"child past next free", i.bytes(1), "past the next free", true});
    }
    {
        FileImage i(Layout::compact);
        i.node(1, {{0, 1, "A"}});
        // Overwrites the entry count at the start of the node with 12, one more than the 11
        // entries a compact node holds.
        i.block(1)[0] = std::byte{12};
        cases.push_back({"count too large", i.bytes(1), "count above", true});
    }
    {
        FileImage i(Layout::ndx);
        i.node(1, {{0, 1, "A"}});
        // The header names block 3 as the root, but the cut leaves just the header and block 1.
        cases.push_back({"truncated", i.bytes(3, 5).substr(0, 2 * block_size), "past the end", true});
    }
    {
        FileImage i(Layout::ndx);
        // One entry without a child and one with child 2: a node has to be either a leaf or an
        // interior node throughout.
        i.node(1, {{0, 1, "A"}, {2, 2, "B"}});
        i.node(2, {});
        cases.push_back({"mixed children", i.bytes(1), "some entries", true});
    }
    {
        FileImage i(Layout::compact);
        // Sixty nodes without entries, each leading to the next through its last child, with the
        // leaf in block 61. No block is reached twice, so it takes a limit on depth to stop this.
        for (std::uint32_t b = 1; b <= 60; ++b) i.node(b, {}, b + 1);
        i.node(61, {{0, 1, "A"}});
        cases.push_back({"too deep", i.bytes(1), "deeper than"});
    }
    {
        FileImage i(Layout::ndx);
        i.node(1, {{0, 1, "A"}});
        // Block 0 is the header and can never be a node.
        cases.push_back({"root 0", i.bytes(0), "root block is 0", true});
    }
    {
        FileImage i(Layout::ndx);
        // The open succeeds because the node is well formed; just the order of its keys is wrong,
        // which the checker finds by comparing neighbours.
        i.node(1, {{0, 1, "B"}, {0, 2, "A"}});
        cases.push_back({"out of order", i.bytes(1), "below the entry before"});
    }
    {
        FileImage i(Layout::ndx);
        // Both children of the root are block 2, so a walk without a check would deliver A and B
        // twice.
        i.node(1, {{2, 1, "M"}}, 2);
        i.node(2, {{0, 1, "A"}, {0, 2, "B"}});
        cases.push_back({"shared child", i.bytes(1), "second time"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("BAD.NDX", c.bytes);
        const CheckReport report = check_index(*files, "BAD");
        EXPECT_FALSE(report.ok());
        EXPECT_TRUE(has_finding(report, Severity::error, c.finding)) << format_report(report, false);
        Handle h = 0;
        ASSERT_EQ(store.index_open(h, "BAD"), c.refused_at_open ? 120 : 0);
        // A refused open gives no handle to work with, and the checks for these shapes end here.
        if (c.refused_at_open) continue;
        std::string key;
        std::int64_t record = 0;
        int steps = 0;
        // Goes to the first entry; the loop then steps forward by one. The step limit turns an
        // endless walk around a cycle into a failed test instead of a hang.
        int rc = store.index_seek(h, key, record, -2);
        while (rc == 0 && ++steps < 1000) rc = store.index_seek(h, key, record, 1);
        EXPECT_LT(steps, 1000);
        // 120 reports the damage and 123 the end of the index. Which one comes depends on the
        // shape, as some damage does not disturb a forward walk.
        EXPECT_TRUE(rc == 120 || rc == 123) << rc;
        // Runs after the walk, since the insert and the delete may change the file. The answers
        // may differ from shape to shape, but each must be one of the known codes.
        for (int r : {store.index_insert(h, pad("A"), 3), store.index_delete(h, pad("A"), 1), store.index_seek(h, key, record, -1)})
            EXPECT_TRUE(r == 0 || r == 120 || r == 122 || r == 123) << r;
        // Releases the file before the next case writes its own bytes under the same name.
        store.index_close(h);
    }
}

}  // namespace
}  // namespace velm::index
