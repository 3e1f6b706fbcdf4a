// Making index files: the empty index's bytes, the packed one-pass build.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "errors/failure.hpp"
#include "index/index_build.hpp"
#include "index/index_check.hpp"
#include "index/index_store.hpp"
#include "index/packed_sort.hpp"
#include "platform/faulty_file_system.hpp"
#include "index_test_util.hpp"
#include "support/temp_dir.hpp"

namespace velm::index {
namespace {

using testing::pad;
using testing::walk_forward;

// Builds index files in several ways and checks that the result is exact to the byte or passes
// check_index. BuildTest runs its cases once for each layout, on a host file system rooted in a
// temporary directory. Entries in memory go to build_index already sorted; PackedSort instead
// gathers them unsorted, spills full runs to a scratch file and merges the runs while it writes.
// Both ways must give the same bytes for the same entries, which is what ties the tests together.
class BuildTest : public ::testing::TestWithParam<Layout> {
protected:
    velm::testing::TempDir dir;
    // Declared after dir, whose path it needs: members are set up in order of declaration and torn
    // down in reverse, so the directory outlives the file system.
    std::unique_ptr<platform::FileSystem> files = platform::make_host_file_system(dir.str());
};

TEST(CreateIndex, EmptyIndexBytes) {
    velm::testing::TempDir dir;
    auto files = platform::make_host_file_system(dir.str());
    ASSERT_EQ(create_index(*files, "N", {Layout::ndx, 40, "UPPER(TYPE)", false}), 0);
    ASSERT_EQ(create_index(*files, "C", {Layout::compact, 40, "TYPE", false}), 0);
    const std::string n = dir.read("N.NDX");
    const std::string c = dir.read("C.NDX");
    ASSERT_EQ(n.size(), 1024u);
    ASSERT_EQ(c.size(), 1024u);
    // The expected header starts as all zeros and gets just the bytes named below, so a stray
    // nonzero byte anywhere in the block fails the comparison.
    std::string ndx(512, '\0');
    ndx[0] = 1, ndx[4] = 2, ndx[12] = 40, ndx[14] = 10, ndx[18] = 48;
    ndx.replace(24, 11, "UPPER(TYPE)");
    EXPECT_EQ(n.substr(0, 512), ndx);
    std::string compact(512, '\0');
    compact[2] = 1, compact[4] = 2, compact[6] = 42, compact[7] = 44, compact[8] = 11;
    compact.replace(10, 4, "TYPE");
    EXPECT_EQ(c.substr(0, 512), compact);
    EXPECT_EQ(n.substr(512), std::string(512, '\0'));  // block 1: an empty leaf
    EXPECT_EQ(c.substr(512), std::string(512, '\0'));

    EXPECT_EQ(create_index(*files, "X", {Layout::compact, 40, "T", true}), 1);  // no unique flag there
    // The key expression may have 100 characters; 101 are refused here and 100 accepted at the
    // end.
    EXPECT_EQ(create_index(*files, "X", {Layout::ndx, 40, std::string(101, 'E'), false}), 1);
    EXPECT_EQ(create_index(*files, "X", {Layout::ndx, 1, "T", false}), 1);
    EXPECT_EQ(create_index(*files, "X", {Layout::ndx, 40, std::string(100, 'E'), false}), 0);
}

TEST_P(BuildTest, PacksNodesFullAndKeepsEveryRule) {
    const IndexSpec spec{GetParam(), 40, "TYPE", false};
    // Entries a full node holds with 40-byte keys. The compact layout fits one more into the same
    // block.
    const int per_leaf = GetParam() == Layout::ndx ? 10 : 11;
    std::mt19937 rng(7);
    // Sizes on both sides of full leaves: 10 entries fill one ndx leaf and 11 need a second; 110
    // fill eleven and 111 start a twelfth. For compact leaves of 11 the same happens at 11 and 12,
    // and at 121 and 122. Zero must still give a usable index.
    for (std::size_t n : {0u, 1u, 10u, 11u, 12u, 110u, 111u, 121u, 122u, 133u, 1331u, 5000u}) {
        SCOPED_TRACE(n);
        std::vector<IndexEntry> in;
        // With 300 possible keys the larger sizes repeat many of them. Records count from 1, as
        // record 0 is refused.
        for (std::size_t i = 0; i < n; ++i) in.push_back({pad(std::to_string(rng() % 300)), static_cast<std::int64_t>(i + 1)});
        // Stable and by key alone, so equal keys keep their rising record numbers, the order the
        // checker's list and the walk are compared with.
        std::stable_sort(in.begin(), in.end(), [](const IndexEntry& a, const IndexEntry& b) { return a.key < b.key; });
        ASSERT_EQ(build_index(*files, "B", spec, in), 0);
        const CheckReport report = check_index(*files, "B");
        EXPECT_TRUE(report.clean()) << format_report(report, false);
        EXPECT_EQ(report.entries, in);
        // Rounds up: 111 entries at 10 a leaf give (111 + 9) / 10 = 12. An empty index still has
        // its one empty leaf, hence the minimum of 1.
        const std::size_t leaves = std::max<std::size_t>(1, (n + per_leaf - 1) / per_leaf);
        // Allows the packed leaves plus a small margin for the levels above; for 12 leaves of 10
        // that is 12 + 1 + 8 = 21. Half-filled leaves would break it at the larger sizes.
        EXPECT_LE(report.nodes, leaves + leaves / per_leaf + 8);
        // Block 0 is the header and nodes count from 1, so a build that loses no block has its
        // next free one right after the last node.
        EXPECT_EQ(report.next_free, report.nodes + 1);
        EXPECT_EQ(dir.read("B.NDX").size(), (report.nodes + 1) * block_size);

        // Local to the loop body, so the store is gone before the next round builds over the same
        // file.
        IndexStore store(*files);
        Handle h = 0;
        ASSERT_EQ(store.index_open(h, "B"), 0);
        EXPECT_EQ(walk_forward(store, h), in);
        // The built tree takes changes like any other.
        for (std::size_t i = 0; i < n; i += 3) ASSERT_EQ(store.index_delete(h, in[i].key, in[i].record), 0);
        // 65535 is the highest record number the compact layout takes, so the same insert works
        // for both layouts.
        ASSERT_EQ(store.index_insert(h, pad("150"), 65535), 0);
        // Asks for ok() and not clean(), since ok() lets warnings pass and the tree has now been
        // changed by deletes and an insert.
        EXPECT_TRUE(check_index(*files, "B").ok());
    }
}

TEST_P(BuildTest, RefusesInputItCannotStore) {
    const IndexSpec spec{GetParam(), 40, "TYPE", false};
    // All refused inputs go to the same name, so the single check below that no file exists covers
    // every call made through this lambda.
    auto refuse = [&](std::vector<IndexEntry> in) { return build_index(*files, "R", spec, in); };
    EXPECT_EQ(refuse({{pad("B"), 1}, {pad("A"), 2}}), 1);
    EXPECT_EQ(refuse({{"SHORT", 1}}), 125);
    EXPECT_EQ(refuse({{pad("A"), 0}}), 63);
    // One past the largest record number of the layout: 2^32 for ndx, 2^16 for compact.
    EXPECT_EQ(refuse({{pad("A"), GetParam() == Layout::ndx ? 4294967296LL : 65536}}), 63);
    EXPECT_FALSE(dir.exists("R.NDX"));  // refused before the file is touched
    if (GetParam() == Layout::ndx) {
        // Equal keys are refused just for an index marked unique, and the compact layout has no
        // such mark, so this runs for ndx alone.
        EXPECT_EQ(build_index(*files, "U", {Layout::ndx, 40, "T", true}, std::vector<IndexEntry>{{pad("A"), 1}, {pad("A"), 2}}), 124);
    }
}

TEST(SortPacked, GivesTheLeavesOrderWhateverTheKeysShare) {
    // Keys that differ anywhere in their 40 bytes (high codes too), share
    // long beginnings, repeat (equal keys by record), all alike, in orders
    // that defeat simple pivots; around the sizes where the sort changes ways.
    struct Keys {
        // Names the kind in the trace of a failure; key makes the key of entry i, from the
        // generator, from i or from neither.
        const char* name;
        std::function<std::string(std::mt19937&, std::size_t)> key;
    };
    // Takes its text by value and resizes that copy; the comma expression then returns the filled
    // string.
    const auto fill = [](std::string s) { return s.resize(PackedEntry::key_length, ' '), s; };
    // "alike but at the end" ends in 0x7E, 0x7F or 0x80, so a comparison of signed characters
    // would sort the last one first. "alike but in one word" changes a single byte within one of
    // the five 8-byte words of the key. With "all the same" the record number alone decides.
    const Keys kinds[] = {
        {"random bytes", [](std::mt19937& r, std::size_t) { std::string s(40, ' '); for (char& c : s) c = static_cast<char>(r()); return s; }},
        {"a few keys", [&](std::mt19937& r, std::size_t) { return fill("TYPE " + std::to_string(r() % 7)); }},
        {"alike but at the end", [](std::mt19937& r, std::size_t) { std::string s(40, 'A'); s[39] = static_cast<char>(r() % 3 + 0x7E); return s; }},
        {"alike but in one word", [](std::mt19937& r, std::size_t) { std::string s(40, 'D'); s[8 * (r() % 5) + r() % 8] = static_cast<char>(r() % 4); return s; }},
        {"all the same", [&](std::mt19937&, std::size_t) { return fill("BELL"); }},
        {"falling", [&](std::mt19937&, std::size_t i) { return fill(std::to_string(1000000 - i)); }},
        {"organ pipe", [&](std::mt19937&, std::size_t i) { return fill(std::to_string(i % 2 ? i : 1000000 - i)); }},
    };
    for (const Keys& kind : kinds) {
        for (const std::size_t n : {0u, 1u, 2u, 16u, 17u, 100u, 20000u}) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(n));
            std::mt19937 rng(static_cast<unsigned>(n) + 5);
            std::vector<PackedEntry> entries(n);
            for (std::size_t i = 0; i < n; ++i) {
                const std::string key = kind.key(rng, i);
                std::memcpy(entries[i].key.data(), key.data(), PackedEntry::key_length);
                // Takes the full 32 bits, so record numbers with the top bit set are compared as
                // well.
                entries[i].record = static_cast<std::uint32_t>(rng());
            }
            std::vector<PackedEntry> expected = entries;
            std::sort(expected.begin(), expected.end(), [](const PackedEntry& a, const PackedEntry& b) { return packed_before(a, b); });
            sort_packed(entries);
            // Entries that tie have the same key and record, so the two sorts cannot differ in
            // their order. The test for zero keeps a possibly null data() away from memcmp.
            ASSERT_TRUE(n == 0 || std::memcmp(entries.data(), expected.data(), n * sizeof(PackedEntry)) == 0);
        }
    }
}

// Entries as a catalogue's scan gives them: records in entry order, keys
// of one pattern.
std::vector<PackedEntry> scanned(std::size_t n, int pattern) {
    // The seed depends on the arguments alone, so a call with the same size and pattern gives the
    // same entries again.
    std::mt19937 rng(static_cast<unsigned>(n * 3 + static_cast<std::size_t>(pattern)));
    std::vector<PackedEntry> entries(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Pattern 0 repeats one key, 1 falls and 2 draws from 97 values. The falling numbers start
        // at 9000000 and keep seven digits at the sizes used here, so their order as text is their
        // order as numbers.
        std::string key = pattern == 0 ? "BELL" : pattern == 1 ? std::to_string(9000000 - i) : std::to_string(rng() % 97);
        key.resize(PackedEntry::key_length, ' ');
        std::memcpy(entries[i].key.data(), key.data(), PackedEntry::key_length);
        entries[i].record = static_cast<std::uint32_t>(i + 1);
    }
    return entries;
}

TEST(PackedSort, RunsSpilledAndMergedWriteTheBytesOfTheSortInMemory) {
    velm::testing::TempDir dir;
    auto files = platform::make_host_file_system(dir.str());
    const IndexSpec spec{Layout::ndx, 40, "TYPE", false};
    constexpr std::size_t run = 100;
    const char* patterns[] = {"all equal", "falling", "random"};
    // Sizes around one run, then 307 entries, which make three full runs and a rest of 7, and
    // 2500, which come out as full runs with no rest.
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, run - 1, run, run + 1, 3 * run + 7, 25 * run}) {
        for (int pattern = 0; pattern < 3; ++pattern) {
            SCOPED_TRACE(std::to_string(n) + " " + patterns[pattern]);
            std::vector<PackedEntry> entries = scanned(n, pattern);
            {
                // The inner block ends the sort's life before the check that its scratch file is
                // gone, and closes the merged file before it is read back.
                PackedSort sort(*files, "SCRATCH.TMP", run);
                for (const PackedEntry& e : entries) {
                    // The caller has to spill a full run before adding the next entry. Testing
                    // first means that exactly 100 entries stay in memory, and the 101st causes
                    // the first spill.
                    if (sort.gathered().size() == sort.run_entries()) sort.spill();
                    sort.gathered().push_back(e);
                }
                EXPECT_EQ(dir.exists("SCRATCH.TMP"), n > run);  // none up to a run
                // Counts the spilled entries together with those still gathered.
                EXPECT_EQ(sort.size(), n);
                auto merged = files->open("MERGED.NDX", platform::OpenMode::output);
                ASSERT_EQ(sort.build(*merged, spec), 0);
            }
            EXPECT_FALSE(dir.exists("SCRATCH.TMP"));
            // Sorts the untouched copy of the same entries in memory, as the reference for the
            // merged file.
            sort_packed(entries);
            auto whole = files->open("WHOLE.NDX", platform::OpenMode::output);
            ASSERT_EQ(build_index(*whole, spec, entries), 0);
            // The third way to the same file, through string entries. They are taken after the
            // sort, because build_index refuses keys out of order.
            std::vector<IndexEntry> strings;
            for (const PackedEntry& e : entries) strings.push_back({std::string(reinterpret_cast<const char*>(e.key.data()), 40), e.record});
            ASSERT_EQ(build_index(*files, "STRINGS", spec, strings), 0);
            const std::string bytes = dir.read("WHOLE.NDX");
            ASSERT_EQ(dir.read("MERGED.NDX"), bytes);
            ASSERT_EQ(dir.read("STRINGS.NDX"), bytes);
            const CheckReport report = check_index(*files, "MERGED.NDX");
            EXPECT_TRUE(report.clean()) << format_report(report, false);
            // Equal bytes alone would not show that the entries are right; reading them back
            // proves that none was lost, doubled or moved.
            EXPECT_EQ(report.entries, strings);
        }
    }
}

TEST(PackedSort, AFailingScratchFileFailsTheSortAndGoes) {
    velm::testing::TempDir dir;
    platform::FaultyFileSystem files(platform::make_host_file_system(dir.str()));
    const IndexSpec spec{Layout::ndx, 40, "TYPE", false};
    // 1000 entries in runs of 64 cause 15 spills and leave 40 entries in memory, enough for the
    // third write and the fifth read to be reached.
    const std::vector<PackedEntry> entries = scanned(1000, 2);
    auto gather = [&](PackedSort& sort) {
        for (const PackedEntry& e : entries) {
            if (sort.gathered().size() == sort.run_entries()) sort.spill();
            sort.gathered().push_back(e);
        }
    };
    {
        // The fault is tied to the scratch file's name, so it strikes while runs are being
        // spilled. spill reports it by throwing, straight out of gather.
        files.fail_nth(platform::FileOp::write, 3, error::disk_full, "SCRATCH.TMP");
        PackedSort sort(files, "SCRATCH.TMP", 64);
        try {
            gather(sort);
            ADD_FAILURE() << "the third run was written";
        } catch (const Failure& f) {
            EXPECT_EQ(f.number, error::disk_full);
        }
    }
    // Checked outside the block, once the sort has been destroyed: the scratch file must go after
    // a failure as well.
    EXPECT_FALSE(dir.exists("SCRATCH.TMP"));
    {
        files.clear_faults();
        // Now the spills succeed and the fault waits for the merge, which reads the runs back.
        files.fail_nth(platform::FileOp::read, 5, error::device_io_error, "SCRATCH.TMP");
        PackedSort sort(files, "SCRATCH.TMP", 64);
        gather(sort);
        auto out = files.open("OUT.NDX", platform::OpenMode::output);
        // build returns the error number, unlike spill, which throws it; callers have to handle
        // both.
        EXPECT_EQ(sort.build(*out, spec), error::device_io_error);
    }
    EXPECT_FALSE(dir.exists("SCRATCH.TMP"));
}

// Names the two variants Ndx and Compact in the test output, where gtest would otherwise number
// them.
INSTANTIATE_TEST_SUITE_P(Layouts, BuildTest, ::testing::Values(Layout::ndx, Layout::compact),
                         [](const auto& info) { return info.param == Layout::ndx ? std::string("Ndx") : std::string("Compact"); });

}  // namespace
}  // namespace velm::index
